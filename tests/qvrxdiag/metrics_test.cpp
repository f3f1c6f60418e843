// qvrxdiag's metrics: the exposition text of a run, byte for byte; one
// sample for every finding the tool knows; the file replaced at once and
// nothing left behind when it cannot be; --metrics read as every option is.
#include "metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "options.h"
#include "partial_name.h"
#include "steps.h"
#include "target.h"

namespace {

using qvrxdiag::Report;
using qvrxdiag::StepId;
using qvrxdiag::StepReport;
using qvrxdiag::StepStatus;
namespace fs = std::filesystem;

// Fields not set here keep StepReport's own defaults. A step that made no call has to clear
// `called` itself, as failingRun does for the probe.
StepReport step(StepId id, int32_t result, StepStatus status, int milliseconds) {
    StepReport out;
    out.id = id;
    out.result = result;
    out.status = status;
    out.duration = std::chrono::milliseconds(milliseconds);
    return out;
}

// A run on a Windows machine whose echo got no reply: the path's
// backslashes, a quote, a line end and a code-page byte in the label.
Report failingRun() {
    Report report;
    report.toolVersion = "1.2.0";
    report.target = "win32";
    report.library.requested = "ulmavexa.dll";
    // The lone \xE9 starts a three-byte UTF-8 sequence, but a backslash follows it, so the byte is
    // malformed. The label must show U+FFFD for it and still double the backslash after it.
    report.library.path = "C:\\Program Files\\\"u\"\n\xE9\\ulmavexa.dll";
    report.settings.pingHost = "10.0.0.1";
    StepReport walk = step(StepId::adapterWalk, 0, StepStatus::ok, 250);
    walk.adapterWalk = true;
    walk.adapters.resize(2);
    // A gateway on both adapters and an address on the first keep no-default-gateway and
    // no-ipv4-address at 0 in the expected text.
    walk.adapters[0].gateway = walk.adapters[1].gateway = "10.0.0.254";
    walk.adapters[0].ipv4Address = "10.0.0.5";
    StepReport firewall = step(StepId::firewallState, 1, StepStatus::ok, 500);
    firewall.firewallEnabled = true;
    // This failure is why step-failed is expected to be 1: ping's failure has its own finding, and
    // the walk and the firewall step are ok.
    StepReport probe = step(StepId::portProbe, 0, StepStatus::failed, 0);
    probe.called = false;  // no result to give
    // echoRejected stays unset, so the finding expected for code 7 is no-echo-reply and not
    // echo-rejected.
    StepReport ping = step(StepId::ping, 7, StepStatus::failed, 5000);
    ping.host = "10.0.0.1";
    report.steps = {walk, firewall, probe, ping};
    return report;
}

TEST(QvrxdiagMetrics, AFailingRunByteForByte) {
    const qvrxdiag::RunTiming timing{1798222413.25, 6.125};
    std::string expected =
        "# HELP qvrxdiag_info The qvrxdiag that ran: its version, target and library.\n"
        "# TYPE qvrxdiag_info gauge\n"
        "qvrxdiag_info{version=\"1.2.0\",target=\"win32\","
        "library=\"C:\\\\Program "
        "Files\\\\\\\"u\\\"\\n\xEF\xBF\xBD\\\\ulmavexa.dll\",host=\"10.0.0.1\"} 1\n"
        "# HELP qvrxdiag_last_run_timestamp_seconds When the last run ended, in Unix time.\n"
        "# TYPE qvrxdiag_last_run_timestamp_seconds gauge\n"
        "qvrxdiag_last_run_timestamp_seconds{host=\"10.0.0.1\"} 1798222413.25\n"
        "# HELP qvrxdiag_run_duration_seconds The last run's wall time.\n"
        "# TYPE qvrxdiag_run_duration_seconds gauge\n"
        "qvrxdiag_run_duration_seconds{host=\"10.0.0.1\"} 6.125\n"
        "# HELP qvrxdiag_exit_status The exit status the last run ended with.\n"
        "# TYPE qvrxdiag_exit_status gauge\n"
        "qvrxdiag_exit_status{host=\"10.0.0.1\"} 1\n"
        "# HELP qvrxdiag_step_ok 1 when the step's export did its work, 0 when it failed or "
        "answered not as documented; for each step that ran.\n"
        "# TYPE qvrxdiag_step_ok gauge\n"
        "qvrxdiag_step_ok{step=\"adapter-walk\",host=\"10.0.0.1\"} 1\n"
        "qvrxdiag_step_ok{step=\"firewall-state\",host=\"10.0.0.1\"} 1\n"
        "qvrxdiag_step_ok{step=\"port-probe\",host=\"10.0.0.1\"} 0\n"
        "qvrxdiag_step_ok{step=\"ping\",host=\"10.0.0.1\"} 0\n"
        "# HELP qvrxdiag_step_result The export's own result for the step.\n"
        "# TYPE qvrxdiag_step_result gauge\n"
        "qvrxdiag_step_result{step=\"adapter-walk\",host=\"10.0.0.1\"} 0\n"
        "qvrxdiag_step_result{step=\"firewall-state\",host=\"10.0.0.1\"} 1\n"
        "qvrxdiag_step_result{step=\"ping\",host=\"10.0.0.1\"} 7\n"
        "# HELP qvrxdiag_step_duration_seconds How long the step took.\n"
        "# TYPE qvrxdiag_step_duration_seconds gauge\n"
        "qvrxdiag_step_duration_seconds{step=\"adapter-walk\",host=\"10.0.0.1\"} 0.25\n"
        "qvrxdiag_step_duration_seconds{step=\"firewall-state\",host=\"10.0.0.1\"} 0.5\n"
        "qvrxdiag_step_duration_seconds{step=\"port-probe\",host=\"10.0.0.1\"} 0\n"
        "qvrxdiag_step_duration_seconds{step=\"ping\",host=\"10.0.0.1\"} 5\n"
        "# HELP qvrxdiag_firewall_enabled 1 when the firewall is on, 0 when it is off; only "
        "when it could be read.\n"
        "# TYPE qvrxdiag_firewall_enabled gauge\n"
        "qvrxdiag_firewall_enabled{host=\"10.0.0.1\"} 1\n"
        "# HELP qvrxdiag_adapters The adapters the walk delivered.\n"
        "# TYPE qvrxdiag_adapters gauge\n"
        "qvrxdiag_adapters{host=\"10.0.0.1\"} 2\n"
        "# HELP qvrxdiag_library_check_ok 1 when the library loaded and every export called "
        "answered as documented.\n"
        "# TYPE qvrxdiag_library_check_ok gauge\n"
        "qvrxdiag_library_check_ok{host=\"10.0.0.1\"} 1\n"
        "# HELP qvrxdiag_finding 1 when the last run found this about the machine, else 0; "
        "every finding qvrxdiag knows.\n"
        "# TYPE qvrxdiag_finding gauge\n";
    for (const qvrxdiag::FindingKind& kind : qvrxdiag::findingKinds()) {
        if (kind.perPeer) continue;  // qvrxdiag_peer_finding's, for each peer
        const std::string id = kind.id;
        const bool found = id == "firewall-on" || id == "no-echo-reply" || id == "step-failed";
        expected += "qvrxdiag_finding{finding=\"" + id + "\",host=\"10.0.0.1\"} " +
                    (found ? "1" : "0") + "\n";
    }
    EXPECT_EQ(qvrxdiag::metricsText(failingRun(), qvrxdiag::verdictsOf(failingRun()), timing),
              expected);
}

TEST(QvrxdiagMetrics, WhatARunDidNotMeasureIsLeftOut) {
    // The echo's round trip only with a reply; the firewall only when read;
    // the adapters only when the walk ran.
    Report report = failingRun();
    report.steps[1].firewallEnabled.reset();
    report.steps[3].result = 0;
    report.steps[3].status = StepStatus::ok;
    report.steps[3].roundTripMs = 12;
    std::string text = qvrxdiag::metricsText(report, qvrxdiag::verdictsOf(report), {});
    EXPECT_NE(text.find("\nqvrxdiag_echo_round_trip_seconds{host=\"10.0.0.1\"} 0.012\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("qvrxdiag_firewall_enabled"), std::string::npos);

    // A library that did not load: no step, the check failed, status 3.
    Report unloaded;
    unloaded.toolVersion = "1.2.0";
    unloaded.target = "native";
    unloaded.library.requested = "libulmavexa.so.1";
    unloaded.settings.pingHost = "127.0.0.1";
    unloaded.errorKind = qvrxdiag::ErrorKind::libraryNotLoadable;
    text = qvrxdiag::metricsText(unloaded, qvrxdiag::verdictsOf(unloaded), {});
    for (const char* absent :
         {"qvrxdiag_step_", "qvrxdiag_echo", "qvrxdiag_firewall", "qvrxdiag_adapters"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    for (const char* present :
         {"library=\"libulmavexa.so.1\",host=\"127.0.0.1\"} 1\n",
          "\nqvrxdiag_exit_status{host=\"127.0.0.1\"} 3\n",
          "\nqvrxdiag_library_check_ok{host=\"127.0.0.1\"} 0\n",
          "\nqvrxdiag_finding{finding=\"step-failed\",host=\"127.0.0.1\"} 0\n"})
        EXPECT_NE(text.find(present), std::string::npos) << present;
}

TEST(QvrxdiagMetrics, LabelValuesAreEscapedUtf8) {
    // In a malformed sequence each byte gets a U+FFFD of its own: the two bytes E2 82 give two.
    // The JSON report differs, where the same two bytes before a letter give one.
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"plain", "plain"},
        {"a\\b\"c\nd", "a\\\\b\\\"c\\nd"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xE9t\xE9", "\xEF\xBF\xBDt\xEF\xBF\xBD"},                                // Latin-1
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // cut short
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(qvrxdiag::escapedLabelValue(c.text), c.escaped) << c.text;
}

TEST(QvrxdiagMetrics, EveryFindingOfTheSchemaAndNoOther) {
    std::ifstream schemaFile(QVRXDIAG_REPORT_SCHEMA);
    // With false as the last argument a parse error gives a discarded value instead of an
    // exception. A schema that could not be opened ends the same way, and the assertion below
    // stops the test before it is indexed.
    const nlohmann::json schema = nlohmann::json::parse(schemaFile, nullptr, false);
    ASSERT_FALSE(schema.is_discarded());
    std::vector<std::string> ids;
    for (const qvrxdiag::FindingKind& kind : qvrxdiag::findingKinds()) ids.emplace_back(kind.id);
    // The two are compared as arrays, so the order of the findings counts as well as their names.
    EXPECT_EQ(schema["$defs"]["finding"]["properties"]["finding"]["enum"], ids);
}

TEST(QvrxdiagMetrics, ExitStatusWhenTheFileCannotBeWritten) {
    Report clean;
    clean.metricsUnwritten = true;
    EXPECT_EQ(qvrxdiag::exitStatus(clean, qvrxdiag::verdictsOf(clean)), 4);
    Report findings = failingRun();
    findings.metricsUnwritten = true;
    EXPECT_EQ(qvrxdiag::exitStatus(findings, qvrxdiag::verdictsOf(findings)), 4);
    // These say already that the run did not do its work.
    Report interrupted = failingRun();
    interrupted.interrupted = interrupted.metricsUnwritten = true;
    EXPECT_EQ(qvrxdiag::exitStatus(interrupted, qvrxdiag::verdictsOf(interrupted)), 130);
    Report unloaded;
    unloaded.errorKind = qvrxdiag::ErrorKind::libraryNotLoadable;
    unloaded.metricsUnwritten = true;
    EXPECT_EQ(qvrxdiag::exitStatus(unloaded, qvrxdiag::verdictsOf(unloaded)), 3);
}

// A report that did not reach standard output is news to any run but an
// interrupted one; SIGTERM's interruption has a status of its own.
TEST(QvrxdiagMetrics, ExitStatusWhenTheReportCannotBeWrittenOrSigtermEnds) {
    struct Case {
        bool interrupted, terminated, outputUnwritten, metricsUnwritten, unloaded;
        int status;
    };
    for (const Case& c :
         {Case{false, false, true, false, false, 5}, Case{false, false, true, true, false, 5},
          Case{false, false, true, false, true, 5}, Case{true, false, true, false, false, 130},
          Case{true, true, false, false, false, 143}, Case{true, true, true, true, false, 143}}) {
        Report report = failingRun();
        report.interrupted = c.interrupted;
        report.terminated = c.terminated;
        report.outputUnwritten = c.outputUnwritten;
        report.metricsUnwritten = c.metricsUnwritten;
        if (c.unloaded) report.errorKind = qvrxdiag::ErrorKind::libraryNotLoadable;
        EXPECT_EQ(qvrxdiag::exitStatus(report, qvrxdiag::verdictsOf(report)), c.status)
            << c.interrupted << c.terminated << c.outputUnwritten << c.metricsUnwritten
            << c.unloaded;
    }
}

// The temporary file's name: FILE's own behind a dot, cut so that the
// whole stays within 255 bytes (and not inside a UTF-8 sequence), and read
// back only when it is exactly the name a process would have written.
TEST(QvrxdiagMetrics, TemporaryNamesWithinTheLimitAndTheirOwners) {
    EXPECT_EQ(qvrxdiag::partialName("qvrxdiag.prom", 4242, 0), ".qvrxdiag.prom.4242-0.part");
    const std::string longName = std::string(235, 'm') + "\xC3\xA9\xC3\xA9\xC3\xA9.prom";
    const std::string cut = qvrxdiag::partialName(longName, 4194304, 17);
    EXPECT_EQ(cut, "." + std::string(235, 'm') + "\xC3\xA9.4194304-17.part");
    EXPECT_LE(cut.size(), 255U);
    EXPECT_EQ(qvrxdiag::partialOwner(cut, longName), 4194304UL);

    struct Case {
        const char* name;
        std::optional<unsigned long> owner;
    };
    for (const Case& c : {Case{".qvrxdiag.prom.12-3.part", 12UL},
                          {".qvrxdiag.prom.0-0.part", 0UL},
                          {".qvrxdiag.prom.012-3.part", std::nullopt},
                          {".qvrxdiag.prom.12-03.part", std::nullopt},
                          {".qvrxdiag.prom.12-3.part.kept", std::nullopt},
                          {".qvrxdiag.prom.12.part", std::nullopt},
                          {".qvrxdiag.prom.-3.part", std::nullopt},
                          {".qvrxdiag.prom.x-3.part", std::nullopt},
                          {"qvrxdiag.prom.12-3.part", std::nullopt},
                          {".other.prom.12-3.part", std::nullopt},
                          {".qvrxdiag.pro.12-3.part", std::nullopt},
                          {".part", std::nullopt}})
        EXPECT_EQ(qvrxdiag::partialOwner(c.name, "qvrxdiag.prom"), c.owner) << c.name;
}

// A directory is iterated in no set order, so the names are sorted before a test compares them
// with a fixed list.
std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(QvrxdiagMetrics, TheFileIsReplacedWholeOrNotAtAll) {
    const uvx::test::ScratchDirectory scratch;
    const std::string file = (scratch.path() / "qvrxdiag.prom").string();
    std::string reason;
    // The first call creates the file and the second one replaces it, so both ways through
    // replaceFile are taken.
    ASSERT_TRUE(qvrxdiag::target::replaceFile(file, "a 1\n", &reason)) << reason;
    EXPECT_EQ(uvx::test::readFile(file), "a 1\n");
    // The bytes as given: LF stays LF on Windows too.
    ASSERT_TRUE(qvrxdiag::target::replaceFile(file, "b 2\nc 3\n", &reason)) << reason;
    EXPECT_EQ(uvx::test::readFile(file), "b 2\nc 3\n");
    // The listing shows that a replacement that worked leaves no second file in the directory
    // either.
    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"qvrxdiag.prom"});

    // A directory in FILE's place, and a directory that does not exist:
    // FILE as it was, no partial file beside it, the system's reason.
    fs::create_directory(scratch.path() / "taken.prom");
    for (const fs::path& path :
         {scratch.path() / "taken.prom", scratch.path() / "none" / "x.prom"}) {
        // Cleared on each pass, so the reason found afterwards was set by this call and not by the
        // one before.
        reason.clear();
        EXPECT_FALSE(qvrxdiag::target::replaceFile(path.string(), "d 4\n", &reason)) << path;
        EXPECT_FALSE(reason.empty());
    }
    EXPECT_TRUE(fs::is_directory(scratch.path() / "taken.prom"));
    // The listing covers the failed attempts: neither a partial file nor the missing directory
    // "none" may have appeared.
    EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string>{"qvrxdiag.prom", "taken.prom"}));
    EXPECT_EQ(uvx::test::readFile(file), "b 2\nc 3\n");
}

TEST(QvrxdiagMetrics, TheOptionTakesAFile) {
    // The first list spells out its type because the loop takes the element type from it; the
    // second is a bare braced list and could not supply one.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--metrics", "m.prom"}, {"--metrics=m.prom"}}) {
        qvrxdiag::Options options;
        // parseOptions returns the complaint, or nothing when the arguments are right, so false
        // here means accepted.
        ASSERT_FALSE(qvrxdiag::parseOptions(args, false, &options));
        EXPECT_EQ(options.metricsFile, "m.prom");
    }
    // An empty value after the equals sign must get the same complaint as a missing one.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--metrics"}, {"--metrics="}}) {
        qvrxdiag::Options options;
        const auto problem = qvrxdiag::parseOptions(args, false, &options);
        ASSERT_TRUE(problem);
        EXPECT_EQ(*problem, "--metrics needs a FILE");
    }
}

}  // namespace
