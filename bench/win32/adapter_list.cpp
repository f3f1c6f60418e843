// One GetAdaptersInfo call into a block kept from the call before, grown
// when IP Helper asks for more room.
#include <winsock2.h>

#include <iphlpapi.h>

#include <vector>

#include "adapter_list.h"

namespace bench {

bool fetchAdapterList() {
    static std::vector<IP_ADAPTER_INFO> block(1);
    ULONG size = static_cast<ULONG>(block.size() * sizeof(IP_ADAPTER_INFO));
    DWORD status = GetAdaptersInfo(block.data(), &size);
    if (status == ERROR_BUFFER_OVERFLOW) {
        block.resize(size / sizeof(IP_ADAPTER_INFO) + 1);
        size = static_cast<ULONG>(block.size() * sizeof(IP_ADAPTER_INFO));
        status = GetAdaptersInfo(block.data(), &size);
    }
    return status == ERROR_SUCCESS;
}

}  // namespace bench
