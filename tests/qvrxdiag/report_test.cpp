// qvrxdiag without the library: its options, the steps' judgement of what
// an export answered (against exports of the test's own), the verdicts, and
// the report as text and JSON, whatever bytes the library's texts hold.
#include "report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_line.h"
#include "explain.h"
#include "options.h"
#include "steps.h"

namespace {

using nlohmann::json;
using qvrxdiag::Adapter;
using qvrxdiag::Finding;
using qvrxdiag::Report;
using qvrxdiag::StepReport;
using qvrxdiag::StepStatus;

// The tables below choose their expected commands by it, such as "nft list ruleset" on the native
// target and "wf.msc" on the other.
const bool kNative = std::string(qvrxdiag::explain::kTarget) == "native";

// --- options ------------------------------------------------------------------------------

TEST(QvrxdiagOptions, ReadsEveryOptionAndRefusesWrongOnes) {
    // One row is one command line. The rows mix the two ways to give a value, "--port 40000" and
    // "--log-dir=/tmp", because an empty or missing value must be noticed in both.
    struct Case {
        std::vector<std::string> args;
        const char* error;  // a part of the complaint; null when the arguments are right
    };
    const Case cases[] = {
        {{}, nullptr},
        {{"--library", "x.dll", "--log-dir=/tmp", "--ping", "localhost", "--port", "40000"},
         nullptr},
        {{"--only", "ping,adapter-walk", "--json"}, nullptr},
        {{"--skip=close-log", "--json-lines"}, nullptr},
        {{"--ping"}, "--ping needs a HOST"},
        {{"--ping="}, "--ping needs a HOST"},
        {{"--library"}, "--library needs a PATH"},
        {{"--log-dir"}, "--log-dir needs a DIR"},
        {{"--port"}, "--port needs a port number"},
        {{"--port", "0"}, "'0' is no port number from 1 to 65535"},
        {{"--port", "65536"}, "'65536' is no port"},
        {{"--port", "12ab"}, "'12ab' is no port"},
        {{"--port=-5"}, "'-5' is no port"},
        {{"--only", "ping,nothing"}, "no step is named 'nothing' (the steps: set-log-level, "},
        {{"--only", "ping,"}, "--only needs step names"},
        {{"--skip", ""}, "--skip needs step names"},
        {{"--only", "ping", "--skip", "ping"}, "--only and --skip exclude each other"},
        {{"--json", "--json-lines"}, "--json and --json-lines exclude each other"},
        {{"--json=yes"}, "--json takes no value"},
        {{"--no-such-option"}, "unexpected argument '--no-such-option'"},
        {{"log"}, "unexpected argument 'log'"},  // the subcommand only comes first
        {{"/?"}, "unexpected argument '/?'"},    // where "/?" is no help
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        qvrxdiag::Options options;
        // The result is the complaint, and an empty optional means success. The false says that
        // "/?" is not help here, so the last row is refused like other unknown words.
        const auto error = qvrxdiag::parseOptions(c.args, false, &options);
        if (!c.error) {
            EXPECT_FALSE(error) << *error;
        } else {
            ASSERT_TRUE(error);
            // Only a part of the complaint is compared, so the rest of its wording, such as the
            // list of step names, can change without touching the table.
            EXPECT_NE(error->find(c.error), std::string::npos) << *error;
        }
    }
}

// The first command line mixes both ways to write a value and sets every field checked below it;
// the later parts each start from a new Options, so no value is carried over.
TEST(QvrxdiagOptions, TakesTheValuesAndTheActions) {
    using qvrxdiag::StepId;
    qvrxdiag::Options options;
    // ASSERT_FALSE stands for "no complaint". It must stop the test, as the fields checked next
    // mean nothing after a failed parse.
    ASSERT_FALSE(qvrxdiag::parseOptions({"--library=a.so", "--log-dir", "logs", "--ping=h",
                                         "--port=7", "--skip", "ping,close-log", "--json-lines"},
                                        false, &options));
    EXPECT_EQ(options.action, qvrxdiag::Action::run);
    EXPECT_EQ(options.output, qvrxdiag::Output::jsonLines);
    EXPECT_EQ(options.library, "a.so");
    EXPECT_EQ(options.logDirectory, "logs");
    EXPECT_EQ(options.pingHost, "h");
    EXPECT_EQ(options.port, 7);
    // --skip takes the named steps out and leaves the others in, here init-log. With --only
    // further down it is the reverse: ping is in and the unnamed init-log is out.
    EXPECT_FALSE(qvrxdiag::selected(options, StepId::ping));
    EXPECT_FALSE(qvrxdiag::selected(options, StepId::closeLog));
    EXPECT_TRUE(qvrxdiag::selected(options, StepId::initLog));

    qvrxdiag::Options only;
    ASSERT_FALSE(qvrxdiag::parseOptions({"--only", "ping"}, false, &only));
    EXPECT_TRUE(qvrxdiag::selected(only, StepId::ping));
    EXPECT_FALSE(qvrxdiag::selected(only, StepId::initLog));

    for (const char* arg : {"-V", "--version"}) {
        qvrxdiag::Options version;
        ASSERT_FALSE(qvrxdiag::parseOptions({arg}, false, &version));
        EXPECT_EQ(version.action, qvrxdiag::Action::version) << arg;
    }
    // Help wins over anything after it, and "/?" is help where the target says so.
    for (const char* arg : {"-h", "--help", "/?"}) {
        qvrxdiag::Options help;
        // The unknown option behind the help option would be a complaint by itself. That none
        // comes back shows that parsing stops at help. The true makes "/?" count as help for this
        // call.
        ASSERT_FALSE(qvrxdiag::parseOptions({arg, "--no-such-option"}, true, &help));
        EXPECT_EQ(help.action, qvrxdiag::Action::help) << arg;
    }
}

// The log command has its own parser, parseLogCommand, so the rules of values, unknown options and
// help are checked again here, together with those for its one FILE.
TEST(QvrxdiagOptions, TheLogCommandHasTheSameRules) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // a part of the complaint; null when the arguments are right
        // The expected file and module are null in the rows with a complaint, where they are not
        // compared.
        const char* file;
        const char* module;
        bool json;
        bool dumps;
    };
    // Two rows need a second look: after "--" even "--json" is a file's name and leaves the json
    // flag off, and a lone "-" is accepted as the file and passed on as it is.
    const Case cases[] = {
        {{"a.txt"}, nullptr, "a.txt", "", false, false},
        {{"--module=qvrxdiag", "a.txt", "--json"}, nullptr, "a.txt", "qvrxdiag", true, false},
        {{"--module", "m", "--dumps", "a.txt"}, nullptr, "a.txt", "m", false, true},
        {{"--", "--json"}, nullptr, "--json", "", false, false},  // a file named --json
        {{"-"}, nullptr, "-", "", false, false},
        {{"--module"}, "--module needs a NAME", nullptr, nullptr, false, false},
        {{"--module=", "a.txt"}, "--module needs a NAME", nullptr, nullptr, false, false},
        {{"--json=yes", "a.txt"}, "--json takes no value", nullptr, nullptr, false, false},
        {{"--jsonx", "a.txt"}, "unexpected argument '--jsonx'", nullptr, nullptr, false, false},
        {{}, "which FILE?", nullptr, nullptr, false, false},
        {{"a", "b"}, "one FILE only: 'a' and 'b'", nullptr, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        qvrxdiag::cli::LogCommand command;
        const auto error = qvrxdiag::cli::parseLogCommand(c.args, false, &command);
        if (c.error) {
            ASSERT_TRUE(error);
            EXPECT_NE(error->find(c.error), std::string::npos) << *error;
            // Goes on before the fields are compared: comparing a std::string with the null file
            // of such a row would be undefined.
            continue;
        }
        ASSERT_FALSE(error) << *error;
        EXPECT_EQ(command.file, c.file);
        EXPECT_EQ(command.module, c.module);
        EXPECT_EQ(command.json, c.json);
        EXPECT_EQ(command.dumps, c.dumps);
    }
    for (const char* help : {"-h", "--help", "/?"}) {
        qvrxdiag::cli::LogCommand command;
        // As with the main options, help ends the parsing before the unknown option is reached, so
        // there is no complaint and only the help flag tells what to do.
        EXPECT_FALSE(qvrxdiag::cli::parseLogCommand({help, "--no-such"}, true, &command));
        EXPECT_TRUE(command.help) << help;
    }
    qvrxdiag::cli::LogCommand slashFile;
    ASSERT_FALSE(qvrxdiag::cli::parseLogCommand({"/?"}, false, &slashFile));
    EXPECT_EQ(slashFile.file, "/?") << "where \"/?\" is no help it is a file's name";
}

// --- reading what the library delivered ----------------------------------------------------

TEST(QvrxdiagReading, DecodesTheNumberOfAHardwareAddress) {
    // The number's bytes are shown from the lowest up. 857870594 is 0x33221102 and gives
    // 02-11-22-33; its negative is 0xCCDDEEFE in two's complement and gives FE-EE-DD-CC. The two
    // ends of the 32-bit range are accepted, and one step beyond either is refused, as are a plus
    // sign, a space and hexadecimal.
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
        // decimalInt32 decides whether the text is a number at all, and hardwareBytes only formats
        // one, so the second is called just for rows that have bytes.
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
    // The near misses cover too few and too many octets, empty ones at the start, middle and end,
    // a value of 256, a fourth digit and a trailing space.
    for (const char* text : {"", "857870594", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", ".1.2.3",
                             "1.2.3.", "a.b.c.d", "1.2.3.4 ", "1234.1.1.1"})
        EXPECT_FALSE(qvrxdiag::isDottedIPv4(text)) << text;
}

// --- the steps against exports of the test's own -------------------------------------------

// What the fake exports answer; reset by each test.
struct FakeRecord {
    // One answer of the fake adapter export. A null text leaves the caller's buffer untouched, and
    // a dhcp of -99 does the same for the DHCP value, so a test can imitate a call that writes
    // only some of its outputs.
    int32_t result;
    const char* address;
    const char* gateway;
    const char* label;
    int32_t dhcp;
};
struct Fakes {
    // result is shared by the four exports that take no record, so a test sets it for the one step
    // it runs.
    int32_t result = 0;
    uint32_t roundTrip = 0;
    // False leaves the caller's round trip as it was, the way the row with code 255 expects.
    bool writeRoundTrip = true;
    const char* printed = "";
    std::vector<FakeRecord> records;  // answers of successive adapter calls
    // Moves on with each adapter call that finds a record and is put back to 0 only by assigning a
    // new Fakes.
    size_t nextRecord = 0;
    std::vector<int32_t> steps;  // the adapter calls' step arguments
};
// The fake exports are lambdas without captures and can hold nothing themselves, so what they
// answer lies in this global. A test has to assign Fakes{} before it sets its answers, or it sees
// those of an earlier one.
Fakes fakes;

// Sets only the five exports that the steps run below call. A test that runs another step has to
// add its export here first.
qvrxdiag::Host fakeHost() {
    qvrxdiag::Host host;
    host.library = "fake";
    host.api.QVRXPing = [](const char*, uint32_t* roundTrip) -> int32_t {
        if (fakes.writeRoundTrip) *roundTrip = fakes.roundTrip;
        return fakes.result;
    };
    host.api.QVRXIsFirewallEnabled = []() -> int32_t {
        // Written to the process's real standard output, since the firewall step is expected to
        // catch what the library prints there.
        std::fputs(fakes.printed, stdout);
        return fakes.result;
    };
    host.api.QVRXInitLog = []() -> int32_t { return fakes.result; };
    host.api.QVRXSetLogLevel = [](int32_t) -> int32_t { return fakes.result; };
    host.api.QVRXGetAdapterInfo = [](int32_t step, char* address, char* gateway, void*, char* label,
                                     int32_t* dhcp) -> int32_t {
        // Noted before the check for a record, so the last call, the one that finds nothing more,
        // is in the list as well.
        fakes.steps.push_back(step);
        // At the end of the records the call returns -1 and writes nothing, which is how the walk
        // learns that there are no more adapters.
        if (fakes.nextRecord >= fakes.records.size()) return -1;
        const FakeRecord& record = fakes.records[fakes.nextRecord++];
        // The copies carry no length, so the texts of a record must fit into the buffers that the
        // step passes.
        if (record.address) std::strcpy(address, record.address);
        if (record.gateway) std::strcpy(gateway, record.gateway);
        if (record.label) std::strcpy(label, record.label);
        if (record.dhcp != -99) *dhcp = record.dhcp;
        return record.result;
    };
    return host;
}

// Throws on an unknown name, so a typing error in a test shows up with the name in its message.
qvrxdiag::StepId idOf(const std::string& name) {
    const auto id = qvrxdiag::stepNamed(name);
    if (!id) throw std::logic_error("no step " + name);
    return *id;
}

// Plans and then runs the step. The plan fills in the label and the bound from the host's
// settings; the run adds the result, the status and the problems to the same report.
StepReport runStep(const char* name, const qvrxdiag::Host& host) {
    StepReport step = qvrxdiag::planStep(idOf(name), host);
    qvrxdiag::runStep(host, &step);
    return step;
}

// The table of steps is reached by position, by id and by name, and these must agree. The loop
// checks that for each entry.
TEST(QvrxdiagSteps, EachStepIsFoundByItsIdentity) {
    using qvrxdiag::StepId;
    const auto& definitions = qvrxdiag::stepDefinitions();
    // These are the 14 steps of a run without peers and the 4 peer steps.
    ASSERT_EQ(definitions.size(), 18u);
    std::vector<std::string> inTheDirectory;
    std::vector<std::string> closing;
    for (size_t i = 0; i < definitions.size(); ++i) {
        const qvrxdiag::StepDefinition& definition = definitions[i];
        // An id's value is its place in the table, so a new step has to be added at the same place
        // in both.
        EXPECT_EQ(static_cast<size_t>(definition.id), i) << definition.name;
        // Compares addresses, not contents: definitionOf must hand out the entry of this very
        // table and no copy.
        EXPECT_EQ(&qvrxdiag::definitionOf(definition.id), &definition);
        EXPECT_EQ(qvrxdiag::stepNamed(definition.name), definition.id);
        if (definition.writesInLogDirectory) inTheDirectory.emplace_back(definition.name);
        if (definition.closesLog) closing.emplace_back(definition.name);
    }
    // The lists are in table order. close-log stands in both: it writes in the log directory and
    // it closes the log.
    EXPECT_EQ(inTheDirectory,
              (std::vector<std::string>{"init-log", "write-log-start", "write-log-library",
                                        "seek-log-to-end", "dump-adapter-info", "write-log-end",
                                        "close-log"}));
    EXPECT_EQ(closing, (std::vector<std::string>{"write-log-end", "close-log"}));
    // Step names are matched with their case, so "Ping" is not "ping".
    EXPECT_EQ(qvrxdiag::stepNamed("Ping"), std::nullopt);

    // The labels and bounds that name the settings.
    qvrxdiag::Host host = fakeHost();
    // No port has been set on this host, so the label speaks of a free port; after 40000 is set
    // the same step names that port.
    EXPECT_EQ(qvrxdiag::planStep(StepId::portProbe, host).label, "probe a free UDP port");
    host.port = 40000;
    EXPECT_EQ(qvrxdiag::planStep(StepId::portProbe, host).label, "probe UDP port 40000");
    EXPECT_EQ(qvrxdiag::planStep(StepId::dumpAdapterInfo, host).bound,
              std::string("waits for ") + qvrxdiag::explain::kConfigurationCommand);
    EXPECT_EQ(qvrxdiag::planStep(StepId::closeLog, host).label, "close the log");
}

// The code alone decides between success and failure, and the round trip is then checked against
// it. A documented failure is an ordinary failed step; a code or a round trip that does not fit
// makes the step not as documented.
TEST(QvrxdiagSteps, JudgeTheEchoByItsCodeAndItsRoundTrip) {
    // Code 0 takes the round trip as it is, even 255. Codes 2, 3 and 7 must come with 255, so code
    // 7 with 12 is not as documented. With code 255 it is the other way round: the output has to
    // stay untouched, and writing 255 into it is the fault.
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
        // Every row starts from fresh answers, or the round trip and the write flag of the row
        // before would still apply.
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
        // A problem is listed exactly when the step is not as documented; a plain failure such as
        // code 7 with 255 has none.
        EXPECT_EQ(step.problems.empty(), c.status != StepStatus::notAsDocumented);
        EXPECT_EQ(step.roundTripMs.has_value(), c.hasRoundTrip);
        // The round trip is read only where the row promises one, because dereferencing an empty
        // optional is undefined.
        if (c.hasRoundTrip) {
            EXPECT_EQ(*step.roundTripMs, c.roundTrip);
        }
        EXPECT_EQ(step.host, "10.200.0.1");
    }
    qvrxdiag::Host named = fakeHost();
    named.pingHost = "localhost";
    // A name has to be resolved first and this takes time of its own, so the bound says more than
    // the "up to 5 s" of a numeric address.
    EXPECT_EQ(runStep("ping", named).bound, "its name resolved, then up to 5 s");
}

// What the fake record reader gives back; reset by each case.
std::optional<std::string> fakeRecord;
// Acts as the reader of the record: it fills the problem only when there is no record, and then
// returns an empty optional. An empty string is a record too, and a different case from none.
std::optional<std::string> readFakeRecord(std::string* problem) {
    if (!fakeRecord) *problem = "no record /config/LogFileName: No such file or directory";
    return fakeRecord;
}

// The export's result 0 is not taken as proof that the directory was recorded. The step reads the
// record back and compares it with the directory it asked for.
TEST(QvrxdiagSteps, InitLogSaysRecordedOnlyWhenTheRecordNamesTheDirectory) {
    // /tmp/run/deeper begins with /tmp/run and is refused all the same, so the whole path is
    // compared and not just its start. The empty record has its own wording, apart from the
    // missing one.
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
        // A missing or wrong record leaves the step ok, since the log itself was created. It is
        // kept in recordProblem, from which the verdicts make a finding of its own.
        EXPECT_EQ(step.status, c.result == 0 ? StepStatus::ok : StepStatus::failed);
    }
    // Without a reader the step claims nothing it did not read.
    fakes = Fakes{};
    EXPECT_EQ(runStep("init-log", fakeHost()).meaning, "log created");
}

// Records the addresses for which a status was asked, so the test can also show when the question
// was not asked.
std::vector<std::string> statusAskedFor;
std::string hostUnreachable(const std::string& address) {
    statusAskedFor.push_back(address);
    return "host unreachable";
}

// The fake export fails at once with code 7 and a round trip of 255, the same pair as an echo that
// got no reply in time. What sets the two apart is how long the call took, and a fake that returns
// immediately counts as rejected.
TEST(QvrxdiagSteps, AnEchoFailingAtOnceIsRejectedNotDropped) {
    fakes = Fakes{};
    fakes.result = 7;
    fakes.roundTrip = 255;
    statusAskedFor.clear();
    qvrxdiag::Host host = fakeHost();
    host.pingHost = "10.9.9.9";
    StepReport step = runStep("ping", host);
    EXPECT_TRUE(step.echoRejected);
    // The text ends in a measured number of milliseconds that differs from run to run, so only its
    // start is compared.
    EXPECT_EQ(
        step.meaning.rfind("an ICMP error came back, or the request could not be sent, after ", 0),
        0u)
        << step.meaning;
    // The host has no echoErrorStatus yet, so the meaning must not show a status in brackets.
    EXPECT_EQ(step.meaning.find("("), std::string::npos) << "no status without a way to ask";

    // The status of an echo of the tool's own, where the system tells it;
    // a name is not resolved by the tool.
    host.echoErrorStatus = hostUnreachable;
    step = runStep("ping", host);
    // Compares the end of the meaning, after the measured number. The length is taken from the
    // expected text itself.
    EXPECT_EQ(step.meaning.substr(step.meaning.size() - std::strlen(" ms (host unreachable)")),
              " ms (host unreachable)");
    host.pingHost = "localhost";
    runStep("ping", host);
    // Of the three runs only the second asked: the first had no way to ask, and in the third the
    // host was a name.
    EXPECT_EQ(statusAskedFor, std::vector<std::string>{"10.9.9.9"});
}

// The label and the address text mean different things in the two kinds of record. From the
// restart call they are a description and an IPv4 address, from a stepping call an adapter's name
// and a number made of hardware address bytes.
TEST(QvrxdiagSteps, WalkTellsEachRecordUnderWhatItHolds) {
    fakes = Fakes{};
    fakes.records = {{0, "10.200.0.5", "0.0.0.0", "Ulmavex test adapter", 0},
                     {0, "857870594", "10.200.0.254", "uvx0", 1},
                     {0, "-1", "0.0.0.0", "{00000003-0000-0000-0000-4E6574446576}", 1}};
    const StepReport step = runStep("adapter-walk", fakeHost());
    // The walk starts with step 0 and goes on with 1 until a call finds nothing, so three adapters
    // take four calls.
    EXPECT_EQ(fakes.steps, (std::vector<int32_t>{0, 1, 1, 1}));
    EXPECT_EQ(step.status, StepStatus::ok) << testing::PrintToString(step.problems);
    // The last call returned -1, but that only ends the list. The step's result stays 0 as soon as
    // an adapter was delivered.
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
    // An address number of -1 is valid data and must not be mistaken for the -1 a call returns at
    // the end of the list.
    EXPECT_EQ(step.adapters[2].addressNumber, -1);
}

TEST(QvrxdiagSteps, WalkFindsAnswersThatAreNotAsDocumented) {
    // Each row breaks one promise of the adapter export, apart from the first, where an empty list
    // is a plain failure. The row without a terminator leaves the address buffer unwritten, and
    // the failed call that writes a label must be noticed too, so the step has to know what its
    // buffers held before the call.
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
        // Without an expected problem the step still has to fail with -1, which keeps "no adapter"
        // apart from a fault of the library.
        if (!c.problem) {
            EXPECT_EQ(step.problems, std::vector<std::string>{});
            EXPECT_EQ(step.result, -1);
            EXPECT_EQ(step.meaning, "no adapter listed");
            continue;
        }
        // One broken promise must give one problem. The check stops the test here, because the
        // next line reads the first entry.
        ASSERT_EQ(step.problems.size(), 1u) << testing::PrintToString(step.problems);
        EXPECT_NE(step.problems[0].find(c.problem), std::string::npos) << step.problems[0];
    }
}

TEST(QvrxdiagSteps, FirewallTakesTheCodeFromWhatTheLibraryPrinted) {
    // The result and the printed line have to agree. A result of 1 without any line, or 0 beside
    // "is on", is not as documented, but the firewall's state still follows the result. After -1
    // the hexadecimal number at the end of the line becomes the platform code; without a line
    // there is none.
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

// The same number means different things for different exports: 1 is a known failure of init-log,
// but set-log-level has no such result, so there it is not as documented.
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

// --- the verdicts ---------------------------------------------------------------------------

StepReport step(const char* name, int32_t result, StepStatus status) {
    StepReport report;
    report.id = idOf(name);
    report.label = name;
    report.result = result;
    report.status = status;
    report.meaning = std::string(name) + " meaning";
    return report;
}

// The address is used for the restart record only; a stepping record gets a fixed name and number,
// because the walk learns no IPv4 address from such a call.
Adapter adapter(bool restart, const char* address, const char* gateway) {
    Adapter a;
    a.restart = restart;
    if (restart) {
        a.ipv4Address = address;
        a.description = "first";
    } else {
        a.name = "uvx0";
        a.addressNumber = 857870594;
    }
    a.gateway = gateway;
    return a;
}

// A run of every step, all ok, on a machine with one adapter that has an
// address and a gateway.
Report cleanRun() {
    Report report;
    report.toolVersion = "1.2.0";
    report.target = qvrxdiag::explain::kTarget;
    report.library = {"ulmavexa.dll", "/lib/ulmavexa.dll", "/lib/ulmavexa.dll", "1.2.0.0",
                      "file version resource"};
    report.settings.logDirectory = "/tmp/run";
    report.settings.pingHost = "127.0.0.1";
    const StepStatus ok = StepStatus::ok;
    // The vector's order is used by the lines below: index 6 is the adapter walk, 7 the firewall
    // state and 8 the port probe. A step inserted before them would put their values into the
    // wrong reports.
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
    // Set to false and not left empty, since an empty value means that the state could not be
    // read.
    report.steps[7].firewallEnabled = false;
    report.steps[8].port = 40000;
    return report;
}

// Hands out a reference, so the changes in the table below alter the report itself. Throws when
// the run does not hold the step, which would otherwise let a row test an unchanged report.
StepReport& stepOf(Report& report, const std::string& name) {
    for (StepReport& s : report.steps)
        if (s.id == idOf(name)) return s;
    throw std::logic_error("no step " + name);
}

// Keeps the order of the findings, so a test that compares the list also checks which one comes
// first.
std::vector<std::string> ids(const std::vector<Finding>& found) {
    std::vector<std::string> out;
    for (const Finding& f : found) out.emplace_back(qvrxdiag::findingName(f.code));
    return out;
}

std::vector<std::string> names(const std::vector<qvrxdiag::StepId>& steps) {
    std::vector<std::string> out;
    for (const qvrxdiag::StepId id : steps) out.emplace_back(qvrxdiag::stepName(id));
    return out;
}

// Each row takes the clean run, changes it to look like one condition of the machine, and expects
// the findings for just that. The clean row guards the others: findings that the base run already
// had would show up there.
TEST(QvrxdiagVerdicts, EachMachineConditionIsOneFindingWithItsCause) {
    const struct {
        const char* what;
        // A plain function pointer is enough, because the changes need only the report they are
        // given.
        void (*change)(Report&);
        std::vector<std::string> findings;
        // Compared with the steps of the first finding only; where a row expects two findings, the
        // second is checked by its name alone.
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
             // A gateway on the second adapter takes away both findings. The library tells an IPv4
             // address for the first adapter only, so a first adapter without one does not prove
             // that the machine has none when another has a gateway.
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
             StepReport& firewall = stepOf(r, "firewall-state");
             firewall.result = -1;
             firewall.status = StepStatus::failed;
             // The clean run had set this to false, which means "off"; it must be emptied, or the
             // report would show a state that could not be read.
             firewall.firewallEnabled.reset();
             firewall.platformCode = 0x80070005;
             firewall.printed = "CoCreateInstance failed: 0x80070005\n";
         },
         {"firewall-unreadable"},
         {"firewall-state"},
         kNative ? "CAP_NET_ADMIN" : "administrator"},
        {"no ICMP socket / no ICMP.DLL",
         [](Report& r) {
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
             // This flag is the only difference from the row before it. Code 7 is the same in
             // both, but the finding changes from no-echo-reply to echo-rejected.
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
             r.settings.port = 40000;
             // The probe's result becomes 0 while its status stays ok: a port in use is a proper
             // answer. With it the two failed datagram steps are explained by the port, whereas
             // with the clean run's result of 1 the next row calls them lost.
             stepOf(r, "port-probe").result = 0;
             StepReport& send = stepOf(r, "send-message");
             // The send was never made, unlike the receive, which was called and returned -1; the
             // finding has to cover both.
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
             r.settings.logDirectoryProblem = "Permission denied";
             // Six steps fail for one reason and must come out as one finding that lists them all,
             // not as six. close-log is left ok.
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
             // These are the codes that a shell returns for a command it cannot find: 127 from a
             // POSIX shell and 9009 from the Windows command interpreter.
             dump.result = kNative ? 127 : 9009;
             dump.status = StepStatus::failed;
         },
         {"adapter-dump-failed"},
         {"dump-adapter-info"},
         kNative ? "iproute2" : "ipconfig.exe"},
        {"a failure the tool cannot explain",
         [](Report& r) {
             // Nothing else in the report points to a cause, neither a directory problem nor a
             // record problem, so only the general finding is left.
             stepOf(r, "init-log").result = 1;
             stepOf(r, "init-log").status = StepStatus::failed;
         },
         {"step-failed"},
         {"init-log"},
         "not known"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new clean run for each row, so the changes of one do not reach the next.
        Report report = cleanRun();
        c.change(report);
        const std::vector<Finding> found = qvrxdiag::findings(report);
        EXPECT_EQ(ids(found), c.findings);
        // None of these conditions is the library's fault, so its check passes in every row while
        // the exit status is 1 as soon as there is a finding.
        EXPECT_TRUE(qvrxdiag::libraryCheckPassed(report));
        EXPECT_EQ(qvrxdiag::exitStatus(report), c.findings.empty() ? 0 : 1);
        // The lines below read the first finding, which the rows without findings do not have.
        if (found.empty()) continue;
        EXPECT_EQ(names(found[0].steps), c.explained);
        EXPECT_FALSE(found[0].seen.empty());
        // Cause and action are joined, because the expected part stands in the one in some rows
        // and in the other in others.
        const std::string text = found[0].cause + " / " + found[0].action;
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    }
}

// The opposite of the table above: a step that is not as documented fails the library check and
// gives exit status 1, but leaves the findings about the machine empty.
TEST(QvrxdiagVerdicts, LibraryCheckNamesTheExportAndItsStep) {
    Report report = cleanRun();
    StepReport& ping = stepOf(report, "ping");
    ping.status = StepStatus::notAsDocumented;
    ping.problems = {"the round trip is 12 after code 7, not 255"};
    EXPECT_FALSE(qvrxdiag::libraryCheckPassed(report));
    EXPECT_EQ(qvrxdiag::exitStatus(report), 1);
    EXPECT_EQ(ids(qvrxdiag::findings(report)), std::vector<std::string>{})
        << "a library fault is no finding about the machine";
    const std::vector<qvrxdiag::ExportCheck> checks = qvrxdiag::libraryCheck(report);
    // There is one entry for each export, called or not, in the order of the ordinals 1 to 13.
    // That is why the entries below can be reached by ordinal less one, such as index 2 for the
    // third export.
    ASSERT_EQ(checks.size(), 13u);
    for (size_t i = 0; i < checks.size(); ++i)
        EXPECT_EQ(checks[i].ordinal, static_cast<int>(i + 1));
    EXPECT_EQ(checks[2].exportName, "QVRXPing");
    // The step's name is put before the problem, since one export may be called by several steps.
    EXPECT_EQ(checks[2].problems,
              std::vector<std::string>{"ping: the round trip is 12 after code 7, not 255"});
    EXPECT_EQ(checks[7].exportName, "QVRXWriteLog");
    // The three calls are those of write-log-start, write-log-library and write-log-end.
    EXPECT_EQ(checks[7].calls, 3);
    EXPECT_EQ(checks[11].exportName, "QVRXLogFileContents");
    // No step of the clean run calls this export; it is listed with 0 calls and not left out.
    EXPECT_EQ(checks[11].calls, 0);
}

// An interrupted run gives 130 although its steps are all ok, so the interruption comes first. 130
// is the shell convention of 128 plus the number of the interrupt signal, 2.
TEST(QvrxdiagVerdicts, ExitStatus) {
    Report interrupted = cleanRun();
    interrupted.interrupted = true;
    EXPECT_EQ(qvrxdiag::exitStatus(interrupted), 130);
    for (const auto kind :
         {qvrxdiag::ErrorKind::libraryNotLoadable, qvrxdiag::ErrorKind::exportsMissing}) {
        Report stopped = cleanRun();
        // A run that stops this early has no steps, and the status must come from the kind of
        // error alone.
        stopped.steps.clear();
        stopped.errorKind = kind;
        EXPECT_EQ(qvrxdiag::exitStatus(stopped), 3);
    }
    Report noSockets = cleanRun();
    noSockets.steps.clear();
    noSockets.errorKind = qvrxdiag::ErrorKind::socketsNotStarted;
    // Sockets that cannot be started are the machine's trouble and not the library's, so this is 1
    // and not the 3 of a library that cannot be used.
    EXPECT_EQ(qvrxdiag::exitStatus(noSockets), 1);
}

// The schema's lists are the tool's: each written once in the tool, checked here.
TEST(QvrxdiagJson, TheSchemaListsTheToolsStepsFindingsAndExitStatuses) {
    // The path comes in as a macro from the build. The message of the check below prints it, as a
    // wrong path is the likeliest reason for a failure here.
    std::FILE* file = std::fopen(QVRXDIAG_REPORT_SCHEMA, "rb");
    ASSERT_NE(file, nullptr) << QVRXDIAG_REPORT_SCHEMA;
    std::string text;
    char buffer[4096];
    // Reads in blocks until fread delivers nothing, so the size of the schema need not be known
    // and the last, shorter block is taken too.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    const json schema = json::parse(text);
    const json& defs = schema.at("$defs");

    std::vector<std::string> steps;
    for (const qvrxdiag::StepDefinition& definition : qvrxdiag::stepDefinitions())
        steps.emplace_back(definition.name);
    // The lists are compared with their order, so a step added to the tool must stand at the same
    // place in the schema. The findings below are held to the same rule.
    EXPECT_EQ(defs.at("stepName").at("enum").get<std::vector<std::string>>(), steps);

    std::vector<std::string> findings;
    for (const qvrxdiag::FindingKind& kind : qvrxdiag::findingKinds())
        findings.emplace_back(kind.id);
    EXPECT_EQ(defs.at("finding")
                  .at("properties")
                  .at("finding")
                  .at("enum")
                  .get<std::vector<std::string>>(),
              findings);

    // A report's status: every one but wrong arguments, which prints no
    // report, and qvrxdiag peer's own.
    std::vector<int> statuses;
    for (const qvrxdiag::ExitStatusMeaning& status : qvrxdiag::exitStatuses())
        if (status.status != qvrxdiag::ExitStatus::usage &&
            status.status != qvrxdiag::ExitStatus::cannotListen)
            statuses.push_back(static_cast<int>(status.status));
    // The search goes by content and not by name: it takes the definition that has an exit_status
    // property. The pointer leads into the parsed schema and is good as long as that lives.
    const json* exitStatus = nullptr;
    for (const auto& [name, def] : defs.items())
        if (def.contains("properties") && def.at("properties").contains("exit_status"))
            exitStatus = &def.at("properties").at("exit_status");
    // Stops the test when no definition has the property, since the next line dereferences the
    // pointer.
    ASSERT_NE(exitStatus, nullptr);
    EXPECT_EQ(exitStatus->at("enum").get<std::vector<int>>(), statuses);

    // A finding's code is its place in the table of kinds, so a kind added in one place only would
    // shift the names of those after it.
    for (size_t i = 0; i < qvrxdiag::findingKinds().size(); ++i)
        EXPECT_EQ(static_cast<size_t>(qvrxdiag::findingKinds()[i].code), i);
}

// --- the text ------------------------------------------------------------------------------

Report smallRun() {
    Report report;
    report.toolVersion = "1.2.0";
    report.target = "native";
    report.library = {"libulmavexa.so", "/opt/lib/libulmavexa.so.1",
                      "/opt/lib/libulmavexa.so.1.2.0", "1.2.0", "file name"};
    report.settings.logDirectory = "/tmp/run";
    report.settings.pingHost = "127.0.0.1";
    // Close-log is named as left out, which gives the head of the text and the JSON something to
    // show.
    report.settings.left = {qvrxdiag::StepId::closeLog};
    StepReport walk = step("adapter-walk", 0, StepStatus::ok);
    walk.label = "walk the adapters";
    walk.meaning = "2 adapters";
    // Marks the step as one with adapters to show. The label and the meaning are set by hand,
    // because step() would only repeat the step's name.
    walk.adapterWalk = true;
    // No address on the first adapter and no gateway on either give two findings, and the failed
    // echo below gives the third. The different DHCP values make the text show both "No" and
    // "Yes".
    walk.adapters = {adapter(true, "0.0.0.0", "0.0.0.0"), adapter(false, "", "0.0.0.0")};
    walk.adapters[0].description = "uvx1";
    walk.adapters[1].dhcp = 1;
    StepReport ping = step("ping", 7, StepStatus::failed);
    ping.label = "echo 127.0.0.1";
    ping.bound = "up to 5 s";
    ping.meaning = "no echo reply within 5 s";
    // Copies both steps, so they have to be complete by now.
    report.steps = {walk, ping};
    return report;
}

TEST(QvrxdiagText, ShowsStepsAdaptersUnderTheirNamesAndTheVerdicts) {
    // The whole text is compared, spaces and dots included. Causes and actions are fetched from
    // the explain functions because they differ by target, so this test pins where they stand and
    // not what they say. The 11 exports not called are the 13 less the two that the walk and the
    // echo use.
    const std::string expected =
        "qvrxdiag 1.2.0 (native)\n"
        "library        /opt/lib/libulmavexa.so.1\n"
        "               the file /opt/lib/libulmavexa.so.1.2.0\n"
        "               version 1.2.0 (file name)\n"
        "log directory  /tmp/run\n"
        "echo host      127.0.0.1\n"
        "left out       close-log\n"
        "\n"
        "  1/2  walk the adapters ......................................... ok, result 0: 2 "
        "adapters\n"
        "        adapter 1, from the restart call\n"
        "          description                      uvx1\n"
        "          IPv4 address                     0.0.0.0\n"
        "          gateway                          0.0.0.0\n"
        "          DHCP                             No\n"
        "        adapter 2, from a stepping call\n"
        "          adapter name                     uvx0\n"
        "          hardware address, first 4 bytes  02-11-22-33\n"
        "          gateway                          0.0.0.0\n"
        "          DHCP                             Yes\n"
        "        (the library tells the first adapter's IPv4 address and description,\n"
        "        and of the others their name and the first 4 bytes of their hardware "
        "address)\n"
        "  2/2  echo 127.0.0.1, up to 5 s ................................. FAILED, result 7: no "
        "echo "
        "reply within 5 s\n"
        "\n"
        "library check: passed: every export called answered as documented\n"
        "    not called: 11 of 13 exports, their steps left out\n"
        "\n"
        "findings about this machine: 3\n"
        "  1. no IPv4 address (no-ipv4-address)\n"
        "       seen:   the first adapter, \"uvx1\", has no IPv4 address (0.0.0.0), and no "
        "adapter a gateway; the library tells only the first adapter's IPv4 address\n"
        "       cause:  " +
        qvrxdiag::explain::noIpv4Address().cause +
        "\n       to do:  " + qvrxdiag::explain::noIpv4Address().action +
        "\n"
        "       steps:  adapter-walk\n"
        "  2. no default gateway (no-default-gateway)\n"
        "       seen:   no adapter has a gateway (every one shows 0.0.0.0)\n"
        "       cause:  " +
        qvrxdiag::explain::noDefaultGateway().cause +
        "\n       to do:  " + qvrxdiag::explain::noDefaultGateway().action +
        "\n"
        "       steps:  adapter-walk\n"
        "  3. no echo reply (no-echo-reply)\n"
        "       seen:   127.0.0.1 sent no echo reply within 5 s\n"
        "       cause:  " +
        qvrxdiag::explain::noEchoReply(true).cause +
        "\n       to do:  " + qvrxdiag::explain::noEchoReply(true).action +
        "\n"
        "       steps:  ping\n"
        "\n"
        "result: 2 steps run: 1 ok, 1 failed; library check passed; 3 findings\n";
    EXPECT_EQ(qvrxdiag::textReport(smallRun()), expected);
}

// A live run prints the report piece by piece, and the pieces joined must be the same bytes as the
// whole. A change to one of the two ways of printing shows up here.
TEST(QvrxdiagText, LiveLinesAreThePiecesOfTheWholeReport) {
    Report report = smallRun();
    std::string live = qvrxdiag::textHead(report);
    // Steps are numbered from 1 in the text, hence i + 1; the last argument is the total that
    // stands after the slash.
    for (size_t i = 0; i < report.steps.size(); ++i)
        live += qvrxdiag::textStepStart(report.steps[i], i + 1, 2) +
                qvrxdiag::textStepEnd(report.steps[i]);
    EXPECT_EQ(live + qvrxdiag::textClosing(report), qvrxdiag::textReport(report));
    // The start line ends without a line feed: the end follows on the same line.
    EXPECT_EQ(qvrxdiag::textStepStart(report.steps[1], 2, 2).back(), '.');
}

TEST(QvrxdiagText, AnInterruptedRunSaysWhereAndWhatWasLeft) {
    Report report = smallRun();
    report.interrupted = true;
    report.interruptedDuring = "echo 127.0.0.1";
    // A step not reached still counts in the total: two run and one not run make the "1/3" and the
    // "2 of 3 steps run" below.
    report.notRun = {qvrxdiag::StepId::writeLogEnd};
    const std::string text = qvrxdiag::textReport(report);
    EXPECT_NE(text.find("\ninterrupted (Ctrl-C) during echo 127.0.0.1; not run: write-log-end\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  1/3  walk the adapters"), std::string::npos) << text;
    // The interruption comes first in the summary, but the counts and the three findings from the
    // steps that did run are kept.
    EXPECT_EQ(qvrxdiag::summaryLine(report),
              "interrupted during echo 127.0.0.1; 2 of 3 steps run: 1 ok, 1 failed; library check "
              "passed; 3 findings");
}

// With no steps the text is just the head and the closing part. The reason appears twice on
// purpose, once under the library and once in the result line, which has to make sense by itself.
TEST(QvrxdiagText, ARunThatCannotStartSaysWhyAndWhere) {
    Report report;
    report.toolVersion = "1.2.0";
    report.target = "win32";
    report.library.requested = "ulmavexa.dll";
    report.errorKind = qvrxdiag::ErrorKind::libraryNotLoadable;
    report.error = "cannot load the library ulmavexa.dll: error 126, Module not found.";
    report.searched = "the program's directory C:\\bin, ...";
    EXPECT_EQ(qvrxdiag::textHead(report) + qvrxdiag::textClosing(report),
              "qvrxdiag 1.2.0 (win32)\n"
              "library        ulmavexa.dll\n"
              "cannot run: cannot load the library ulmavexa.dll: error 126, Module not found.\n"
              "  searched: the program's directory C:\\bin, ...\n"
              "result: no step run: cannot load the library ulmavexa.dll: error 126, Module not "
              "found.\n");
}

// --- JSON ----------------------------------------------------------------------------------

TEST(QvrxdiagText, AFewStepsLeftOutAreListedManyCounted) {
    using qvrxdiag::StepId;
    Report report = smallRun();
    report.settings.left = {StepId::closeLog, StepId::ping};
    EXPECT_NE(qvrxdiag::textHead(report).find("\nleft out       close-log, ping\n"),
              std::string::npos);
    // Starts the second half with an empty list; the loop then leaves out all but init-log and
    // close-log.
    report.settings.left.clear();
    // Without peers, the peer steps are not left out: they are none of the run's.
    for (const qvrxdiag::StepDefinition& definition : qvrxdiag::stepDefinitions())
        if (definition.id != StepId::initLog && definition.id != StepId::closeLog &&
            definition.id < StepId::peerSend)
            report.settings.left.push_back(definition.id);
    // Of the 14 steps before the peer steps two are kept, so 12 are left out. For so many the line
    // gives the count and names the ones that run, where the short list above named those left
    // out.
    EXPECT_NE(qvrxdiag::textHead(report).find(
                  "\nleft out       12 of 14 steps; run: init-log, close-log\n"),
              std::string::npos)
        << qvrxdiag::textHead(report);
}

TEST(QvrxdiagJson, FieldsAreTyped) {
    Report report = smallRun();
    // smallRun sets the echo host in the settings only; here the step gets its own as well.
    report.steps[1].host = "127.0.0.1";
    report.settings.port = 40000;
    const std::string out = qvrxdiag::jsonDocument(report);
    // The first line feed is also the last character, so the document is one line and can be read
    // as such.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line";
    const json document = json::parse(out);
    EXPECT_EQ(document.at("schema"), 2);
    EXPECT_EQ(document.at("type"), "report");
    EXPECT_EQ(document.at("tool"),
              json({{"name", "qvrxdiag"}, {"version", "1.2.0"}, {"target", "native"}}));
    EXPECT_EQ(document.at("library").at("version"), "1.2.0");
    EXPECT_EQ(document.at("port"), 40000);
    EXPECT_EQ(document.at("exit_status"), 1);
    EXPECT_EQ(document.at("left_out"), json::array({"close-log"}));
    const json& walk = document.at("steps").at(0);
    EXPECT_EQ(walk.at("schema"), 2);
    EXPECT_EQ(walk.at("type"), "step");
    EXPECT_EQ(walk.at("result"), 0);
    // Compared as a whole object, so an unexpected key fails as well. The restart record has no
    // adapter name and no hardware address, in place of empty ones that a reader could take for
    // data.
    EXPECT_EQ(walk.at("adapters").at(0), json({{"record", "restart"},
                                               {"ipv4_address", "0.0.0.0"},
                                               {"description", "uvx1"},
                                               {"gateway", "0.0.0.0"},
                                               {"dhcp_enabled", false},
                                               {"dhcp_value", 0}}));
    // address_text is empty because the fixture sets only the number; the bytes 02-11-22-33 are
    // worked out from it.
    EXPECT_EQ(walk.at("adapters").at(1), json({{"record", "stepping"},
                                               {"adapter_name", "uvx0"},
                                               {"hardware_address_first_4_bytes", "02-11-22-33"},
                                               {"hardware_address_number", 857870594},
                                               {"address_text", ""},
                                               {"gateway", "0.0.0.0"},
                                               {"dhcp_enabled", true},
                                               {"dhcp_value", 1}}));
    const json& ping = document.at("steps").at(1);
    EXPECT_EQ(ping.at("result"), 7);
    EXPECT_EQ(ping.at("status"), "failed");
    // A value that was not measured is null and its key is still there, so a reader can tell
    // "none" from 0.
    EXPECT_EQ(ping.at("round_trip_ms"), nullptr);
    EXPECT_EQ(ping.at("bound"), "up to 5 s");
    std::vector<std::string> found;
    for (const json& finding : document.at("findings")) found.push_back(finding.at("finding"));
    EXPECT_EQ(found,
              (std::vector<std::string>{"no-ipv4-address", "no-default-gateway", "no-echo-reply"}));

    // --json-lines: the same step objects one a line, then the summary.
    EXPECT_EQ(json::parse(qvrxdiag::jsonStep(report.steps[1], 2)), ping);
    json summary = json::parse(qvrxdiag::jsonSummary(report));
    EXPECT_EQ(summary.at("type"), "summary");
    EXPECT_FALSE(summary.contains("steps"));
    // The summary is the document without its steps and with another type. Building it that way
    // here means that a field added to only one of them is noticed.
    json withoutSteps = document;
    withoutSteps.erase("steps");
    withoutSteps["type"] = "summary";
    EXPECT_EQ(summary, withoutSteps);
}

// A reader must get the same shape when nothing ran: steps is an empty array and not missing, the
// unset log directory is null, and the error object carries the reason with its kind and the
// missing exports.
TEST(QvrxdiagJson, ARunThatCannotStartIsStillOneDocument) {
    Report report;
    report.toolVersion = "1.2.0";
    report.target = "native";
    report.library.requested = "libulmavexa.so";
    report.errorKind = qvrxdiag::ErrorKind::exportsMissing;
    report.error = "the library x lacks the export QVRXPing";
    report.missingExports = {"QVRXPing"};
    const json document = json::parse(qvrxdiag::jsonDocument(report));
    EXPECT_EQ(document.at("error"), json({{"kind", "exports-missing"},
                                          {"message", "the library x lacks the export QVRXPing"},
                                          {"searched", nullptr},
                                          {"missing_exports", {"QVRXPing"}}}));
    EXPECT_EQ(document.at("steps"), json::array());
    EXPECT_EQ(document.at("log_directory"), nullptr);
    // The 3 stands for a library that cannot be used, the same status that the verdicts give for
    // this kind of error.
    EXPECT_EQ(document.at("exit_status"), 3);
    EXPECT_EQ(document.at("summary"), "no step run: the library x lacks the export QVRXPing");
}

// Adapter names and descriptions come in the system's code page; the
// library's texts may hold any byte but NUL. Each case: the bytes, and the
// text that parsing the JSON must give back.
struct BytesCase {
    const char* what;
    // A std::string and not a pointer, since one case has a NUL byte in the middle and needs its
    // length given.
    std::string bytes;
    std::string parsed;
};

// Must stand before the table below: both are set up at run time in the order of the file, and the
// table's entries are built from it.
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Some literals are split because a hexadecimal escape takes in every hex digit that follows:
// "\x01b" would be one escape, while "\x01" "b" is a byte and a letter. A sequence cut short
// becomes one replacement for all its bytes together, and the bytes after it are read afresh, so
// the valid pair behind a stray lead byte is kept.
const BytesCase kBytesCases[] = {
    {"plain ASCII", "Intel PRO/1000 MT", "Intel PRO/1000 MT"},
    {"quotes and backslashes", "\"eth0\" \\Device\\{4D36E972}", "\"eth0\" \\Device\\{4D36E972}"},
    {"control characters",
     std::string("a\x01"
                 "b\tc\r\nd\x1f"
                 "e\x7f"
                 "f\x1b[0m"),
     std::string("a\x01"
                 "b\tc\r\nd\x1f"
                 "e\x7f"
                 "f\x1b[0m")},
    {"a NUL byte", std::string("a\0b", 3), std::string("a\0b", 3)},
    {"valid UTF-8 kept", "Intel\xC2\xAE Ethernet \xE2\x80\x93 \xF0\x9F\x94\x8C",
     "Intel\xC2\xAE Ethernet \xE2\x80\x93 \xF0\x9F\x94\x8C"},
    {"code page 1252 bytes", "Realtek\xAE PCIe \x96 Caf\xE9",
     "Realtek" + kReplacement + " PCIe " + kReplacement + " Caf" + kReplacement},
    {"every high byte alone", "\x80 \xBF \xC0 \xC1 \xF5 \xFF",
     kReplacement + " " + kReplacement + " " + kReplacement + " " + kReplacement + " " +
         kReplacement + " " + kReplacement},
    {"a sequence cut short, then ASCII", "x\xE2\x82y", "x" + kReplacement + "y"},
    {"a sequence cut short by the end", "end\xF0\x9F\x94", "end" + kReplacement},
    {"a lead byte before another lead", "\xC3\xC3\xA9", kReplacement + "\xC3\xA9"},
};

TEST(QvrxdiagJson, StaysValidWhateverBytesTheTextsHold) {
    for (const BytesCase& c : kBytesCases) {
        SCOPED_TRACE(c.what);
        Report report = smallRun();
        // The bytes go into fields of the library, an adapter of each kind and a step, so a field
        // that is written without the common conversion is found.
        report.library.path = c.bytes;
        report.steps[0].adapters[0].description = c.bytes;
        report.steps[0].adapters[1].name = c.bytes;
        report.steps[1].meaning = c.bytes;
        report.steps[1].printed = c.bytes;
        // jsonStep is checked next to the whole document, because --json-lines prints steps
        // through it.
        for (const std::string& out :
             {qvrxdiag::jsonDocument(report), qvrxdiag::jsonStep(report.steps[1], 2)}) {
            // The output is pure ASCII, so other characters must be written as escapes. It stays
            // readable whatever encoding the reader's terminal or file assumes.
            for (const char byte : out) ASSERT_LT(static_cast<unsigned char>(byte), 0x80) << out;
            // Declared outside the macro, as the check runs its statement in a block of its own.
            json parsed;
            ASSERT_NO_THROW(parsed = json::parse(out)) << out;
        }
        const json parsed = json::parse(qvrxdiag::jsonDocument(report));
        // Valid output is not enough: the text must also come back as the table says, with the
        // good characters kept and a replacement only for the bad bytes.
        EXPECT_EQ(parsed.at("library").at("path").get<std::string>(), c.parsed);
        const json& adapters = parsed.at("steps").at(0).at("adapters");
        EXPECT_EQ(adapters.at(0).at("description").get<std::string>(), c.parsed);
        EXPECT_EQ(adapters.at(1).at("adapter_name").get<std::string>(), c.parsed);
        EXPECT_EQ(parsed.at("steps").at(1).at("meaning").get<std::string>(), c.parsed);
        EXPECT_EQ(parsed.at("steps").at(1).at("printed").get<std::string>(), c.parsed);
    }
}

// Overlong forms, surrogates and code points above U+10FFFF are not UTF-8
// either: none of their bytes may reach the output as they are.
TEST(QvrxdiagJson, RejectsMalformedUtf8Forms) {
    const std::string forms[] = {"\xC0\xAF",     "\xE0\x80\xAF",     "\xED\xA0\x80",
                                 "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80"};
    for (const std::string& form : forms) {
        SCOPED_TRACE(testing::PrintToString(form));
        Report report = smallRun();
        // The brackets show that the conversion neither swallows the character after a bad
        // sequence nor touches the one before it.
        report.library.requested = "<" + form + ">";
        const std::string library =
            json::parse(qvrxdiag::jsonDocument(report)).at("library").at("requested");
        // Must hold before front, back and the subtraction of 2 below are used.
        ASSERT_GE(library.size(), 2u);
        EXPECT_EQ(library.front(), '<');
        EXPECT_EQ(library.back(), '>');
        const std::string inner = library.substr(1, library.size() - 2);
        ASSERT_FALSE(inner.empty());
        // How many replacements a form gives is left open. What is between the brackets must be at
        // least one, and nothing but whole replacements of three bytes each.
        ASSERT_EQ(inner.size() % kReplacement.size(), 0u) << inner;
        for (size_t i = 0; i < inner.size(); i += kReplacement.size())
            EXPECT_EQ(inner.substr(i, kReplacement.size()), kReplacement);
    }
}

}  // namespace
