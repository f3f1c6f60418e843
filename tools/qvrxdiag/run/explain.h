// What the library's result codes and the platform's codes mean on this
// target, and what a person can do about them: one file per target
// (posix/explain.cpp, win32/explain.cpp), and explain.cpp for what is the
// same on both. The codes are the same on both; their causes are the
// platform's.
#pragma once

#include <cstdint>
#include <string>

namespace qvrxdiag::explain {

struct Cause {
    std::string cause;
    std::string action;  // empty where nothing is known to do
};

extern const char kTarget[];                // "native", "win32", "win64"
extern const char kConfigurationCommand[];  // what QVRXDumpAdapterInfo runs

// The meaning of QVRXPing's code 2, 4 and 5 here (the others mean the
// same everywhere).
std::string pingMeaning(int32_t code);
// Codes 2, 4 and 5: the echo could not be sent at all.
Cause echoUnavailable(int32_t code);
// Code 7 from `host` after the whole wait; the loopback address never
// leaves the machine.
Cause noEchoReply(bool loopback);
// Code 7 from `host` well before the wait ended: an error came back, or the
// request could not be sent.
Cause echoRejected(const std::string& host, bool loopback);
Cause socketsNotStarted();

// QVRXDumpAdapterInfo's status other than 0: its meaning and cause.
std::string dumpMeaning(int32_t status);
Cause dumpFailed(int32_t status);
// True when the status says the command was ended by Ctrl-C, which then
// reached the command rather than qvrxdiag.
bool dumpInterrupted(int32_t status);

// The code the firewall query printed when it failed.
Cause firewallUnreadable(uint32_t code);
Cause firewallOn();

// The same on every target (explain.cpp): no file may be made in the log
// directory; the echo's host name did not resolve.
Cause logDirectoryNotWritable();
Cause hostUnresolved();

// The log was created, its directory not recorded.
Cause logDirectoryNotRecorded();
// The log directory's device is full.
Cause logDiskFull();
Cause logFileRefused();
Cause noAdapter();
Cause noIpv4Address();
Cause noDefaultGateway();
Cause portInUse(int32_t port);
// Datagrams on loopback that did not arrive.
Cause loopbackDatagramsLost();

// The path to a peer "ADDR:PORT" (`port` the one the library waited on;
// `peerPort` the responder's): the platform's commands that open it.
Cause peerUnreachable(const std::string& address);
Cause peerInboundBlocked(int32_t port);
Cause peerNoUdp(uint16_t peerPort, bool nothingListens);
Cause peerEchoBlocked(const std::string& address);

}  // namespace qvrxdiag::explain
