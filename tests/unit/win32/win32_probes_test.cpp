// The adapter walk and the firewall query against the real IP Helper and
// COM firewall objects (under Wine: Wine's).
#include <gtest/gtest.h>

// Before windows.h, which would bring in the old winsock.h.
#include <winsock2.h>

#include <iphlpapi.h>
#include <objbase.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "adapter_delivery.h"
#include "log_fixture.h"
#include "probes/adapter_walk.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

using Win32Adapters = RealAdapterWalk;

TEST_F(Win32Adapters, WalkDeliversWhatGetAdaptersInfoGives) {
    ULONG size = 0;
    std::vector<unsigned char> block(1);
    DWORD status = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(block.data()), &size);
    if (status == ERROR_BUFFER_OVERFLOW) {
        block.resize(size);
        status = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(block.data()), &size);
    }
    if (status != ERROR_SUCCESS) {
        EXPECT_EQ(call(0).result, -1) << "GetAdaptersInfo itself answers " << status;
        EXPECT_NE(log().find("Call to GetAdaptersInfo failed."), std::string::npos);
        return;
    }
    const IP_ADAPTER_INFO* adapter = reinterpret_cast<IP_ADAPTER_INFO*>(block.data());
    EXPECT_EQ(call(0), (Delivery{0, adapter->IpAddressList.IpAddress.String,
                                 adapter->GatewayList.IpAddress.String, adapter->Description,
                                 static_cast<int32_t>(adapter->DhcpEnabled)}));
    int delivered = 1;
    for (adapter = adapter->Next; adapter; adapter = adapter->Next, ++delivered) {
        const Delivery next = call(1);
        EXPECT_TRUE(isAddressNumber(next.address))
            << "adapter " << delivered + 1 << ": " << next.address;
        EXPECT_EQ(next,
                  (Delivery{0, next.address, adapter->GatewayList.IpAddress.String,
                            adapter->AdapterName, static_cast<int32_t>(adapter->DhcpEnabled)}))
            << "adapter " << delivered + 1;
    }
    EXPECT_EQ(call(1).result, -1) << "more adapters than GetAdaptersInfo gives";
    EXPECT_EQ(log(), "");
}

using Win32Firewall = LogTest;

// Runs `body` on a thread of its own, so COM starts out uninitialised there.
template <typename Body>
void onFreshThread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST_F(Win32Firewall, RealAnswerWithItsLineAndComLeftAsFound) {
    onFreshThread([this] {
        testing::internal::CaptureStdout();
        const int32_t result = QVRXIsFirewallEnabled();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(result == 0 || result == 1) << result << ", printed: " << printed;
        EXPECT_EQ(printed, result ? "The firewall is on.\n" : "The firewall is off.\n");
        EXPECT_EQ(log(), "");
        // Not left in an apartment: a multithreaded start is a first start.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

TEST_F(Win32Firewall, ThreadsAlreadyInAnApartmentStayInIt) {
    // In a multithreaded apartment the query's start answers RPC_E_CHANGED_MODE.
    onFreshThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        testing::internal::CaptureStdout();
        const int32_t result = QVRXIsFirewallEnabled();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(result == 0 || result == 1) << result << ", printed: " << printed;
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE) << "still multithreaded";
        CoUninitialize();
        CoUninitialize();
    });
    // Already apartment-threaded: the query's start answers S_FALSE and is undone.
    onFreshThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        testing::internal::CaptureStdout();
        const int32_t result = QVRXIsFirewallEnabled();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(result == 0 || result == 1) << result << ", printed: " << printed;
        CoUninitialize();
        // Exactly one initialisation was left: now the thread is free again.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

}  // namespace
}  // namespace uvx::test
