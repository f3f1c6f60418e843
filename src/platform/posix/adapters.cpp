// GetAdaptersInfo on Linux: one record per interface that has an IPv4
// address or a hardware address, loopback left out as Windows leaves it out,
// in the order of the interface indexes.
//   AdapterName  the interface name
//   Description  the interface's alias (ip link set NAME alias TEXT), else the name
//   Address      the link's hardware address
//   IpAddressList the first IPv4 address and its mask, else "0.0.0.0"
//   GatewayList  the first default route's gateway through the interface
//                (the main routing table, as /proc/net/route shows it), else
//                "0.0.0.0"
//   DhcpEnabled  1 when the system shows a DHCP lease for the interface (see
//                markLeases), else 0
// Links, addresses, address lifetimes and routes come from netlink, the
// kernel's tables of the process's own network namespace (sysfs may show
// another one's), three dumps on one socket; the lease files' directories
// are listed once a fetch.
//
// A restart asks twice, the first time only for the size: the interfaces
// fetched for an answer that the block is too small are kept for the next
// call, so that a restart fetches once and the size it was told is the
// size of what it gets.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/kernel.h"
#include "platform/posix/stand_ins.h"
#include "platform/posix/text.h"

namespace uvx::posix {
namespace {

constexpr uint32_t kTypeOther = 1;     // MIB_IF_TYPE_OTHER
constexpr uint32_t kTypeEthernet = 6;  // MIB_IF_TYPE_ETHERNET
constexpr char kNoAddress[] = "0.0.0.0";

struct Interface {
    unsigned index;
    bool loopback;
    unsigned short hardwareType;
    uint32_t hardwareLength;
    uint8_t hardwareAddress[kAdapterAddressSize];
    char name[IF_NAMESIZE + 1];
    char alias[kAdapterDescriptionSize];  // what the record's field holds of it
    bool hasIpv4;
    in_addr address;
    in_addr mask;
    bool hasGateway;
    in_addr gateway;
    bool dhcp;
};

// The interfaces of one fetch, in a block of the C library's heap; plain
// data, so that the library has nothing to construct when it loads.
struct InterfaceList {
    Interface* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    void release() {
        std::free(items);
        *this = InterfaceList{};
    }
    // The interface with that index, added when there is none; null when
    // the heap has no room.
    Interface* at(unsigned index) {
        for (size_t i = 0; i < count; ++i)
            if (items[i].index == index) return &items[i];
        if (count == capacity) {
            const size_t grown = capacity ? capacity * 2 : 32;
            Interface* moved = static_cast<Interface*>(std::malloc(grown * sizeof(Interface)));
            if (!moved) return nullptr;
            if (count) std::memcpy(moved, items, count * sizeof(Interface));
            std::free(items);
            items = moved;
            capacity = grown;
        }
        Interface* added = &items[count++];
        std::memset(added, 0, sizeof *added);
        added->index = index;
        return added;
    }
    Interface* withIndex(unsigned index) {
        for (size_t i = 0; i < count; ++i)
            if (items[i].index == index) return &items[i];
        return nullptr;
    }
    Interface* named(const char* name) {
        for (size_t i = 0; i < count; ++i)
            if (sameText(items[i].name, name)) return &items[i];
        return nullptr;
    }
};

// The fetch a size answer was given from, for the call that follows it.
pthread_mutex_t heldLock = PTHREAD_MUTEX_INITIALIZER;
InterfaceList held;

InterfaceList takeHeld() {
    pthread_mutex_lock(&heldLock);
    const InterfaceList taken = held;
    held = InterfaceList{};
    pthread_mutex_unlock(&heldLock);
    return taken;
}

void hold(const InterfaceList& interfaces) {
    pthread_mutex_lock(&heldLock);
    InterfaceList replaced = held;
    held = interfaces;
    pthread_mutex_unlock(&heldLock);
    replaced.release();
}

template <std::size_t Size>
void copyText(char (&field)[Size], const char* text, size_t length) {
    if (length > Size - 1) length = Size - 1;
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// The length of a text of at most `size` bytes, which a netlink attribute
// need not end with a terminator.
size_t textLength(const char* text, size_t size) {
    return static_cast<size_t>(std::find(text, text + size, '\0') - text);
}

// An address (in network order) as dotted decimal text, as inet_ntop writes it.
void formatAddress(const in_addr& address, char (&text)[kIpAddressTextSize]) {
    const auto* octets = reinterpret_cast<const uint8_t*>(&address.s_addr);
    char* at = text;
    for (int i = 0; i < 4; ++i) {
        const unsigned octet = octets[i];
        if (octet >= 100) *at++ = static_cast<char>('0' + octet / 100);
        if (octet >= 10) *at++ = static_cast<char>('0' + octet / 10 % 10);
        *at++ = static_cast<char>('0' + octet % 10);
        *at++ = i < 3 ? '.' : '\0';
    }
}

// An interface index written as a file name: decimal digits only.
bool readIndex(const char* text, unsigned* index) {
    uint64_t value = 0;
    for (const char* at = text; *at; ++at) {
        if (*at < '0' || *at > '9') return false;
        value = value * 10 + static_cast<unsigned>(*at - '0');
        if (value > 0xffffffffu) return false;
    }
    *index = static_cast<unsigned>(value);
    return *text != '\0';
}

// NLMSG_OK, whose macro compares the unsigned message length with a signed
// one (a warning under clang); here only once that one is known not negative.
bool messageFits(const nlmsghdr* message, int length) {
    return length >= static_cast<int>(sizeof(nlmsghdr)) && message->nlmsg_len >= sizeof(nlmsghdr) &&
           message->nlmsg_len <= static_cast<unsigned>(length);
}

// A netlink route socket that asks the kernel for whole tables. Strict
// checking lets the kernel filter a dump by the request's header (the
// routes of the main table only); a kernel without it sends everything and
// the readers filter.
class NetlinkSocket {
public:
    NetlinkSocket() : fd_(kernel::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        const int on = 1;
        if (fd_ >= 0) kernel::setsockopt(fd_, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &on, sizeof on);
    }
    ~NetlinkSocket() {
        if (fd_ >= 0) kernel::close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    // Sends one dump request, which begins with its nlmsghdr, and hands every
    // answer to `onMessage`. False when the kernel could not be asked or
    // reported an error. The kernel makes each part of a dump as the one
    // before is read, so the next is always there: a receive that would
    // wait is a failure, never a wait.
    template <typename Request, typename OnMessage>
    bool dump(Request* request, uint16_t type, OnMessage onMessage) {
        if (fd_ < 0) return false;
        request->header.nlmsg_len = sizeof *request;
        request->header.nlmsg_type = type;
        request->header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request->header.nlmsg_seq = ++sequence_;
        sockaddr_nl kernelAddress{};
        kernelAddress.nl_family = AF_NETLINK;
        if (kernel::sendto(fd_, request, sizeof *request, 0,
                           reinterpret_cast<sockaddr*>(&kernelAddress),
                           sizeof kernelAddress) != static_cast<ssize_t>(sizeof *request))
            return false;
        alignas(nlmsghdr) char buffer[32768];
        for (;;) {
            const ssize_t received =
                kernel::recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT, nullptr, nullptr);
            if (received < 0 && errno == EINTR) continue;
            if (received <= 0) return false;
            int length = static_cast<int>(received);
            for (const nlmsghdr* message = reinterpret_cast<const nlmsghdr*>(buffer);
                 messageFits(message, length); message = NLMSG_NEXT(message, length)) {
                if (message->nlmsg_seq != sequence_) continue;  // what an earlier dump left
                if (message->nlmsg_type == NLMSG_DONE) return true;
                if (message->nlmsg_type == NLMSG_ERROR) return false;
                onMessage(message);
            }
        }
    }

private:
    int fd_;
    uint32_t sequence_ = 0;
};

// The links: name, index, loopback flag, hardware address and type, alias.
bool readLink(const nlmsghdr* message, InterfaceList* interfaces) {
    if (message->nlmsg_type != RTM_NEWLINK) return true;
    const ifinfomsg* link = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
    if (link->ifi_index <= 0) return true;
    Interface* interface = interfaces->at(static_cast<unsigned>(link->ifi_index));
    if (!interface) return false;
    interface->loopback = (link->ifi_flags & IFF_LOOPBACK) != 0;
    interface->hardwareType = link->ifi_type;
    int length = static_cast<int>(IFLA_PAYLOAD(message));
    for (const rtattr* attribute = IFLA_RTA(link); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const char* data = static_cast<const char*>(RTA_DATA(attribute));
        const size_t size = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == IFLA_IFNAME) {
            copyText(interface->name, data, textLength(data, size));
        } else if (attribute->rta_type == IFLA_IFALIAS) {
            copyText(interface->alias, data, textLength(data, size));
        } else if (attribute->rta_type == IFLA_ADDRESS) {
            interface->hardwareLength =
                static_cast<uint32_t>(size < kAdapterAddressSize ? size : kAdapterAddressSize);
            std::memcpy(interface->hardwareAddress, data, interface->hardwareLength);
        }
    }
    return true;
}

// The first IPv4 address of each interface and its mask; the interfaces
// holding an address with a lifetime, what a DHCP client gives the address
// it leased (addresses set by hand are permanent). The address is the
// local one, as getifaddrs gives it (on a point-to-point link the other is
// the peer's).
void readAddress(const nlmsghdr* message, InterfaceList* interfaces) {
    if (message->nlmsg_type != RTM_NEWADDR) return;
    const ifaddrmsg* address = static_cast<const ifaddrmsg*>(NLMSG_DATA(message));
    if (address->ifa_family != AF_INET) return;
    uint32_t flags = address->ifa_flags;
    const rtattr* local = nullptr;
    const rtattr* peer = nullptr;
    int length = static_cast<int>(IFA_PAYLOAD(message));
    for (const rtattr* attribute = IFA_RTA(address); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == IFA_FLAGS && RTA_PAYLOAD(attribute) >= sizeof flags)
            std::memcpy(&flags, RTA_DATA(attribute), sizeof flags);
        else if (attribute->rta_type == IFA_LOCAL && RTA_PAYLOAD(attribute) >= sizeof(in_addr))
            local = attribute;
        else if (attribute->rta_type == IFA_ADDRESS && RTA_PAYLOAD(attribute) >= sizeof(in_addr))
            peer = attribute;
    }
    Interface* interface = interfaces->withIndex(address->ifa_index);
    if (!interface) return;
    if (!(flags & IFA_F_PERMANENT)) interface->dhcp = true;
    const rtattr* chosen = local ? local : peer;
    if (interface->hasIpv4 || !chosen) return;
    interface->hasIpv4 = true;
    std::memcpy(&interface->address, RTA_DATA(chosen), sizeof interface->address);
    const unsigned bits = address->ifa_prefixlen < 32 ? address->ifa_prefixlen : 32;
    interface->mask.s_addr = htonl(bits ? ~uint32_t{0} << (32 - bits) : 0);
}

// The first default route of each interface through a gateway, in the main
// table (the one /proc/net/route shows); of a route over several next hops,
// the first hop, as /proc/net/route shows it.
void readRoute(const nlmsghdr* message, InterfaceList* interfaces) {
    if (message->nlmsg_type != RTM_NEWROUTE) return;
    const rtmsg* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
    if (route->rtm_family != AF_INET || route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST ||
        (route->rtm_flags & RTNH_F_DEAD))
        return;
    uint32_t table = route->rtm_table;
    const void* gateway = nullptr;
    uint32_t outputIndex = 0;
    int length = static_cast<int>(RTM_PAYLOAD(message));
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const size_t size = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == RTA_TABLE && size >= sizeof table) {
            std::memcpy(&table, RTA_DATA(attribute), sizeof table);
        } else if (attribute->rta_type == RTA_GATEWAY && size >= sizeof(in_addr)) {
            gateway = RTA_DATA(attribute);
        } else if (attribute->rta_type == RTA_OIF && size >= sizeof outputIndex) {
            std::memcpy(&outputIndex, RTA_DATA(attribute), sizeof outputIndex);
        } else if (attribute->rta_type == RTA_MULTIPATH && size >= sizeof(rtnexthop) && !gateway) {
            const rtnexthop* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
            outputIndex = static_cast<uint32_t>(hop->rtnh_ifindex);
            int hopLength = static_cast<int>(hop->rtnh_len) - static_cast<int>(RTNH_LENGTH(0));
            if (hop->rtnh_len > size) hopLength = 0;
            for (const rtattr* inner = RTNH_DATA(hop); RTA_OK(inner, hopLength);
                 inner = RTA_NEXT(inner, hopLength))
                if (inner->rta_type == RTA_GATEWAY && RTA_PAYLOAD(inner) >= sizeof(in_addr))
                    gateway = RTA_DATA(inner);
        }
    }
    if (table != RT_TABLE_MAIN || !gateway) return;
    Interface* interface = interfaces->withIndex(outputIndex);
    if (!interface || interface->hasGateway) return;
    std::memcpy(&interface->gateway, gateway, sizeof interface->gateway);
    interface->hasGateway = true;
}

// Each name in a directory, none when it cannot be read; read with the
// system call itself, without the C library's directory stream.
template <typename OnName>
void forEachName(const char* path, OnName onName) {
    const int fd = kernel::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    alignas(dirent64) char entries[8192];
    for (;;) {
        const ssize_t got = kernel::getdents64(fd, entries, sizeof entries);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const dirent64* entry = reinterpret_cast<const dirent64*>(entries + at);
            if (entry->d_name[0] != '.') onName(entry->d_name);
            at += entry->d_reclen;
        }
    }
    kernel::close(fd);
}

bool endsWith(const char* text, size_t length, const char* end) {
    const size_t endLength = std::strlen(end);
    return length > endLength && std::memcmp(text + length - endLength, end, endLength) == 0;
}

// The interface a lease file names by its name, from `length` characters of it.
void markNamed(InterfaceList* interfaces, const char* name, size_t length) {
    char text[IF_NAMESIZE + 1];
    if (length == 0 || length > IF_NAMESIZE) return;
    copyText(text, name, length);
    if (Interface* interface = interfaces->named(text)) interface->dhcp = true;
}

// Whether the file holds the line exactly; lines longer than any such line
// are passed over.
bool fileHasLine(const char* path, const char* wanted) {
    const int fd = kernel::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const size_t wantedLength = std::strlen(wanted);
    char line[64] = {};
    size_t lineLength = 0;
    bool tooLong = false;
    const auto lineMatches = [&] {
        return !tooLong && lineLength == wantedLength && std::memcmp(line, wanted, lineLength) == 0;
    };
    bool found = false;
    char chunk[4096];
    while (!found) {
        const ssize_t got = kernel::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {  // the last line may have no line end
            found = lineMatches();
            break;
        }
        for (ssize_t i = 0; i < got && !found; ++i) {
            if (chunk[i] == '\n') {
                found = lineMatches();
                lineLength = 0;
                tooLong = false;
            } else if (lineLength < sizeof line) {
                line[lineLength++] = chunk[i];
            } else {
                tooLong = true;
            }
        }
    }
    kernel::close(fd);
    return found;
}

constexpr char kNetworkdLeases[] = "/run/systemd/netif/leases";

// systemd-networkd keeps its lease under the interface index, which another
// network namespace may reuse, so its address has to be the interface's.
void markNetworkdLease(Interface* interface) {
    if (interface->dhcp || !interface->hasIpv4) return;
    char text[kIpAddressTextSize];
    formatAddress(interface->address, text);
    char path[sizeof kNetworkdLeases + 16];
    char wanted[sizeof "ADDRESS=" + kIpAddressTextSize];
    std::snprintf(path, sizeof path, "%s/%u", kNetworkdLeases, interface->index);
    std::snprintf(wanted, sizeof wanted, "ADDRESS=%s", text);
    if (fileHasLine(path, wanted)) interface->dhcp = true;
}

// A lease is shown by the kernel (an address with a lifetime) or by the
// lease file of a DHCP client, each directory listed once a fetch:
// dhclient (dhclient.NAME.leases), dhcpcd (NAME.lease or dhcpcd-NAME.lease),
// NetworkManager's own client (ANYTHING-NAME.lease) and systemd-networkd
// (the interface index).
void markLeases(InterfaceList* interfaces) {
    forEachName("/var/lib/dhcp", [interfaces](const char* file) {
        const size_t length = std::strlen(file);
        const size_t prefix = sizeof "dhclient." - 1, suffix = sizeof ".leases" - 1;
        if (length > prefix + suffix && startsWith(file, "dhclient.") &&
            endsWith(file, length, ".leases"))
            markNamed(interfaces, file + prefix, length - prefix - suffix);
    });
    forEachName("/var/lib/dhcpcd", [interfaces](const char* file) {
        const size_t length = std::strlen(file);
        if (!endsWith(file, length, ".lease")) return;
        const size_t stem = length - 6;
        markNamed(interfaces, file, stem);
        if (stem > 7 && startsWith(file, "dhcpcd-")) markNamed(interfaces, file + 7, stem - 7);
    });
    forEachName("/var/lib/NetworkManager", [interfaces](const char* file) {
        const size_t length = std::strlen(file);
        if (!endsWith(file, length, ".lease")) return;
        const size_t stem = length - 6;
        for (const char* dash = std::strchr(file, '-'); dash && dash < file + stem;
             dash = std::strchr(dash + 1, '-'))
            if (dash + 1 < file + stem)
                markNamed(interfaces, dash + 1, static_cast<size_t>(file + stem - dash - 1));
    });
    forEachName(kNetworkdLeases, [interfaces](const char* file) {
        unsigned index = 0;
        if (!readIndex(file, &index)) return;
        if (Interface* interface = interfaces->withIndex(index)) markNetworkdLease(interface);
    });
}

bool leftOut(const Interface& interface) {
    return interface.loopback || interface.name[0] == '\0' ||
           (!interface.hasIpv4 && interface.hardwareLength == 0);
}

// Everything a record shows, from one netlink socket: what getifaddrs
// asks (without the links' statistics) and the main table's routes.
bool fetch(InterfaceList* interfaces) {
    NetlinkSocket netlink;
    struct {
        nlmsghdr header;
        ifinfomsg body;
        rtattr maskAttribute;
        uint32_t mask;
    } linkRequest{};
    linkRequest.body.ifi_family = AF_UNSPEC;
    linkRequest.maskAttribute.rta_len = RTA_LENGTH(sizeof linkRequest.mask);
    linkRequest.maskAttribute.rta_type = IFLA_EXT_MASK;
    linkRequest.mask = RTEXT_FILTER_SKIP_STATS;
    struct {
        nlmsghdr header;
        ifaddrmsg body;
    } addressRequest{};
    addressRequest.body.ifa_family = AF_INET;
    struct {
        nlmsghdr header;
        rtmsg body;
    } routeRequest{};
    routeRequest.body.rtm_family = AF_INET;
    routeRequest.body.rtm_table = RT_TABLE_MAIN;
    bool room = true;
    if (!netlink.dump(
            &linkRequest, RTM_GETLINK,
            [&](const nlmsghdr* message) { room = readLink(message, interfaces) && room; }) ||
        !room)
        return false;
    // Those left out need neither addresses nor routes.
    size_t kept = 0;
    for (size_t i = 0; i < interfaces->count; ++i)
        if (!interfaces->items[i].loopback && interfaces->items[i].name[0] != '\0')
            interfaces->items[kept++] = interfaces->items[i];
    interfaces->count = kept;
    if (!netlink.dump(
            &addressRequest, RTM_GETADDR,
            [interfaces](const nlmsghdr* message) { readAddress(message, interfaces); }) ||
        !netlink.dump(&routeRequest, RTM_GETROUTE,
                      [interfaces](const nlmsghdr* message) { readRoute(message, interfaces); }))
        return false;
    kept = 0;
    for (size_t i = 0; i < interfaces->count; ++i)
        if (!leftOut(interfaces->items[i])) interfaces->items[kept++] = interfaces->items[i];
    interfaces->count = kept;
    // In index order: the kernel sends the links nearly so, if at all unsorted.
    for (size_t i = 1; i < interfaces->count; ++i) {
        const Interface moved = interfaces->items[i];
        size_t at = i;
        for (; at > 0 && interfaces->items[at - 1].index > moved.index; --at)
            interfaces->items[at] = interfaces->items[at - 1];
        interfaces->items[at] = moved;
    }
    markLeases(interfaces);
    return true;
}

void addressText(char (&field)[kIpAddressTextSize], bool present, const in_addr& address) {
    if (present)
        formatAddress(address, field);
    else
        copyText(field, kNoAddress, sizeof kNoAddress - 1);
}

void fillRecord(AdapterRecord* record, const Interface& interface) {
    record->ComboIndex = interface.index;
    record->Index = interface.index;
    copyText(record->AdapterName, interface.name, std::strlen(interface.name));
    const char* description = interface.alias[0] ? interface.alias : interface.name;
    copyText(record->Description, description, std::strlen(description));
    record->AddressLength = interface.hardwareLength;
    std::memcpy(record->Address, interface.hardwareAddress, interface.hardwareLength);
    record->Type = interface.hardwareType == 1 ? kTypeEthernet : kTypeOther;  // ARPHRD_ETHER
    record->DhcpEnabled = interface.dhcp ? 1 : 0;
    record->CurrentIpAddress = nullptr;
    addressText(record->IpAddressList.IpAddress, interface.hasIpv4, interface.address);
    addressText(record->IpAddressList.IpMask, interface.hasIpv4, interface.mask);
    addressText(record->GatewayList.IpAddress, interface.hasGateway, interface.gateway);
    addressText(record->GatewayList.IpMask, interface.hasGateway, in_addr{0xFFFFFFFFu});
}

}  // namespace

void releaseHeldAdapters() { takeHeld().release(); }

uint32_t defaults::GetAdaptersInfo(AdapterRecord* block, uint32_t* size) {
    if (!size) return 87;  // ERROR_INVALID_PARAMETER
    InterfaceList interfaces = takeHeld();
    const uint64_t heldNeeds = uint64_t{kAdapterRecordSize} * interfaces.count;
    if (interfaces.count == 0 || !block || *size < heldNeeds) {
        interfaces.release();
        if (!fetch(&interfaces)) {
            interfaces.release();
            return kAdaptersFailed;
        }
    }
    if (interfaces.count == 0) {
        interfaces.release();
        return kAdaptersNoData;
    }
    const uint64_t needed = uint64_t{kAdapterRecordSize} * interfaces.count;
    if (needed > UINT32_MAX) {
        interfaces.release();
        return kAdaptersFailed;
    }
    if (!block || *size < needed) {
        *size = static_cast<uint32_t>(needed);
        hold(interfaces);
        return kAdaptersBufferOverflow;
    }
    std::memset(block, 0, needed);
    for (size_t i = 0; i < interfaces.count; ++i) {
        fillRecord(&block[i], interfaces.items[i]);
        block[i].Next = i + 1 < interfaces.count ? &block[i + 1] : nullptr;
    }
    interfaces.release();
    return kAdaptersOk;
}

}  // namespace uvx::posix
