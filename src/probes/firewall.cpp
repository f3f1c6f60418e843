#include "probes/firewall.h"

#include <cstdio>

#include "log/log.h"
#include "platform/platform.h"
#include "ulmavexa.h"

namespace uvx {
namespace {

// The code's 32 bits as "%08lx" wants them, whatever the width of long.
unsigned long codeBits(int32_t code) { return static_cast<uint32_t>(code); }

bool failed(int32_t code) { return code < 0; }

void logFailure(const char* format, int32_t code) {
    char message[128];
    std::snprintf(message, sizeof message, format, codeBits(code));
    logWrite(kOwnEntryLevel, message, kOwnModuleName, kOwnModuleVersion);
}

// A call that reports success without an interface is a failure too, so
// nothing is ever called through a null interface.
int32_t checkYield(int32_t code, const void* object) {
    return !failed(code) && !object ? kComPointer : code;
}

// Takes the manager, its local policy and the current profile; the manager
// and the policy are released whatever happens.
int32_t WindowsFirewallInitialize(NetFwProfile** profile) {
    *profile = nullptr;
    NetFwMgr* manager = nullptr;
    NetFwPolicy* policy = nullptr;

    void* created = nullptr;
    int32_t code = platform.CoCreateInstance(kFirewallManagerClass, nullptr, kClsctxInprocServer,
                                             kFirewallManagerInterface, &created);
    manager = static_cast<NetFwMgr*>(created);
    code = checkYield(code, manager);
    if (failed(code)) {
        std::printf("CoCreateInstance failed: 0x%08lx\n", codeBits(code));
    } else {
        code = platform.INetFwMgr_get_LocalPolicy(manager, &policy);
        code = checkYield(code, policy);
        if (failed(code)) {
            std::printf("get_LocalPolicy failed: 0x%08lx\n", codeBits(code));
        } else {
            code = platform.INetFwPolicy_get_CurrentProfile(policy, profile);
            code = checkYield(code, *profile);
            if (failed(code)) {
                std::printf("get_CurrentProfile failed: 0x%08lx\n", codeBits(code));
                // A failed call may still have left an interface behind.
                if (*profile) platform.IUnknown_Release(*profile);
                *profile = nullptr;
            }
        }
    }
    if (policy) platform.IUnknown_Release(policy);
    if (manager) platform.IUnknown_Release(manager);
    return code;
}

int32_t WindowsFirewallQueryEnabled(NetFwProfile* profile, int32_t* enabled) {
    *enabled = 0;
    int16_t enabledState = 0;
    const int32_t code = platform.INetFwProfile_get_FirewallEnabled(profile, &enabledState);
    if (failed(code)) {
        std::printf("get_FirewallEnabled failed: 0x%08lx\n", codeBits(code));
        return code;
    }
    if (enabledState != 0) {
        *enabled = 1;
        std::printf("The firewall is on.\n");
    } else {
        std::printf("The firewall is off.\n");
    }
    return code;
}

}  // namespace

int32_t firewallQuery() {
    NetFwProfile* profile = nullptr;
    const int32_t initialized =
        platform.CoInitializeEx(nullptr, kCoInitApartmentThreaded | kCoInitDisableOle1Dde);
    if (failed(initialized) && initialized != kComChangedMode) {
        logFailure("Firewall: CoInitializeEx failed: 0x%08lx\n", initialized);
        return QVRX_FIREWALL_FAILED;
    }
    // Each initialisation that took effect is undone before returning, so the
    // host's thread is left as it was found. RPC_E_CHANGED_MODE took none.
    const bool balance = !failed(initialized);

    int32_t result = QVRX_FIREWALL_FAILED;
    const int32_t code = WindowsFirewallInitialize(&profile);
    if (failed(code)) {
        logFailure("WindowsFirewallInitialize failed: 0x%08lx\n", code);
    } else {
        int32_t enabled = 0;
        const int32_t readCode = WindowsFirewallQueryEnabled(profile, &enabled);
        // Only a plain S_OK is an answer; a positive code is not trusted.
        if (readCode == kComOk) result = enabled ? QVRX_FIREWALL_ENABLED : QVRX_FIREWALL_DISABLED;
    }
    if (profile) platform.IUnknown_Release(profile);
    if (balance) platform.CoUninitialize();
    return result;
}

}  // namespace uvx
