// The codes' causes on Linux, where the library stands in for the Windows
// services: ICMP sockets for ICMP.DLL, the packet filter for the firewall,
// `ip` for ipconfig.exe, the process's network namespace for IP Helper.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <fstream>
#include <string>

#include "explain.h"

namespace qvrxdiag::explain {

const char kTarget[] = "native";
// dumpFailed() spells this command out again in its text, so the two change together.
const char kConfigurationCommand[] = "ip address show";

namespace {

// Gives the two limits as text with one space between, such as "1 0", whose lower limit above the
// upper admits no group. An unreadable file gives an empty string, and echoUnavailable() then
// leaves the current range out.
std::string pingGroupRange() {
    std::ifstream file("/proc/sys/net/ipv4/ping_group_range");
    std::string low;
    std::string high;
    if (!(file >> low >> high)) return "";
    return low + " " + high;
}

// The path goes into a setcap command, which needs the file itself and not a name looked up in
// PATH; the bare name is the fallback when the link cannot be read.
std::string programPath() {
    char path[PATH_MAX] = {};
    // readlink() writes no terminating zero and cuts a longer path without an error, so the
    // returned length bounds the string.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : "qvrxdiag";
}

}  // namespace

// Codes not listed give an empty string, unlike in echoUnavailable(), where whatever is neither 2
// nor 5 ends in the entry-point text.
std::string pingMeaning(int32_t code) {
    switch (code) {
        case 2:
            return "this process may open no ICMP socket (the echo library does not load)";
        case 4:
            return "the echo library lacks an entry point";
        case 5:
            return "no ICMP socket could be opened for the echo";
    }
    return "";
}

Cause echoUnavailable(int32_t code) {
    if (code == 2) {
        const std::string range = pingGroupRange();
        return {
            "neither kind of ICMP socket may be opened: a datagram ICMP socket needs the "
            "process's group (" +
                std::to_string(getgid()) + ") within net.ipv4.ping_group_range" +
                (range.empty() ? "" : " (now \"" + range + "\")") + ", a raw one needs CAP_NET_RAW",
            "allow datagram ICMP sockets for the group, as root: sysctl -w "
            "net.ipv4.ping_group_range=\"0 2147483647\" (a file in /etc/sysctl.d keeps it); "
            "or give the program CAP_NET_RAW: setcap cap_net_raw+ep " +
                programPath() + "; or run qvrxdiag as root"};
    }
    // The empty action means that there is no command to offer, here as in the other causes below
    // that leave it empty.
    if (code == 5)
        return {
            "an ICMP socket could be opened a moment before but not for the echo (too "
            "many open files?)",
            ""};
    return {"the library's built-in echo library lacks an entry point: a fault of the library", ""};
}

// Loopback packets stay inside the machine, so a host that is down is no possible cause there and
// the text turns to the packet filter.
Cause noEchoReply(bool loopback) {
    if (loopback)
        return {
            "echo requests to the loopback address never leave the machine: a packet "
            "filter rule drops or rejects them or their replies",
            "nft list ruleset shows the rules; admit ICMP echo on the loopback interface"};
    return {"the host is down or does not answer echo requests, or a filter drops them",
            "try the host's address, or another host with --ping HOST"};
}

// Unlike noEchoReply(), this is for a request that got an error back or could not leave, so the
// advice for another machine looks at the route first. The host's name goes unused for loopback.
Cause echoRejected(const std::string& host, bool loopback) {
    if (loopback)
        return {
            "echo requests to the loopback address never leave the machine: a packet filter rule "
            "rejects them (an ICMP error came back) or stops them on their way out",
            "nft list ruleset shows the rules; admit ICMP echo on the loopback interface"};
    return {"no route leads to " + host +
                ", or a router or a packet filter answered the request with an ICMP error "
                "(unreachable, time exceeded)",
            "ip route get " + host + " shows the route; nft list ruleset the filter's rules"};
}

Cause logDiskFull() {
    return {
        "the file system of the log directory is full: the log KelvoranLog.txt and the "
        "adapter dump's qvrxtemp.dat get no byte written",
        "free space on it (df shows how much is left), or name a directory on another "
        "with --log-dir DIR"};
}

Cause logDirectoryNotRecorded() {
    return {
        "the library records the log's directory in a file under $XDG_CONFIG_HOME (or "
        "~/.config)/ulmavexa/registry and goes on without it when it cannot be written; "
        "after a close, a later QVRXInitLog will not find this log",
        "let this user create and write that directory, or point XDG_CONFIG_HOME at one "
        "this user may write to"};
}

Cause logFileRefused() {
    return {
        "the library writes its log only into a regular file of that name with one link, "
        "owned by the user it runs as; a symbolic link, a hard link, a directory, a FIFO, "
        "a socket, a device or another user's file there is left as it is, and no log is "
        "written",
        "remove or rename it unless it is a log of yours (a link may be planted to have the "
        "log written elsewhere), or name another directory with --log-dir"};
}

Cause socketsNotStarted() {
    return {
        "the sockets library did not start; on Linux there is nothing to start, so the "
        "library answered wrongly",
        ""};
}

// Expects the status of a dump that failed: 0 would reach the last line and read as a failure. The
// numbers follow the shell's conventions, 127 for a command not found, 126 for one that cannot be
// run and 128 plus the signal for one that was killed.
std::string dumpMeaning(int32_t status) {
    if (status == -1) return "no shell could be started";
    if (status == 1) return "qvrxtemp.dat could not be made: nothing ran";
    if (status == 127) return "ip was not found: nothing copied";
    if (status == 126) return "ip could not be run: nothing copied";
    // Covers signals 1 to 64, that is 129 to 192: status 137 reads as signal 9, while 193 and
    // above fall through to the general line.
    if (status > 128 && status < 128 + 65)
        return "the command was ended by signal " + std::to_string(status - 128) +
               ": nothing copied";
    return "the shell or ip ended with status " + std::to_string(status) + ": nothing copied";
}

// Sorts the statuses as dumpMeaning() does, except that 126 has no case of its own and ends in the
// last text, which carries the number. A new status needs a case in both.
Cause dumpFailed(int32_t status) {
    if (status == -1) return {"/bin/sh could not be started", ""};
    if (status == 1)
        return {
            "the adapter dump's temporary file qvrxtemp.dat could not be made in the log "
            "directory (a link or a directory of that name, or no right to create files there)",
            "remove what is in the way, or name another directory with --log-dir DIR"};
    if (status == 127)
        return {"no executable ip in /usr/sbin, /sbin, /usr/bin or /bin",
                "install Debian's iproute2 (apt-get install iproute2)"};
    if (status > 128 && status < 128 + 65)
        return {"ip or the shell was ended by signal " + std::to_string(status - 128), ""};
    return {"the shell could not run \"ip address show > qvrxtemp.dat\" (status " +
                std::to_string(status) + "); what it printed is shown with the step",
            ""};
}

// With SIGINT as 2 this is status 130, the shell's way of saying that an interrupt such as Ctrl+C
// ended the command; dumpFailed() would describe the same status as a plain signal.
bool dumpInterrupted(int32_t status) { return status == 128 + SIGINT; }

// An unlisted code gets a general sentence without the number or an action, so a new code needs a
// case here to be told apart.
Cause firewallUnreadable(uint32_t code) {
    switch (code) {
        case 0x80070005:
            return {
                "reading the packet filter's ruleset needs CAP_NET_ADMIN, which this "
                "process lacks (code 0x80070005, access denied)",
                "run qvrxdiag as root (sudo), or give it CAP_NET_ADMIN"};
        case 0x80040154:
            return {"libnftables.so.1, or one of its calls, is missing (code 0x80040154)",
                    "install Debian's libnftables1 (apt-get install libnftables1)"};
        case 0x80004005:
            return {"reading the packet filter's ruleset failed (code 0x80004005)",
                    "nft list ruleset, as root, shows what the packet filter answers"};
    }
    return {"the packet filter could not be read", ""};
}

Cause firewallOn() {
    return {
        "a base chain of the packet filter on the input hook has the policy drop, or a "
        "rule that drops or rejects",
        "nft list ruleset shows the rules; make sure they admit what your application "
        "needs (its UDP ports, ICMP echo)"};
}

Cause noAdapter() {
    return {
        "no network interface of this network namespace but loopback has an IPv4 or a "
        "hardware address (loopback is never listed), or the interfaces could not be "
        "read; the log holds \"Call to GetAdaptersInfo failed.\"",
        "bring a network interface up and configure it (ip link, ip address)"};
}

Cause noIpv4Address() {
    return {"the adapter is not configured, or its DHCP client holds no lease",
            "give it an address (ip address add ADDRESS/PREFIX dev NAME) or start its DHCP "
            "client"};
}

Cause noDefaultGateway() {
    return {"there is no default route: only directly connected networks can be reached",
            "add one (ip route add default via GATEWAY) or let the DHCP client set it"};
}

// Port 5000 gives ss -uanp 'sport = :5000'. Without root, ss may not name the process behind
// another user's socket.
Cause portInUse(int32_t port) {
    const std::string number = std::to_string(port);
    return {"another socket holds UDP port " + number,
            "ss -uanp 'sport = :" + number +
                "' shows which process holds it; or name another port with --port"};
}

// No cable or router lies between the two ends on loopback, which leaves the filter as the cause
// named.
Cause loopbackDatagramsLost() {
    return {"a packet filter rule drops UDP on the loopback interface",
            "nft list ruleset shows the rules"};
}

// The address comes without its port, since ip route get takes an address alone.
Cause peerUnreachable(const std::string& address) {
    return {"no route to " + address +
                ", the machine is down, or a firewall on the way or on it "
                "drops everything from this machine",
            "check the address and `ip route get " + address +
                "`; on the peer, `nft list ruleset` shows what it drops"};
}

// The port is one on this machine, where the library waited, not the peer's. A stateful filter
// knows the replies as part of a flow opened from here; the answer goes to a port that sent
// nothing, so it counts as new and needs a rule of its own.
Cause peerInboundBlocked(int32_t port) {
    const std::string udp = std::to_string(port);
    return {
        "this machine's firewall (or a NAT before it) lets in only the replies to its own "
        "datagrams: a datagram to a port on which a program waits with QVRXReceiveMessage "
        "does not come in",
        "open that UDP port inbound (this run waited on " + udp +
            "): `nft add rule inet filter input udp dport " + udp +
            " accept`, or with ufw `ufw allow " + udp + "/udp`"};
}

// addPathFinding() sets nothingListens when a port unreachable came back, which pins the cause to
// the peer's port. Without it, silence cannot tell a dropped datagram from a missing listener, so
// the text names both.
Cause peerNoUdp(uint16_t peerPort, bool nothingListens) {
    const std::string udp = std::to_string(peerPort);
    if (nothingListens)
        return {"nothing listens: the peer machine answered that no program has UDP port " + udp +
                    " open",
                "start `qvrxdiag peer --listen 0.0.0.0:" + udp +
                    "` there (or `systemctl start qvrxdiag-peer`)"};
    return {
        "UDP is dropped on the way or at the peer, or nothing listens there, while the "
        "machine itself is reachable",
        "on the peer, check that `qvrxdiag peer` runs and let UDP port " + udp +
            " in: `nft add rule inet filter input udp dport " + udp + " accept`, or `ufw allow " +
            udp + "/udp`; check the firewalls on the way"};
}

// Used once some UDP has come back from the peer, so a missing route or a dead machine is ruled
// out and the filtering of ICMP is left.
Cause peerEchoBlocked(const std::string& address) {
    return {
        "UDP works both ways, but ICMP echo requests or their replies are dropped, at the "
        "peer or on the way",
        "on " + address +
            ", let echo requests in: `nft add rule inet filter input icmp type echo-request "
            "accept`, or in ufw's /etc/ufw/before.rules; programs that ping the peer need it"};
}

}  // namespace qvrxdiag::explain
