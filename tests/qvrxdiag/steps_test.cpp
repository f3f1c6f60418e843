// The steps' judgement of what an export answered, against exports of the
// test's own, and the reading of what the library delivered.
#include "steps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "explain.h"
#include "report.h"
#include "report_fixtures.h"

namespace {

using namespace reportfixtures;  // NOLINT(google-build-using-namespace)

// --- reading what the library delivered ----------------------------------------------------

TEST(QvrxdiagReading, DecodesTheNumberOfAHardwareAddress) {
    const struct {
        const char* text;
        const char* bytes;  // null: no signed 32-bit number
    } cases[] = {
        {"857870594", "02-11-22-33"},  // 02:11:22:33:44:55 read little-endian
        {"-1", "FF-FF-FF-FF"},
        {"-2147483648", "00-00-00-80"},
        {"2147483647", "FF-FF-FF-7F"},
        {"0", "00-00-00-00"},
        {"-857870594", "FE-EE-DD-CC"},
        {"2147483648", nullptr},
        {"-2147483649", nullptr},
        {"12345678901", nullptr},
        {"", nullptr},
        {"-", nullptr},
        {"+5", nullptr},
        {"5 ", nullptr},
        {"0x10", nullptr},
        {"10.0.0.1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto number = qvrxdiag::decimalInt32(c.text);
        if (!c.bytes) {
            EXPECT_FALSE(number);
            continue;
        }
        ASSERT_TRUE(number);
        EXPECT_EQ(qvrxdiag::hardwareBytes(*number), c.bytes);
    }
}

TEST(QvrxdiagReading, TellsADottedIPv4Address) {
    for (const char* text : {"0.0.0.0", "10.200.0.5", "255.255.255.255", "127.0.0.1"})
        EXPECT_TRUE(qvrxdiag::isDottedIPv4(text)) << text;
    for (const char* text : {"", "857870594", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", ".1.2.3",
                             "1.2.3.", "a.b.c.d", "1.2.3.4 ", "1234.1.1.1"})
        EXPECT_FALSE(qvrxdiag::isDottedIPv4(text)) << text;
}

// --- the steps against exports of the test's own -------------------------------------------

// What the fake exports answer; reset by each test.
struct FakeRecord {
    int32_t result;
    const char* address;
    const char* gateway;
    const char* label;
    int32_t dhcp;
};
struct Fakes {
    int32_t result = 0;
    uint32_t roundTrip = 0;
    bool writeRoundTrip = true;
    const char* printed = "";
    std::vector<FakeRecord> records;  // answers of successive adapter calls
    size_t nextRecord = 0;
    std::vector<int32_t> steps;  // the adapter calls' step arguments
};
Fakes fakes;

qvrxdiag::Host fakeHost() {
    qvrxdiag::Host host;
    host.library = "fake";
    host.api.QVRXPing = [](const char*, uint32_t* roundTrip) -> int32_t {
        if (fakes.writeRoundTrip) *roundTrip = fakes.roundTrip;
        return fakes.result;
    };
    host.api.QVRXIsFirewallEnabled = []() -> int32_t {
        std::fputs(fakes.printed, stdout);
        return fakes.result;
    };
    host.api.QVRXInitLog = []() -> int32_t { return fakes.result; };
    host.api.QVRXSetLogLevel = [](int32_t) -> int32_t { return fakes.result; };
    host.api.QVRXGetAdapterInfo = [](int32_t step, char* address, char* gateway, void*, char* label,
                                     int32_t* dhcp) -> int32_t {
        fakes.steps.push_back(step);
        if (fakes.nextRecord >= fakes.records.size()) return -1;
        const FakeRecord& record = fakes.records[fakes.nextRecord++];
        if (record.address) std::strcpy(address, record.address);
        if (record.gateway) std::strcpy(gateway, record.gateway);
        if (record.label) std::strcpy(label, record.label);
        if (record.dhcp != -99) *dhcp = record.dhcp;
        return record.result;
    };
    return host;
}

StepReport runStep(const char* name, const qvrxdiag::Host& host) {
    StepReport step = qvrxdiag::planStep(idOf(name), host);
    qvrxdiag::runStep(host, &step);
    return step;
}

TEST(QvrxdiagSteps, EachStepIsFoundByItsIdentity) {
    using qvrxdiag::StepId;
    const auto& definitions = qvrxdiag::stepDefinitions();
    ASSERT_EQ(definitions.size(), 18u);
    std::vector<std::string> inTheDirectory;
    std::vector<std::string> closing;
    for (size_t i = 0; i < definitions.size(); ++i) {
        const qvrxdiag::StepDefinition& definition = definitions[i];
        EXPECT_EQ(static_cast<size_t>(definition.id), i) << definition.name;
        EXPECT_EQ(&qvrxdiag::definitionOf(definition.id), &definition);
        EXPECT_EQ(qvrxdiag::stepNamed(definition.name), definition.id);
        if (definition.writesInLogDirectory) inTheDirectory.emplace_back(definition.name);
        if (definition.closesLog) closing.emplace_back(definition.name);
    }
    EXPECT_EQ(inTheDirectory,
              (std::vector<std::string>{"init-log", "write-log-start", "write-log-library",
                                        "seek-log-to-end", "dump-adapter-info", "write-log-end",
                                        "close-log"}));
    EXPECT_EQ(closing, (std::vector<std::string>{"write-log-end", "close-log"}));
    EXPECT_EQ(qvrxdiag::stepNamed("Ping"), std::nullopt);

    // The labels and bounds that name the settings.
    qvrxdiag::Host host = fakeHost();
    EXPECT_EQ(qvrxdiag::planStep(StepId::portProbe, host).label, "probe a free UDP port");
    host.port = 40000;
    EXPECT_EQ(qvrxdiag::planStep(StepId::portProbe, host).label, "probe UDP port 40000");
    EXPECT_EQ(qvrxdiag::planStep(StepId::dumpAdapterInfo, host).bound,
              std::string("waits for ") + qvrxdiag::explain::kConfigurationCommand);
    EXPECT_EQ(qvrxdiag::planStep(StepId::closeLog, host).label, "close the log");
}

TEST(QvrxdiagSteps, JudgeTheEchoByItsCodeAndItsRoundTrip) {
    const struct {
        int32_t code;
        uint32_t roundTrip;
        bool written;
        StepStatus status;
        bool hasRoundTrip;
    } cases[] = {
        {0, 3, true, StepStatus::ok, true},
        {0, 255, true, StepStatus::ok, true},  // only the code tells a 255 ms reply from a failure
        {7, 255, true, StepStatus::failed, false},
        {2, 255, true, StepStatus::failed, false},
        {3, 255, true, StepStatus::failed, false},
        {7, 12, true, StepStatus::notAsDocumented, false},  // a failure's round trip is 255
        {255, 0, false, StepStatus::failed, false},         // code 255 leaves it alone
        {255, 255, true, StepStatus::notAsDocumented, false},
        {1, 255, true, StepStatus::notAsDocumented, false},  // there is no code 1
        {8, 255, true, StepStatus::notAsDocumented, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", round trip " << c.roundTrip);
        fakes = Fakes{};
        fakes.result = c.code;
        fakes.roundTrip = c.roundTrip;
        fakes.writeRoundTrip = c.written;
        qvrxdiag::Host host = fakeHost();
        host.pingHost = "10.200.0.1";
        const StepReport step = runStep("ping", host);
        EXPECT_EQ(step.label, "echo 10.200.0.1");
        EXPECT_EQ(step.bound, "up to 5 s");
        EXPECT_EQ(step.result, c.code);
        EXPECT_EQ(step.status, c.status);
        EXPECT_EQ(step.problems.empty(), c.status != StepStatus::notAsDocumented);
        EXPECT_EQ(step.roundTripMs.has_value(), c.hasRoundTrip);
        if (c.hasRoundTrip) {
            EXPECT_EQ(*step.roundTripMs, c.roundTrip);
        }
        EXPECT_EQ(step.host, "10.200.0.1");
    }
    qvrxdiag::Host named = fakeHost();
    named.pingHost = "localhost";
    EXPECT_EQ(runStep("ping", named).bound, "its name resolved, then up to 5 s");
}

// What the fake record reader gives back; reset by each case.
std::optional<std::string> fakeRecord;
std::optional<std::string> readFakeRecord(std::string* problem) {
    if (!fakeRecord) *problem = "no record /config/LogFileName: No such file or directory";
    return fakeRecord;
}

TEST(QvrxdiagSteps, InitLogSaysRecordedOnlyWhenTheRecordNamesTheDirectory) {
    const struct {
        int32_t result;
        std::optional<std::string> record;
        const char* meaning;
        const char* problem;  // "" when none
    } cases[] = {
        {0, "/tmp/run", "log created, its directory recorded", ""},
        {0, std::nullopt,
         "log created, but its directory is not recorded: no record /config/LogFileName: No such "
         "file or directory",
         "no record /config/LogFileName: No such file or directory"},
        {0, "/elsewhere",
         "log created, but its directory is not recorded: the record names /elsewhere",
         "the record names /elsewhere"},
        {0, "/tmp/run/deeper",
         "log created, but its directory is not recorded: the record names "
         "/tmp/run/deeper",
         "the record names /tmp/run/deeper"},
        {0, "",
         "log created, but its directory is not recorded: the record is empty (the directory "
         "did not fit into it)",
         "the record is empty (the directory did not fit into it)"},
        // A failed creation is its own failure: the record is not read.
        {1, std::nullopt, "the log could not be created or its directory not recorded", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        fakes = Fakes{};
        fakes.result = c.result;
        fakeRecord = c.record;
        qvrxdiag::Host host = fakeHost();
        host.readLogRecord = readFakeRecord;
        host.logDirectory = "/tmp/run";
        const StepReport step = runStep("init-log", host);
        EXPECT_EQ(step.meaning, c.meaning);
        EXPECT_EQ(step.recordProblem, c.problem);
        EXPECT_EQ(step.status, c.result == 0 ? StepStatus::ok : StepStatus::failed);
    }
    // Without a reader the step claims nothing it did not read.
    fakes = Fakes{};
    EXPECT_EQ(runStep("init-log", fakeHost()).meaning, "log created");
}

std::vector<std::string> statusAskedFor;
std::string hostUnreachable(const std::string& address) {
    statusAskedFor.push_back(address);
    return "host unreachable";
}

TEST(QvrxdiagSteps, AnEchoFailingAtOnceIsRejectedNotDropped) {
    fakes = Fakes{};
    fakes.result = 7;
    fakes.roundTrip = 255;
    statusAskedFor.clear();
    qvrxdiag::Host host = fakeHost();
    host.pingHost = "10.9.9.9";
    StepReport step = runStep("ping", host);
    EXPECT_TRUE(step.echoRejected);
    EXPECT_EQ(
        step.meaning.rfind("an ICMP error came back, or the request could not be sent, after ", 0),
        0u)
        << step.meaning;
    EXPECT_EQ(step.meaning.find("("), std::string::npos) << "no status without a way to ask";

    // The status of an echo of the tool's own, where the system tells it;
    // a name is not resolved by the tool.
    host.echoErrorStatus = hostUnreachable;
    step = runStep("ping", host);
    EXPECT_EQ(step.meaning.substr(step.meaning.size() - std::strlen(" ms (host unreachable)")),
              " ms (host unreachable)");
    host.pingHost = "localhost";
    runStep("ping", host);
    EXPECT_EQ(statusAskedFor, std::vector<std::string>{"10.9.9.9"});
}

TEST(QvrxdiagSteps, WalkTellsEachRecordUnderWhatItHolds) {
    fakes = Fakes{};
    fakes.records = {{0, "10.200.0.5", "0.0.0.0", "Ulmavex test adapter", 0},
                     {0, "857870594", "10.200.0.254", "uvx0", 1},
                     {0, "-1", "0.0.0.0", "{00000003-0000-0000-0000-4E6574446576}", 1}};
    const StepReport step = runStep("adapter-walk", fakeHost());
    EXPECT_EQ(fakes.steps, (std::vector<int32_t>{0, 1, 1, 1}));
    EXPECT_EQ(step.status, StepStatus::ok) << testing::PrintToString(step.problems);
    EXPECT_EQ(step.result, 0);
    EXPECT_EQ(step.meaning, "3 adapters");
    ASSERT_EQ(step.adapters.size(), 3u);
    const Adapter& first = step.adapters[0];
    EXPECT_TRUE(first.restart);
    EXPECT_EQ(first.ipv4Address, "10.200.0.5");
    EXPECT_EQ(first.description, "Ulmavex test adapter");
    EXPECT_EQ(first.name, "");
    const Adapter& second = step.adapters[1];
    EXPECT_FALSE(second.restart);
    EXPECT_EQ(second.name, "uvx0");
    EXPECT_EQ(second.addressNumber, 857870594);
    EXPECT_EQ(second.ipv4Address, "") << "a stepping call tells no IPv4 address";
    EXPECT_EQ(second.gateway, "10.200.0.254");
    EXPECT_EQ(second.dhcp, 1);
    EXPECT_EQ(step.adapters[2].addressNumber, -1);

    fakes = Fakes{};
    fakes.records = {{0, "10.200.0.5", "10.200.0.1", "eth0", 0}};
    EXPECT_EQ(runStep("adapter-walk", fakeHost()).meaning, "1 adapter");
}

TEST(QvrxdiagSteps, WalkFindsAnswersThatAreNotAsDocumented) {
    const struct {
        const char* what;
        std::vector<FakeRecord> records;
        StepStatus status;
        const char* problem;  // a part of it; null when none
    } cases[] = {
        {"no adapter", {}, StepStatus::failed, nullptr},
        {"the restart call's address is a number",
         {{0, "857870594", "0.0.0.0", "eth0", 0}},
         StepStatus::notAsDocumented,
         "the restart call's address is no IPv4 address"},
        {"a stepping call's address is an IPv4 address",
         {{0, "10.0.0.1", "0.0.0.0", "eth0", 0}, {0, "10.0.0.2", "0.0.0.0", "eth1", 0}},
         StepStatus::notAsDocumented,
         "a stepping call's address text is no 32-bit number"},
        {"no terminator",
         {{0, nullptr, "0.0.0.0", "eth0", 0}},
         StepStatus::notAsDocumented,
         "without its terminator"},
        {"a DHCP value of 2",
         {{0, "10.0.0.1", "0.0.0.0", "eth0", 2}},
         StepStatus::notAsDocumented,
         "the DHCP value is 2"},
        {"a failed call that wrote",
         {{0, "10.0.0.1", "0.0.0.0", "eth0", 0}, {-1, nullptr, nullptr, "written", -99}},
         StepStatus::notAsDocumented,
         "a call that delivered nothing changed its outputs"},
        {"a result of 1",
         {{1, "10.0.0.1", "0.0.0.0", "eth0", 0}},
         StepStatus::notAsDocumented,
         "returned 1, neither 0 nor -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fakes = Fakes{};
        fakes.records = c.records;
        const StepReport step = runStep("adapter-walk", fakeHost());
        EXPECT_EQ(step.status, c.status);
        if (!c.problem) {
            EXPECT_EQ(step.problems, std::vector<std::string>{});
            EXPECT_EQ(step.result, -1);
            EXPECT_EQ(step.meaning, "no adapter listed");
            continue;
        }
        ASSERT_EQ(step.problems.size(), 1u) << testing::PrintToString(step.problems);
        EXPECT_NE(step.problems[0].find(c.problem), std::string::npos) << step.problems[0];
    }
}

TEST(QvrxdiagSteps, FirewallTakesTheCodeFromWhatTheLibraryPrinted) {
    const struct {
        int32_t result;
        const char* printed;
        StepStatus status;
        std::optional<bool> enabled;
        std::optional<uint32_t> code;
    } cases[] = {
        {1, "The firewall is on.\n", StepStatus::ok, true, std::nullopt},
        {0, "The firewall is off.\n", StepStatus::ok, false, std::nullopt},
        {-1, "CoCreateInstance failed: 0x80070005\n", StepStatus::failed, std::nullopt,
         0x80070005u},
        {-1, "get_LocalPolicy failed: 0x80004005\n", StepStatus::failed, std::nullopt, 0x80004005u},
        {1, "", StepStatus::notAsDocumented, true, std::nullopt},
        {0, "The firewall is on.\n", StepStatus::notAsDocumented, false, std::nullopt},
        {-1, "", StepStatus::notAsDocumented, std::nullopt, std::nullopt},
        {2, "", StepStatus::notAsDocumented, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.result << " " << c.printed);
        fakes = Fakes{};
        fakes.result = c.result;
        fakes.printed = c.printed;
        const StepReport step = runStep("firewall-state", fakeHost());
        EXPECT_EQ(step.status, c.status);
        EXPECT_EQ(step.printed, c.printed) << "what the library printed is kept, not shown";
        EXPECT_EQ(step.firewallEnabled, c.enabled);
        EXPECT_EQ(step.platformCode, c.code);
    }
}

TEST(QvrxdiagSteps, ResultsOutsideAFamilysOwnAreNotAsDocumented) {
    const struct {
        const char* step;
        int32_t result;
        StepStatus status;
    } cases[] = {
        {"init-log", 0, StepStatus::ok},
        {"init-log", 1, StepStatus::failed},
        {"init-log", -1, StepStatus::notAsDocumented},
        {"set-log-level", 0, StepStatus::ok},
        {"set-log-level", 1, StepStatus::notAsDocumented},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << " " << c.result);
        fakes = Fakes{};
        fakes.result = c.result;
        EXPECT_EQ(runStep(c.step, fakeHost()).status, c.status);
    }
}

}  // namespace
