// GetAdaptersInfo on Linux: one record per interface that has an IPv4
// address or a hardware address, loopback left out as Windows leaves it out,
// in the order of the interface indexes.
//   AdapterName  the interface name
//   Description  the interface's alias (ip link set NAME alias TEXT), else the name
//   Address      the hardware address (getifaddrs, AF_PACKET)
//   IpAddressList the first IPv4 address and its mask (getifaddrs), else "0.0.0.0"
//   GatewayList  the first default route's gateway through the interface
//                (/proc/net/route), else "0.0.0.0"
//   DhcpEnabled  1 when the system shows a DHCP lease for the interface (see
//                hasDhcpLease), else 0
// The alias and the address lifetimes come from netlink, which answers for
// the process's own network namespace (sysfs may show another one's).
#include <arpa/inet.h>
#include <glob.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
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

// Runs one netlink dump request and hands every answer to `onMessage`.
// False when the kernel could not be asked.
bool netlinkDump(uint16_t type, unsigned char family,
                 const std::function<void(const nlmsghdr*)>& onMessage) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    timeval timeout{2, 0};  // the kernel answers at once; never wait for ever
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.rtgen_family = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                     sizeof kernel) == static_cast<ssize_t>(sizeof request);
    std::vector<char> buffer(32768);
    for (bool done = !ok; !done;) {
        const ssize_t received = recv(fd, buffer.data(), buffer.size(), 0);
        if (received <= 0) {
            ok = false;
            break;
        }
        int length = static_cast<int>(received);
        for (const nlmsghdr* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
             messageFits(message, length); message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                ok = false;
                done = true;
                break;
            }
            onMessage(message);
        }
    }
    close(fd);
    return ok;
}

// Interface aliases by index.
void readAliases(std::map<unsigned, std::string>* aliases) {
    netlinkDump(RTM_GETLINK, AF_UNSPEC, [aliases](const nlmsghdr* message) {
        if (message->nlmsg_type != RTM_NEWLINK) return;
        const ifinfomsg* link = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
        int length = static_cast<int>(IFLA_PAYLOAD(message));
        for (const rtattr* attribute = IFLA_RTA(link); RTA_OK(attribute, length);
             attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type != IFLA_IFALIAS) continue;
            const char* text = static_cast<const char*>(RTA_DATA(attribute));
            const size_t size = RTA_PAYLOAD(attribute);
            (*aliases)[static_cast<unsigned>(link->ifi_index)] =
                std::string(text, strnlen(text, size));
        }
    });
}

// Indexes of interfaces holding an IPv4 address with a lifetime: what a DHCP
// client gives the address it leased (addresses set by hand are permanent).
void readLeasedAddresses(std::set<unsigned>* leased) {
    netlinkDump(RTM_GETADDR, AF_INET, [leased](const nlmsghdr* message) {
        if (message->nlmsg_type != RTM_NEWADDR) return;
        const ifaddrmsg* address = static_cast<const ifaddrmsg*>(NLMSG_DATA(message));
        uint32_t flags = address->ifa_flags;
        int length = static_cast<int>(IFA_PAYLOAD(message));
        for (const rtattr* attribute = IFA_RTA(address); RTA_OK(attribute, length);
             attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == IFA_FLAGS && RTA_PAYLOAD(attribute) >= sizeof flags)
                std::memcpy(&flags, RTA_DATA(attribute), sizeof flags);
        }
        if (!(flags & IFA_F_PERMANENT)) leased->insert(address->ifa_index);
    });
}

// The first default route of each interface: destination and mask 0, up,
// through a gateway. The kernel prints the addresses as the hex of their
// 32 bits in memory order.
void readGateways(std::vector<Interface>* interfaces) {
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // the column titles
    while (std::getline(routes, line)) {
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

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool anyFileMatches(const std::string& pattern) {
    glob_t found{};
    const bool any = glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

// systemd-networkd keeps its lease under the interface index, which another
// network namespace may reuse, so its address has to be the interface's.
bool networkdLeaseFor(const Interface& interface) {
    std::ifstream lease("/run/systemd/netif/leases/" + std::to_string(interface.index));
    char text[INET_ADDRSTRLEN] = {};
    if (!lease || !interface.hasIpv4 || !inet_ntop(AF_INET, &interface.address, text, sizeof text))
        return false;
    std::string line;
    while (std::getline(lease, line))
        if (line == std::string("ADDRESS=") + text) return true;
    return false;
}

// A lease is shown by the kernel (an address with a lifetime) or by the
// lease file of a DHCP client: systemd-networkd, dhclient, dhcpcd or
// NetworkManager's own client. Interface names hold no '/' (the kernel
// refuses them), so they are safe inside these paths.
bool hasDhcpLease(const Interface& interface, const std::set<unsigned>& leased) {
    if (leased.count(interface.index)) return true;
    if (networkdLeaseFor(interface)) return true;
    const std::string& name = interface.name;
    if (fileExists("/var/lib/dhcp/dhclient." + name + ".leases")) return true;
    if (fileExists("/var/lib/dhcpcd/" + name + ".lease")) return true;
    if (fileExists("/var/lib/dhcpcd/dhcpcd-" + name + ".lease")) return true;
    return anyFileMatches("/var/lib/NetworkManager/*-" + name + ".lease");
}

Interface& findOrAdd(std::vector<Interface>* interfaces, const char* name) {
    for (Interface& interface : *interfaces)
        if (interface.name == name) return interface;
    interfaces->push_back(Interface{});
    interfaces->back().name = name;
    interfaces->back().index = if_nametoindex(name);
    return interfaces->back();
}

bool readInterfaces(std::vector<Interface>* interfaces) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name) continue;
        Interface& interface = findOrAdd(interfaces, entry->ifa_name);
        interface.loopback = interface.loopback || (entry->ifa_flags & IFF_LOOPBACK);
        if (!entry->ifa_addr) continue;
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            const sockaddr_ll* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            const size_t length = std::min<size_t>(link->sll_halen, kAdapterAddressSize);
            interface.hardwareAddress.assign(link->sll_addr, link->sll_addr + length);
            interface.hardwareType = link->sll_hatype;
            if (link->sll_ifindex > 0) interface.index = static_cast<unsigned>(link->sll_ifindex);
        } else if (entry->ifa_addr->sa_family == AF_INET && !interface.hasIpv4) {
            interface.hasIpv4 = true;
            interface.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            if (entry->ifa_netmask)
                interface.mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr;
        }
    }
    freeifaddrs(list);
    interfaces->erase(
        std::remove_if(interfaces->begin(), interfaces->end(),
                       [](const Interface& interface) {
                           return interface.loopback ||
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

    std::map<unsigned, std::string> aliases;
    std::set<unsigned> leased;
    readAliases(&aliases);
    readLeasedAddresses(&leased);
    readGateways(&interfaces);
    std::memset(block, 0, needed);
    for (size_t i = 0; i < interfaces.size(); ++i) {
        Interface& interface = interfaces[i];
        auto alias = aliases.find(interface.index);
        if (alias != aliases.end()) interface.alias = alias->second;
        interface.dhcp = hasDhcpLease(interface, leased);
        fillRecord(&block[i], interface);
        block[i].Next = i + 1 < interfaces.size() ? &block[i + 1] : nullptr;
    }
    return kAdaptersOk;
}

}  // namespace uvx::posix
