#include "probes/adapter_walk.h"

#include <cstdio>
#include <cstring>

#include "log/log.h"
#include "platform/platform.h"
#include "ulmavexa.h"

namespace uvx {
namespace {

constexpr int32_t kLargestStep = 255;

// The first block always has room for exactly one record: a machine with
// one adapter is fetched in one call.
constexpr uint32_t kFirstBlockSize = kAdapterRecordSize;

const char kFetchFailed[] = "Call to GetAdaptersInfo failed.\n";

// The walk's state between calls, as at load: a restart armed, no list.
struct WalkState {
    bool restartPending = true;
    AdapterRecord* list = nullptr;    // the block fetched, owned
    AdapterRecord* cursor = nullptr;  // the record last delivered
};

WalkState walk;

void releaseList() {
    if (walk.list) platform.free(walk.list);
    walk.list = nullptr;
    walk.cursor = nullptr;
}

// Copies a text field of a record: at most the field's size with its
// terminator, always terminated, whatever the platform left in it.
template <std::size_t FieldSize>
void copyField(char* out, const char (&field)[FieldSize]) {
    std::size_t length = 0;
    while (length + 1 < FieldSize && field[length] != '\0') ++length;
    std::memcpy(out, field, length);
    out[length] = '\0';
}

// The first four bytes of the hardware address as a little-endian signed
// 32-bit number; at most 12 bytes with the terminator.
void formatAddressNumber(char* out, const AdapterRecord& record) {
    uint8_t bytes[4];
    std::memcpy(bytes, record.Address, sizeof bytes);
    const uint32_t bits = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                          static_cast<uint32_t>(bytes[2]) << 16 |
                          static_cast<uint32_t>(bytes[3]) << 24;
    int32_t number = 0;
    std::memcpy(&number, &bits, sizeof number);
    std::snprintf(out, 12, "%ld", static_cast<long>(number));
}

void copyDhcp(int32_t* out, const AdapterRecord& record) {
    std::memcpy(out, &record.DhcpEnabled, sizeof *out);
}

int32_t restart(char* addressText, char* gatewayText, char* adapterLabel, int32_t* dhcpEnabled) {
    releaseList();
    uint32_t size = kFirstBlockSize;
    AdapterRecord* block = static_cast<AdapterRecord*>(platform.malloc(size));
    uint32_t status = platform.GetAdaptersInfo(block, &size);
    if (status == kAdaptersBufferOverflow) {
        if (block) platform.free(block);
        block = static_cast<AdapterRecord*>(platform.malloc(size));
    }
    // Asked again whatever the first answer was: the list may have changed.
    status = platform.GetAdaptersInfo(block, &size);
    walk.list = block;
    walk.restartPending = false;

    // A fetch that failed, or a list with no block, delivers nothing and says
    // so: the host must not read its buffers as an adapter.
    if (status != kAdaptersOk) {
        logWrite(kOwnEntryLevel, kFetchFailed, kOwnModuleName, kOwnModuleVersion);
        return QVRX_ADAPTER_FAILED;
    }
    if (!block) return QVRX_ADAPTER_FAILED;

    walk.cursor = block;
    copyField(addressText, block->IpAddressList.IpAddress);
    copyField(gatewayText, block->GatewayList.IpAddress);
    copyField(adapterLabel, block->Description);
    copyDhcp(dhcpEnabled, *block);
    return QVRX_ADAPTER_OK;
}

int32_t stepForward(int32_t step, char* addressText, char* gatewayText, char* adapterLabel,
                    int32_t* dhcpEnabled) {
    if (!walk.cursor) return QVRX_ADAPTER_FAILED;
    int32_t moved = 0;
    while (moved < step && walk.cursor->Next) {
        walk.cursor = walk.cursor->Next;
        ++moved;
    }
    if (moved < step) {
        // Past the end: the next call starts over with a fresh list.
        releaseList();
        walk.restartPending = true;
        return QVRX_ADAPTER_FAILED;
    }
    formatAddressNumber(addressText, *walk.cursor);
    copyField(gatewayText, walk.cursor->GatewayList.IpAddress);
    copyField(adapterLabel, walk.cursor->AdapterName);
    copyDhcp(dhcpEnabled, *walk.cursor);
    return QVRX_ADAPTER_OK;
}

}  // namespace

int32_t adapterWalk(int32_t step, char* addressText, char* gatewayText, void* reserved,
                    char* adapterLabel, int32_t* dhcpEnabled) {
    if (step < 0 || step > kLargestStep) return QVRX_ADAPTER_FAILED;
    // Armed before the pointers are looked at, and kept when they are refused.
    if (step == 0) walk.restartPending = true;
    if (!addressText || !gatewayText || !reserved || !adapterLabel || !dhcpEnabled)
        return QVRX_ADAPTER_FAILED;

    if (walk.restartPending) return restart(addressText, gatewayText, adapterLabel, dhcpEnabled);
    return stepForward(step, addressText, gatewayText, adapterLabel, dhcpEnabled);
}

void adapterWalkUnload(bool processEnding) {
    if (!processEnding) releaseList();
    walk = WalkState{};
}

}  // namespace uvx
