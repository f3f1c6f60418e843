// The codes' causes on Windows: ICMP.DLL, the Windows Firewall through COM,
// ipconfig.exe through the command interpreter, IP Helper's adapter list.
#include <string>

#include "explain.h"

namespace qvrxdiag::explain {

// One source for both Windows builds: the build names itself.
const char kTarget[] = QVRXDIAG_WINDOWS_BUILD;
// Only text: the finding for a failed adapter dump puts it before the dump's meaning, as in
// "ipconfig /all: qvrxtemp.dat could not be made: nothing ran".
const char kConfigurationCommand[] = "ipconfig /all";

// Words only the failures that come before a request is sent. Any other code gives an empty
// string, so a caller must be ready for one.
std::string pingMeaning(int32_t code) {
    switch (code) {
        case 2:
            return "the echo library ICMP.DLL could not be loaded";
        case 4:
            return "ICMP.DLL lacks IcmpCreateFile, IcmpCloseHandle or IcmpSendEcho";
        case 5:
            return "IcmpCreateFile opened no echo handle";
    }
    return "";
}

// The last return takes every code but 2 and 4 for a missing handle, so call this only when no
// echo could be sent. The findings do so for three ping results.
Cause echoUnavailable(int32_t code) {
    if (code == 2)
        return {"the system's echo library ICMP.DLL is missing or does not load",
                "ICMP.DLL belongs in the system directory; sfc /scannow repairs system files"};
    if (code == 4)
        return {"the ICMP.DLL that was loaded is not the system's (an entry point is missing)",
                "remove the other ICMP.DLL from the program's directory or from PATH"};
    // An empty action means there is no advice to give.
    return {"IcmpCreateFile failed: the system gave no echo handle", ""};
}

// Loopback rules out a host that is down and a bad route, which leaves the firewall. The findings
// may append " (the firewall is on)" to the cause, so it must end without a full stop.
Cause noEchoReply(bool loopback) {
    if (loopback)
        return {
            "echo requests to the loopback address never leave the machine: a firewall "
            "rule drops them or their replies",
            "admit ICMP echo requests (ICMPv4 type 8) in the firewall's inbound rules"};
    return {"the host is down or does not answer echo requests, or a firewall drops them",
            "try the host's address, or another host with --ping HOST"};
}

Cause echoRejected(const std::string& host, bool loopback) {
    if (loopback)
        return {
            "echo requests to the loopback address never leave the machine: a firewall rule "
            "rejects them (an ICMP error came back) or stops them on their way out",
            "admit ICMP echo requests (ICMPv4 type 8) in the firewall's rules"};
    return {"no route leads to " + host +
                ", or a router or a firewall answered the request with an ICMP error "
                "(unreachable, time exceeded)",
            "route print shows the routes; tracert -d " + host + " where the request ends"};
}

// Both files are made in the log's directory, so one full drive stops both and one --log-dir moves
// both.
Cause logDiskFull() {
    return {
        "the drive of the log directory is full: the log KelvoranLog.txt and the "
        "adapter dump's qvrxtemp.dat get no byte written",
        "free space on it (Disk Cleanup, or dir shows how much is left), or name a "
        "directory on another drive with --log-dir DIR"};
}

// The key and the value name must stay the same as those recordedLogDirectory reads in target.cpp,
// or the advice would send the user to another place than the one checked.
Cause logDirectoryNotRecorded() {
    return {
        "the library records the log's directory in the registry value "
        "HKEY_CURRENT_USER\\SOFTWARE\\Tovrine\\Log\\LogFileName and goes on without it "
        "when the key cannot be created or written; after a close, a later QVRXInitLog will "
        "not find this log",
        "let this user create and write that key (regedit, its permissions), or remove a "
        "policy that makes HKEY_CURRENT_USER read-only"};
}

// The advice has the user look first, because what stands at that name may be an earlier log worth
// keeping.
Cause logFileRefused() {
    return {
        "the library writes its log only into a disk file of that name with one link; a "
        "link (a reparse point), a hard link, a directory or a device there is left as it "
        "is, and no log is written",
        "remove or rename it unless it is a log of yours (a link may be planted to have the "
        "log written elsewhere), or name another directory with --log-dir"};
}

Cause socketsNotStarted() {
    return {"WSAStartup failed: the sockets library (WS2_32.dll) did not start",
            "restart the machine; netsh winsock reset repairs the sockets catalogue"};
}

// The short form for what was seen; dumpFailed gives cause and action for the same codes, so a new
// status belongs in both. Ask only about a dump that failed: 0 would come out as "ended with
// status 0: nothing copied".
std::string dumpMeaning(int32_t status) {
    if (status == -1) return "no command interpreter started, or no system directory";
    if (status == 1) return "qvrxtemp.dat could not be made: nothing ran";
    // 9009 is what cmd.exe reports for a command it cannot find, hence a case apart from
    // ipconfig.exe's own exit status.
    if (status == 9009) return "ipconfig.exe was not found: nothing copied";
    return "the command interpreter or ipconfig.exe ended with status " + std::to_string(status) +
           ": nothing copied";
}

// Tells apart the same statuses as dumpMeaning: 1 for the temporary file, -1 for the interpreter,
// 9009 for ipconfig.exe. Any other is quoted by number.
Cause dumpFailed(int32_t status) {
    if (status == 1)
        return {
            "the adapter dump's temporary file qvrxtemp.dat could not be made in the log "
            "directory (a link or a directory of that name, or no right to create files there)",
            "remove what is in the way, or name another directory with --log-dir DIR"};
    if (status == -1)
        return {
            "the command interpreter (cmd.exe) could not be started, or the system "
            "directory could not be had",
            "check that ComSpec names cmd.exe"};
    if (status == 9009)
        return {"ipconfig.exe is not in the system directory", "sfc /scannow repairs system files"};
    // No action here: the status alone points to no remedy, and the output shown with the step is
    // the better lead.
    return {"the command interpreter could not run \"ipconfig.exe /all > qvrxtemp.dat\" (status " +
                std::to_string(status) + "); what it printed is shown with the step",
            ""};
}

// No dump status counts as an interruption on Windows, whatever its value. Ctrl-C is counted by
// the control handler in target.cpp instead.
bool dumpInterrupted(int32_t) { return false; }

// Takes the HRESULT unsigned, since the cases have the top bit set: 0x80070005 held in an int32_t
// would be -2147024891. The findings pass 0 when no code is known, which ends at the general
// answer below.
Cause firewallUnreadable(uint32_t code) {
    switch (code) {
        case 0x80070005:
            return {
                "access to the Windows Firewall's settings was denied (code 0x80070005, "
                "E_ACCESSDENIED)",
                "run qvrxdiag as an administrator"};
        case 0x80040154:
            return {
                "the Windows Firewall's COM class is not registered (code 0x80040154): the "
                "firewall component is missing",
                ""};
        // The 0x8007 prefix wraps a Win32 error: the low word 0x06D9 is 1753, no endpoint
        // registered, which is how a stopped service shows itself to a caller.
        case 0x800706D9:
            return {"the Windows Firewall service is not running (code 0x800706d9)",
                    "start the service Windows Defender Firewall (services.msc)"};
    }
    // Reached by 0 and by codes without a case; the code is not put into the text.
    return {"the Windows Firewall could not be asked", ""};
}

// A notice and not a failure: its finding names no step, so it accounts for no failed one.
Cause firewallOn() {
    return {"the Windows Firewall is enabled in the current profile",
            "make sure its rules admit what your application needs (its UDP ports, ICMP "
            "echo): wf.msc, or netsh advfirewall firewall show rule name=all"};
}

// An empty list and a failed call look alike to the caller, so the cause names both and points to
// the log entry that tells them apart.
Cause noAdapter() {
    return {
        "GetAdaptersInfo listed no adapter (it never lists loopback), or failed; the log "
        "holds \"Call to GetAdaptersInfo failed.\"",
        "enable or connect a network adapter (ncpa.cpl); ipconfig /all lists them"};
}

Cause noIpv4Address() {
    return {"the adapter is not configured, or got no address from DHCP",
            "ipconfig /renew, or set an address in the adapter's IPv4 settings"};
}

// Can appear together with noIpv4Address, as a machine without an address usually lacks a gateway
// too.
Cause noDefaultGateway() {
    return {"there is no default gateway: only directly connected networks can be reached",
            "ipconfig /renew, or set a default gateway in the adapter's IPv4 settings"};
}

// The port is the one the probe tried, whether given with --port or picked for the step.
Cause portInUse(int32_t port) {
    return {"another socket holds UDP port " + std::to_string(port),
            "netstat -ano -p udp shows which process (PID) holds it; or name another port "
            "with --port"};
}

// Loopback traffic crosses no network, so the firewall is the one suspect named. As in
// noEchoReply, the findings may add to the end of the cause.
Cause loopbackDatagramsLost() {
    return {"a firewall rule drops UDP on loopback",
            "check the firewall's rules for the ports in question"};
}

// Silence does not show which of the three causes holds, so the advice starts with what can be
// checked from here and ends at the peer.
Cause peerUnreachable(const std::string& address) {
    return {"no route to " + address +
                ", the machine is down, or a firewall on the way or on it "
                "drops everything from this machine",
            "check the address and `route print`; on the peer, `netsh advfirewall show "
            "allprofiles` shows the firewall's state"};
}

Cause peerInboundBlocked(int32_t port) {
    // One string serves the text, the rule's name and localport, so the printed command always
    // opens the port the run waited on: 40000 gives "localport=40000".
    const std::string udp = std::to_string(port);
    return {
        "this machine's firewall (or a NAT before it) lets in only the replies to its own "
        "datagrams: a datagram to a port on which a program waits with QVRXReceiveMessage "
        "does not come in",
        "open that UDP port inbound (this run waited on " + udp +
            "): `netsh advfirewall firewall add rule name=\"ulmavexa UDP " + udp +
            "\" dir=in action=allow protocol=UDP localport=" + udp + "`"};
}

Cause peerNoUdp(uint16_t peerPort, bool nothingListens) {
    const std::string udp = std::to_string(peerPort);
    if (nothingListens)
        return {"nothing listens: the peer machine answered that no program has UDP port " + udp +
                    " open",
                "start `qvrxdiag peer --listen 0.0.0.0:" + udp + "` there"};
    // Without that answer a dropped datagram and a missing listener look the same, so the advice
    // covers both.
    return {
        "UDP is dropped on the way or at the peer, or nothing listens there, while the "
        "machine itself is reachable",
        "on the peer, check that `qvrxdiag peer` runs and let UDP port " + udp +
            " in: `netsh advfirewall firewall add rule name=\"qvrxdiag peer\" dir=in "
            "action=allow protocol=UDP localport=" +
            udp + "`; check the firewalls on the way"};
}

// Holds only once UDP was seen to work both ways, which the caller must have established. In the
// rule, icmpv4:8,any means type 8, the echo request, with any code.
Cause peerEchoBlocked(const std::string& address) {
    return {
        "UDP works both ways, but ICMP echo requests or their replies are dropped, at the "
        "peer or on the way",
        "on " + address +
            ", let echo requests in: `netsh advfirewall firewall add rule name=\"ICMPv4 echo\" "
            "dir=in action=allow protocol=icmpv4:8,any`; programs that ping the peer need it"};
}

}  // namespace qvrxdiag::explain
