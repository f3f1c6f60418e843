// Two GetAdaptersInfo calls: one into a block of one record, which answers
// with the size the list needs, and one into a block kept from the call
// before, grown when IP Helper asks for more room.
#include <winsock2.h>

#include <iphlpapi.h>

#include <vector>

#include "adapter_list.h"

namespace bench {

const char* adapterListCalls() {
    return "two GetAdaptersInfo: one record's block, then one big enough";
}

bool fetchAdapterList() {
    static std::vector<IP_ADAPTER_INFO> block(1);
    IP_ADAPTER_INFO one;
    ULONG size = sizeof one;
    DWORD status = GetAdaptersInfo(&one, &size);
    if (status == ERROR_BUFFER_OVERFLOW && size > block.size() * sizeof(IP_ADAPTER_INFO))
        block.resize(size / sizeof(IP_ADAPTER_INFO) + 1);
    size = static_cast<ULONG>(block.size() * sizeof(IP_ADAPTER_INFO));
    status = GetAdaptersInfo(block.data(), &size);
    return status == ERROR_SUCCESS;
}

}  // namespace bench
