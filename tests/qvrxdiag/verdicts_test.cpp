// The verdicts: each machine condition one finding with its cause, the
// library check export by export, the exit status.
#include "report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explain.h"
#include "report_fixtures.h"
#include "steps.h"

namespace {

using namespace reportfixtures;  // NOLINT(google-build-using-namespace)

// --- the verdicts ---------------------------------------------------------------------------

TEST(QvrxdiagVerdicts, EachMachineConditionIsOneFindingWithItsCause) {
    // Each case starts from a fresh clean run and applies one captureless lambda, so the cases
    // don't depend on each other. The findings are listed in the order the tool must return them,
    // while the explained steps and the text are checked for the first finding alone. A null cause
    // is allowed only beside an empty findings list, because the loop leaves before it reads the
    // cause.
    const struct {
        const char* what;
        void (*change)(Report&);
        std::vector<std::string> findings;
        std::vector<std::string> explained;  // the steps the first finding explains
        const char* cause;                   // a part of the first finding's cause or action
    } cases[] = {
        {"clean", [](Report&) {}, {}, {}, nullptr},
        {"no adapter",
         [](Report& r) {
             StepReport& walk = stepOf(r, "adapter-walk");
             walk.result = -1;
             walk.status = StepStatus::failed;
             walk.adapters.clear();
         },
         {"no-adapter"},
         {"adapter-walk"},
         "loopback"},
        {"the first adapter without address, nowhere a gateway",
         [](Report& r) {
             stepOf(r, "adapter-walk").adapters = {adapter(true, "0.0.0.0", "0.0.0.0"),
                                                   adapter(false, "", "0.0.0.0")};
         },
         {"no-ipv4-address", "no-default-gateway"},
         {"adapter-walk"},
         kNative ? "ip address add" : "ipconfig /renew"},
        {"the first adapter without address, a gateway on the second",
         [](Report& r) {
             // Only the second gateway differs from the case above, yet both findings must go: a
             // gateway on a later adapter also silences the missing address on the first.
             stepOf(r, "adapter-walk").adapters = {adapter(true, "0.0.0.0", "0.0.0.0"),
                                                   adapter(false, "", "10.200.0.254")};
         },
         {},
         {},
         nullptr},
        {"an address, no gateway",
         [](Report& r) {
             stepOf(r, "adapter-walk").adapters = {adapter(true, "10.200.0.5", "0.0.0.0")};
         },
         {"no-default-gateway"},
         {"adapter-walk"},
         "default"},
        {"the firewall on",
         [](Report& r) { stepOf(r, "firewall-state").firewallEnabled = true; },
         {"firewall-on"},
         {},
         kNative ? "nft list ruleset" : "wf.msc"},
        {"the firewall denied",
         [](Report& r) {
             // The enabled flag is emptied, not set to false, so that a state that could not be
             // read stays distinct from a firewall that is off. 0x80070005 is the Windows code for
             // access denied, which fits the advice on privileges expected below.
             StepReport& firewall = stepOf(r, "firewall-state");
             firewall.result = -1;
             firewall.status = StepStatus::failed;
             firewall.firewallEnabled.reset();
             firewall.platformCode = 0x80070005;
             firewall.printed = "CoCreateInstance failed: 0x80070005\n";
         },
         {"firewall-unreadable"},
         {"firewall-state"},
         kNative ? "CAP_NET_ADMIN" : "administrator"},
        {"no ICMP socket / no ICMP.DLL",
         [](Report& r) {
             // The ping result selects the finding: 2 gives echo-blocked here, 3 and 7 give other
             // findings in the cases below.
             StepReport& ping = stepOf(r, "ping");
             ping.result = 2;
             ping.status = StepStatus::failed;
         },
         {"echo-blocked"},
         {"ping"},
         kNative ? "net.ipv4.ping_group_range" : "ICMP.DLL"},
        {"no echo reply",
         [](Report& r) {
             StepReport& ping = stepOf(r, "ping");
             ping.result = 7;
             ping.status = StepStatus::failed;
         },
         {"no-echo-reply"},
         {"ping"},
         "loopback"},
        {"an echo rejected at once",
         [](Report& r) {
             StepReport& ping = stepOf(r, "ping");
             ping.result = 7;
             ping.status = StepStatus::failed;
             // Result and status are the same as for no echo reply; this flag alone turns the
             // finding into echo-rejected.
             ping.echoRejected = true;
         },
         {"echo-rejected"},
         {"ping"},
         "rejects them"},
        {"the log's directory not recorded",
         [](Report& r) { stepOf(r, "init-log").recordProblem = "the record names /elsewhere"; },
         {"log-directory-not-recorded"},
         {"init-log"},
         "QVRXInitLog will not find this log"},
        {"a name that does not resolve",
         [](Report& r) {
             r.settings.pingHost = "nowhere.invalid";
             StepReport& ping = stepOf(r, "ping");
             ping.result = 3;
             ping.status = StepStatus::failed;
         },
         {"host-unresolved"},
         {"ping"},
         "--ping"},
        {"--port taken: the datagram steps fail on it",
         [](Report& r) {
             // The port given here must reappear in the native command expected below. Both
             // datagram steps fail as in the next case, but the probe's 0 puts them under
             // port-in-use, with the probe listed first, and no separate datagrams-lost finding
             // may follow.
             r.settings.port = 40000;
             stepOf(r, "port-probe").result = 0;
             StepReport& send = stepOf(r, "send-message");
             send.called = false;
             send.status = StepStatus::failed;
             StepReport& receive = stepOf(r, "receive-message");
             receive.result = -1;
             receive.status = StepStatus::failed;
         },
         {"port-in-use"},
         {"port-probe", "send-message", "receive-message"},
         kNative ? "ss -uanp 'sport = :40000'" : "netstat -ano -p udp"},
        {"datagrams lost on loopback",
         [](Report& r) {
             stepOf(r, "send-message").status = StepStatus::failed;
             StepReport& receive = stepOf(r, "receive-message");
             receive.result = -1;
             receive.status = StepStatus::failed;
         },
         {"datagrams-lost"},
         {"send-message", "receive-message"},
         "loopback"},
        {"the log directory not writable: one finding for every step it fails",
         [](Report& r) {
             // This text is what ties the six failures together. Without it a failing init-log is
             // a step-failed finding with no known cause, as the last case shows.
             r.settings.logDirectoryProblem = "Permission denied";
             for (const char* name : {"init-log", "write-log-start", "write-log-library",
                                      "seek-log-to-end", "dump-adapter-info", "write-log-end"}) {
                 stepOf(r, name).result = 1;
                 stepOf(r, name).status = StepStatus::failed;
             }
         },
         {"log-directory-not-writable"},
         {"init-log", "write-log-start", "write-log-library", "seek-log-to-end",
          "dump-adapter-info", "write-log-end"},
         "--log-dir"},
        {"the dump's tool missing",
         [](Report& r) {
             StepReport& dump = stepOf(r, "dump-adapter-info");
             // These are the codes a shell returns for a command it cannot find: 127 from a POSIX
             // shell, 9009 from cmd.exe.
             dump.result = kNative ? 127 : 9009;
             dump.status = StepStatus::failed;
         },
         {"adapter-dump-failed"},
         {"dump-adapter-info"},
         kNative ? "iproute2" : "ipconfig.exe"},
        {"a failure the tool cannot explain",
         [](Report& r) {
             // The same result and status as in the log directory case, but with no directory
             // problem in the settings, so the fallback finding must appear and admit that the
             // cause is not known.
             stepOf(r, "init-log").result = 1;
             stepOf(r, "init-log").status = StepStatus::failed;
         },
         {"step-failed"},
         {"init-log"},
         "not known"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Report report = cleanRun();
        c.change(report);
        const std::vector<Finding> found = qvrxdiag::findings(report);
        // Whole lists are compared, so an extra, missing, repeated or reordered finding fails the
        // case.
        EXPECT_EQ(ids(found), c.findings);
        // A failed step is the machine's matter and must leave the library check passing. The exit
        // status of 1 below therefore comes from the findings alone.
        EXPECT_TRUE(qvrxdiag::libraryCheckPassed(report));
        EXPECT_EQ(qvrxdiag::exitStatus(report, qvrxdiag::verdictsOf(report)),
                  c.findings.empty() ? 0 : 1);
        // Needed before found[0] is read and before the null cause reaches find, which would be
        // undefined behaviour.
        if (found.empty()) continue;
        EXPECT_EQ(names(found[0].steps), c.explained);
        EXPECT_FALSE(found[0].seen.empty());
        // Cause and action are joined so that the expected part may stand in either one.
        const std::string text = found[0].cause + " / " + found[0].action;
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    }
}

// The counterpart of the table above: one step marked as not as documented fails the library check
// and gives exit status 1 while the list of findings stays empty.
TEST(QvrxdiagVerdicts, LibraryCheckNamesTheExportAndItsStep) {
    Report report = cleanRun();
    StepReport& ping = stepOf(report, "ping");
    ping.status = StepStatus::notAsDocumented;
    ping.problems = {"the round trip is 12 after code 7, not 255"};
    EXPECT_FALSE(qvrxdiag::libraryCheckPassed(report));
    EXPECT_EQ(qvrxdiag::exitStatus(report, qvrxdiag::verdictsOf(report)), 1);
    EXPECT_EQ(ids(qvrxdiag::findings(report)), std::vector<std::string>{})
        << "a library fault is no finding about the machine";
    const std::vector<qvrxdiag::ExportCheck> checks = qvrxdiag::libraryCheck(report);
    // An assertion that ends the test, since the fixed indexes below would run past a shorter
    // list.
    ASSERT_EQ(checks.size(), 13u);
    // Ordinals run from 1 without gaps, so an export sits at its ordinal minus one: checks[2] is
    // ordinal 3.
    for (size_t i = 0; i < checks.size(); ++i)
        EXPECT_EQ(checks[i].ordinal, static_cast<int>(i + 1));
    EXPECT_EQ(checks[2].exportName, "QVRXPing");
    // The check puts the step's name before the problem text, which tells apart the steps that
    // call the same export.
    EXPECT_EQ(checks[2].problems,
              std::vector<std::string>{"ping: the round trip is 12 after code 7, not 255"});
    EXPECT_EQ(checks[7].exportName, "QVRXWriteLog");
    // Calls are added up over the steps of a run, three for this export. One that no step calls
    // keeps its row with a count of 0, as the last check shows.
    EXPECT_EQ(checks[7].calls, 3);
    EXPECT_EQ(checks[11].exportName, "QVRXLogFileContents");
    EXPECT_EQ(checks[11].calls, 0);
}

TEST(QvrxdiagVerdicts, ExitStatus) {
    Report interrupted = cleanRun();
    // The run is otherwise clean and would exit with 0, so the interruption alone must give 130,
    // the shell convention of 128 plus SIGINT's number 2.
    interrupted.interrupted = true;
    EXPECT_EQ(qvrxdiag::exitStatus(interrupted, qvrxdiag::verdictsOf(interrupted)), 130);
    for (const auto kind :
         {qvrxdiag::ErrorKind::libraryNotLoadable, qvrxdiag::ErrorKind::exportsMissing}) {
        Report stopped = cleanRun();
        // The steps are emptied so that the status can come only from the error kind, not from a
        // step of the clean run.
        stopped.steps.clear();
        stopped.errorKind = kind;
        EXPECT_EQ(qvrxdiag::exitStatus(stopped, qvrxdiag::verdictsOf(stopped)), 3);
    }
    Report noSockets = cleanRun();
    noSockets.steps.clear();
    // Also an error with no steps, but it shares status 1 with the machine findings, where the two
    // library errors above give 3.
    noSockets.errorKind = qvrxdiag::ErrorKind::socketsNotStarted;
    EXPECT_EQ(qvrxdiag::exitStatus(noSockets, qvrxdiag::verdictsOf(noSockets)), 1);
}

// The schema's lists are the tool's: each written once in the tool, checked here.

}  // namespace
