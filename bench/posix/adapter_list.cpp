// One getifaddrs call, and its list freed.
#include <ifaddrs.h>

#include "adapter_list.h"

namespace bench {

const char* adapterListCalls() { return "one getifaddrs + freeifaddrs"; }

bool fetchAdapterList() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    freeifaddrs(list);
    return true;
}

}  // namespace bench
