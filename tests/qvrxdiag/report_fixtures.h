// The reports the tests of the verdicts, the text and the JSON start from:
// runs made by hand, without the library.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "explain.h"
#include "report.h"
#include "steps.h"

namespace reportfixtures {

using qvrxdiag::Adapter;
using qvrxdiag::Finding;
using qvrxdiag::Report;
using qvrxdiag::StepReport;
using qvrxdiag::StepStatus;

// Compared as std::string, so by characters and not by pointer. Expected texts that name a
// system's own command can depend on it.
inline const bool kNative = std::string(qvrxdiag::explain::kTarget) == "native";

// An unknown name throws, so a misspelt step stops the test at once.
inline qvrxdiag::StepId idOf(const std::string& name) {
    const auto id = qvrxdiag::stepNamed(name);
    if (!id) throw std::logic_error("no step " + name);
    return *id;
}

// Label and meaning are merely derived from the name; a test of the exact text sets its own, as
// smallRun does.
inline StepReport step(const char* name, int32_t result, StepStatus status) {
    StepReport report;
    report.id = idOf(name);
    report.label = name;
    report.result = result;
    report.status = status;
    report.meaning = std::string(name) + " meaning";
    return report;
}

// Fills the fields that each kind of record has: address and description for the restart call,
// name and address number for a stepping call. With restart false the address argument is ignored.
inline Adapter adapter(bool restart, const char* address, const char* gateway) {
    Adapter a;
    a.restart = restart;
    if (restart) {
        a.ipv4Address = address;
        a.description = "first";
    } else {
        a.name = "uvx0";
        // This is 0x33221102, whose bytes from the lowest up are 02-11-22-33.
        a.addressNumber = 857870594;
    }
    a.gateway = gateway;
    return a;
}

// A run of every step, all ok, on a machine with one adapter that has an
// address and a gateway.
inline Report cleanRun() {
    Report report;
    report.toolVersion = "1.2.0";
    report.target = qvrxdiag::explain::kTarget;
    report.library = {"ulmavexa.dll", "/lib/ulmavexa.dll", "/lib/ulmavexa.dll", "1.2.0.0",
                      "file version resource"};
    report.settings.logDirectory = "/tmp/run";
    report.settings.pingHost = "127.0.0.1";
    const StepStatus ok = StepStatus::ok;
    // The order matters, because the adapter walk, the firewall and the port probe are reached
    // below by their indexes 6, 7 and 8.
    report.steps = {step("set-log-level", 0, ok),    step("init-log", 0, ok),
                    step("write-log-start", 0, ok),  step("write-log-library", 0, ok),
                    step("seek-log-to-end", 0, ok),  step("dump-adapter-info", 0, ok),
                    step("adapter-walk", 0, ok),     step("firewall-state", 0, ok),
                    step("port-probe", 1, ok),       step("send-message", 17, ok),
                    step("receive-message", 17, ok), step("ping", 0, ok),
                    step("write-log-end", 0, ok),    step("close-log", 0, ok)};
    StepReport& walk = report.steps[6];
    walk.adapterWalk = true;
    walk.adapters = {adapter(true, "10.200.0.5", "10.200.0.1")};
    report.steps[7].firewallEnabled = false;
    report.steps[8].port = 40000;
    return report;
}

// Returns a reference into the report, so a test can change a step in place. It no longer holds
// once the steps are replaced or the vector grows.
inline StepReport& stepOf(Report& report, const std::string& name) {
    for (StepReport& s : report.steps)
        if (s.id == idOf(name)) return s;
    throw std::logic_error("no step " + name);
}

inline std::vector<std::string> ids(const std::vector<Finding>& found) {
    std::vector<std::string> out;
    for (const Finding& f : found) out.emplace_back(qvrxdiag::findingName(f.code));
    return out;
}

inline std::vector<std::string> names(const std::vector<qvrxdiag::StepId>& steps) {
    std::vector<std::string> out;
    for (const qvrxdiag::StepId id : steps) out.emplace_back(qvrxdiag::stepName(id));
    return out;
}

inline Report smallRun() {
    Report report;
    report.toolVersion = "1.2.0";
    report.target = "native";
    report.library = {"libulmavexa.so", "/opt/lib/libulmavexa.so.1",
                      "/opt/lib/libulmavexa.so.1.2.0", "1.2.0", "file name"};
    report.settings.logDirectory = "/tmp/run";
    report.settings.pingHost = "127.0.0.1";
    report.settings.left = {qvrxdiag::StepId::closeLog};
    StepReport walk = step("adapter-walk", 0, StepStatus::ok);
    walk.label = "walk the adapters";
    walk.meaning = "2 adapters";
    walk.adapterWalk = true;
    // Neither adapter has an address or a gateway and the echo below fails, so this run has
    // something to find. The fields must be set before walk is copied into report.steps, since
    // later changes to walk would not reach the report.
    walk.adapters = {adapter(true, "0.0.0.0", "0.0.0.0"), adapter(false, "", "0.0.0.0")};
    walk.adapters[0].description = "uvx1";
    walk.adapters[1].dhcp = 1;
    StepReport ping = step("ping", 7, StepStatus::failed);
    ping.label = "echo 127.0.0.1";
    ping.bound = "up to 5 s";
    ping.meaning = "no echo reply within 5 s";
    report.steps = {walk, ping};
    return report;
}

}  // namespace reportfixtures
