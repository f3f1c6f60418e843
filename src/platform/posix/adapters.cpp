// GetAdaptersInfo on Linux: one record per interface that has an IPv4
// address or a hardware address, loopback left out as Windows leaves it out,
// in the order of the interface indexes.
//   AdapterName  the interface name
//   Description  the interface's alias (ip link set NAME alias TEXT), else the name
//   Address      the link's hardware address
//   IpAddressList the first IPv4 address and its mask, else "0.0.0.0"
//   GatewayList  the first default route's gateway through the interface
//                (/proc/net/route), else "0.0.0.0"
//   DhcpEnabled  1 when the system shows a DHCP lease for the interface (see
//                hasDhcpLease), else 0
// Links, addresses, aliases and address lifetimes come from netlink, the
// kernel's tables of the process's own network namespace (sysfs may show
// another one's), asked once a fetch; the lease files' directories are
// read once a fetch too.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/stand_ins.h"

namespace uvx::posix {
namespace {

constexpr uint32_t kTypeOther = 1;     // MIB_IF_TYPE_OTHER
constexpr uint32_t kTypeEthernet = 6;  // MIB_IF_TYPE_ETHERNET
constexpr char kNoAddress[] = "0.0.0.0";

struct Interface {
    std::string name;
    unsigned index = 0;
    bool loopback = false;
    std::vector<uint8_t> hardwareAddress;
    unsigned short hardwareType = 0;
    bool hasIpv4 = false;
    in_addr address{};
    in_addr mask{};
    std::string alias;
    bool hasGateway = false;
    in_addr gateway{};
    bool dhcp = false;
};

// NLMSG_OK, whose macro compares the unsigned message length with a signed
// one (a warning under clang); here only once that one is known not negative.
bool messageFits(const nlmsghdr* message, int length) {
    return length >= static_cast<int>(sizeof(nlmsghdr)) && message->nlmsg_len >= sizeof(nlmsghdr) &&
           message->nlmsg_len <= static_cast<unsigned>(length);
}

// A netlink route socket that asks the kernel for whole tables.
class NetlinkSocket {
public:
    NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        timeval timeout{2, 0};  // the kernel answers at once; never wait for ever
        if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~NetlinkSocket() {
        if (fd_ >= 0) close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    // Runs one dump request and hands every answer to `onMessage`. False
    // when the kernel could not be asked or reported an error.
    template <typename OnMessage>
    bool dump(uint16_t type, unsigned char family, OnMessage onMessage) {
        if (fd_ < 0) return false;
        struct {
            nlmsghdr header;
            rtgenmsg body;
        } request{};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = type;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = ++sequence_;
        request.body.rtgen_family = family;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(fd_, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                   sizeof kernel) != static_cast<ssize_t>(sizeof request))
            return false;
        alignas(nlmsghdr) char buffer[32768];
        for (;;) {
            const ssize_t received = recv(fd_, buffer, sizeof buffer, 0);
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

Interface& interfaceAt(std::vector<Interface>* interfaces, unsigned index) {
    for (Interface& interface : *interfaces)
        if (interface.index == index) return interface;
    interfaces->push_back(Interface{});
    interfaces->back().index = index;
    return interfaces->back();
}

// The links: name, index, loopback flag, hardware address and type, alias.
void readLink(const nlmsghdr* message, std::vector<Interface>* interfaces) {
    if (message->nlmsg_type != RTM_NEWLINK) return;
    const ifinfomsg* link = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
    if (link->ifi_index <= 0) return;
    Interface& interface = interfaceAt(interfaces, static_cast<unsigned>(link->ifi_index));
    interface.loopback = (link->ifi_flags & IFF_LOOPBACK) != 0;
    interface.hardwareType = link->ifi_type;
    int length = static_cast<int>(IFLA_PAYLOAD(message));
    for (const rtattr* attribute = IFLA_RTA(link); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const char* data = static_cast<const char*>(RTA_DATA(attribute));
        const size_t size = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == IFLA_IFNAME) {
            interface.name.assign(data, strnlen(data, size));
        } else if (attribute->rta_type == IFLA_IFALIAS) {
            interface.alias.assign(data, strnlen(data, size));
        } else if (attribute->rta_type == IFLA_ADDRESS) {
            const size_t kept = std::min<size_t>(size, kAdapterAddressSize);
            interface.hardwareAddress.assign(data, data + kept);
        }
    }
}

// The first IPv4 address of each interface and its mask; the interfaces
// holding an address with a lifetime, what a DHCP client gives the address
// it leased (addresses set by hand are permanent). The address is the
// local one, as getifaddrs gives it (on a point-to-point link the other is
// the peer's).
void readAddress(const nlmsghdr* message, std::vector<Interface>* interfaces) {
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
    for (Interface& interface : *interfaces) {
        if (interface.index != address->ifa_index) continue;
        if (!(flags & IFA_F_PERMANENT)) interface.dhcp = true;
        const rtattr* chosen = local ? local : peer;
        if (interface.hasIpv4 || !chosen) return;
        interface.hasIpv4 = true;
        std::memcpy(&interface.address, RTA_DATA(chosen), sizeof interface.address);
        const unsigned bits = std::min<unsigned>(address->ifa_prefixlen, 32);
        interface.mask.s_addr = htonl(bits ? ~uint32_t{0} << (32 - bits) : 0);
        return;
    }
}

// The lines of a small text file of the system's, without their line
// ends; none when it cannot be read. Plain reads: a C++ stream would bring
// the C++ runtime's locales into the library.
void readLines(const char* path, std::vector<std::string>* lines) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines->push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The first default route of each interface: destination and mask 0, up,
// through a gateway. The kernel prints the addresses as the hex of their
// 32 bits in memory order.
void readGateways(std::vector<Interface>* interfaces) {
    std::vector<std::string> lines;
    readLines("/proc/net/route", &lines);
    for (size_t i = 1; i < lines.size(); ++i) {  // after the column titles
        const std::string& line = lines[i];
        char name[IF_NAMESIZE + 1] = {};
        unsigned destination = 0, gateway = 0, flags = 0, mask = 0;
        if (std::sscanf(line.c_str(), "%16s %x %x %x %*d %*d %*d %x", name, &destination, &gateway,
                        &flags, &mask) != 5)
            continue;
        if (destination != 0 || mask != 0 || !(flags & 0x1) || !(flags & 0x2))
            continue;  // RTF_UP, RTF_GATEWAY
        for (Interface& interface : *interfaces) {
            if (interface.name != name || interface.hasGateway) continue;
            const uint32_t bits = gateway;
            std::memcpy(&interface.gateway, &bits, sizeof bits);
            interface.hasGateway = true;
        }
    }
}

// The names in a directory, none when it cannot be read.
std::vector<std::string> directoryNames(const char* path) {
    std::vector<std::string> names;
    DIR* directory = opendir(path);
    if (!directory) return names;
    while (const dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    closedir(directory);
    return names;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The lease files of the DHCP clients, each directory read once a fetch:
// the interface names they name (dhclient: dhclient.NAME.leases; dhcpcd:
// NAME.lease or dhcpcd-NAME.lease; NetworkManager's own client:
// ANYTHING-NAME.lease) and the indexes systemd-networkd keeps a lease under.
struct LeaseFiles {
    std::set<std::string> names;
    std::set<unsigned> networkdIndexes;

    void read() {
        for (const std::string& file : directoryNames("/var/lib/dhcp")) {
            const std::string prefix = "dhclient.", suffix = ".leases";
            if (file.size() > prefix.size() + suffix.size() && file.rfind(prefix, 0) == 0 &&
                endsWith(file, suffix))
                names.insert(
                    file.substr(prefix.size(), file.size() - prefix.size() - suffix.size()));
        }
        for (const std::string& file : directoryNames("/var/lib/dhcpcd")) {
            if (!endsWith(file, ".lease")) continue;
            const std::string stem = file.substr(0, file.size() - 6);
            names.insert(stem);
            if (stem.size() > 7 && stem.rfind("dhcpcd-", 0) == 0) names.insert(stem.substr(7));
        }
        for (const std::string& file : directoryNames("/var/lib/NetworkManager")) {
            if (!endsWith(file, ".lease")) continue;
            const std::string stem = file.substr(0, file.size() - 6);
            for (size_t dash = stem.find('-'); dash != std::string::npos;
                 dash = stem.find('-', dash + 1))
                if (dash + 1 < stem.size()) names.insert(stem.substr(dash + 1));
        }
        for (const std::string& file : directoryNames(kNetworkdLeases)) {
            char* end = nullptr;
            const unsigned long index = std::strtoul(file.c_str(), &end, 10);
            if (end && *end == '\0') networkdIndexes.insert(static_cast<unsigned>(index));
        }
    }

    static constexpr char kNetworkdLeases[] = "/run/systemd/netif/leases";
};

// systemd-networkd keeps its lease under the interface index, which another
// network namespace may reuse, so its address has to be the interface's.
bool networkdLeaseFor(const Interface& interface, const LeaseFiles& leases) {
    if (!leases.networkdIndexes.count(interface.index)) return false;
    char text[INET_ADDRSTRLEN] = {};
    if (!interface.hasIpv4 || !inet_ntop(AF_INET, &interface.address, text, sizeof text))
        return false;
    std::vector<std::string> lines;
    readLines(
        (std::string(LeaseFiles::kNetworkdLeases) + "/" + std::to_string(interface.index)).c_str(),
        &lines);
    return std::find(lines.begin(), lines.end(), std::string("ADDRESS=") + text) != lines.end();
}

// A lease is shown by the kernel (an address with a lifetime) or by the
// lease file of a DHCP client: systemd-networkd, dhclient, dhcpcd or
// NetworkManager's own client.
bool hasDhcpLease(const Interface& interface, const LeaseFiles& leases) {
    return interface.dhcp || leases.names.count(interface.name) ||
           networkdLeaseFor(interface, leases);
}

// The interfaces from the kernel's link and address tables, one netlink
// socket for both: what getifaddrs asks, without its second socket.
bool readInterfaces(std::vector<Interface>* interfaces) {
    NetlinkSocket netlink;
    if (!netlink.dump(RTM_GETLINK, AF_UNSPEC,
                      [interfaces](const nlmsghdr* message) { readLink(message, interfaces); }) ||
        !netlink.dump(RTM_GETADDR, AF_INET,
                      [interfaces](const nlmsghdr* message) { readAddress(message, interfaces); }))
        return false;
    interfaces->erase(
        std::remove_if(interfaces->begin(), interfaces->end(),
                       [](const Interface& interface) {
                           return interface.loopback || interface.name.empty() ||
                                  (!interface.hasIpv4 && interface.hardwareAddress.empty());
                       }),
        interfaces->end());
    std::stable_sort(interfaces->begin(), interfaces->end(),
                     [](const Interface& a, const Interface& b) { return a.index < b.index; });
    return true;
}

template <std::size_t Size>
void copyText(char (&field)[Size], const std::string& text) {
    const size_t length = std::min(text.size(), Size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

void addressText(char (&field)[kIpAddressTextSize], bool present, const in_addr& address) {
    if (!present || !inet_ntop(AF_INET, &address, field, sizeof field)) copyText(field, kNoAddress);
}

void fillRecord(AdapterRecord* record, const Interface& interface) {
    record->ComboIndex = interface.index;
    record->Index = interface.index;
    copyText(record->AdapterName, interface.name);
    copyText(record->Description, interface.alias.empty() ? interface.name : interface.alias);
    record->AddressLength = static_cast<uint32_t>(interface.hardwareAddress.size());
    if (!interface.hardwareAddress.empty())
        std::memcpy(record->Address, interface.hardwareAddress.data(),
                    interface.hardwareAddress.size());
    record->Type = interface.hardwareType == 1 ? kTypeEthernet : kTypeOther;  // ARPHRD_ETHER
    record->DhcpEnabled = interface.dhcp ? 1 : 0;
    record->CurrentIpAddress = nullptr;
    addressText(record->IpAddressList.IpAddress, interface.hasIpv4, interface.address);
    addressText(record->IpAddressList.IpMask, interface.hasIpv4, interface.mask);
    addressText(record->GatewayList.IpAddress, interface.hasGateway, interface.gateway);
    addressText(record->GatewayList.IpMask, interface.hasGateway, in_addr{0xFFFFFFFFu});
}

}  // namespace

uint32_t defaults::GetAdaptersInfo(AdapterRecord* block, uint32_t* size) {
    if (!size) return 87;  // ERROR_INVALID_PARAMETER
    std::vector<Interface> interfaces;
    if (!readInterfaces(&interfaces)) return kAdaptersFailed;
    if (interfaces.empty()) return kAdaptersNoData;

    const uint64_t needed = uint64_t{kAdapterRecordSize} * interfaces.size();
    if (needed > UINT32_MAX) return kAdaptersFailed;
    if (!block || *size < needed) {
        *size = static_cast<uint32_t>(needed);
        return kAdaptersBufferOverflow;
    }

    LeaseFiles leases;
    leases.read();
    readGateways(&interfaces);
    std::memset(block, 0, needed);
    for (size_t i = 0; i < interfaces.size(); ++i) {
        Interface& interface = interfaces[i];
        interface.dhcp = hasDhcpLease(interface, leases);
        fillRecord(&block[i], interface);
        block[i].Next = i + 1 < interfaces.size() ? &block[i + 1] : nullptr;
    }
    return kAdaptersOk;
}

}  // namespace uvx::posix
