// The report as JSON: typed fields, one document even for a run that
// cannot start, the schema's lists the tool's own, and 7-bit ASCII whatever
// bytes the library's texts hold.
#include "json_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report_fixtures.h"
#include "steps.h"

namespace {

using nlohmann::json;
using namespace reportfixtures;  // NOLINT(google-build-using-namespace)

// The schema is a hand-readable JSON file whose enums repeat tables held in the tool's code. Each
// enum is compared as a vector, so order counts as well as content: a step, finding or status
// added to or moved in a table needs the same change in the schema.
TEST(QvrxdiagJson, TheSchemaListsTheToolsStepsFindingsAndExitStatuses) {
    std::FILE* file = std::fopen(QVRXDIAG_REPORT_SCHEMA, "rb");
    ASSERT_NE(file, nullptr) << QVRXDIAG_REPORT_SCHEMA;
    std::string text;
    char buffer[4096];
    // A file larger than the buffer takes several rounds; the loop ends at the first read that
    // yields nothing.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    const json schema = json::parse(text);
    // A reference into schema, as exitStatus is below, so schema must outlive both and stay
    // unchanged.
    const json& defs = schema.at("$defs");

    std::vector<std::string> steps;
    for (const qvrxdiag::StepDefinition& definition : qvrxdiag::stepDefinitions())
        steps.emplace_back(definition.name);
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

    // A report's status: every one but wrong arguments, which prints no report.
    std::vector<int> statuses;
    for (const qvrxdiag::ExitStatusMeaning& status : qvrxdiag::exitStatuses())
        if (status.status != qvrxdiag::ExitStatus::usage)
            statuses.push_back(static_cast<int>(status.status));
    // The definition holding exit_status is found by its property, not by its name, so renaming it
    // in the schema does not break the test. If several definitions had the property, the last one
    // visited would be checked.
    const json* exitStatus = nullptr;
    for (const auto& [name, def] : defs.items())
        if (def.contains("properties") && def.at("properties").contains("exit_status"))
            exitStatus = &def.at("properties").at("exit_status");
    ASSERT_NE(exitStatus, nullptr);
    EXPECT_EQ(exitStatus->at("enum").get<std::vector<int>>(), statuses);

    // A kind's code is also its position in the table: the first has code 0, the next 1. A kind
    // inserted in the middle must therefore go to the same place in the enumeration.
    for (size_t i = 0; i < qvrxdiag::findingKinds().size(); ++i)
        EXPECT_EQ(static_cast<size_t>(qvrxdiag::findingKinds()[i].code), i);
}

// --- JSON ----------------------------------------------------------------------------------

TEST(QvrxdiagJson, FieldsAreTyped) {
    Report report = smallRun();
    report.steps[1].host = "127.0.0.1";
    report.settings.port = 40000;
    const std::string out = qvrxdiag::jsonDocument(report, qvrxdiag::verdictsOf(report));
    // The first line feed must be the last character, so text fields cannot bring raw line breaks
    // into the document. Empty output is left to the parse on the next line, which throws on it.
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
    // Whole objects are compared, so a missing or an extra key fails too. JSON booleans and
    // numbers never compare equal, which keeps dhcp_enabled a real boolean beside the number in
    // dhcp_value.
    EXPECT_EQ(walk.at("adapters").at(0), json({{"record", "restart"},
                                               {"ipv4_address", "0.0.0.0"},
                                               {"description", "uvx1"},
                                               {"gateway", "0.0.0.0"},
                                               {"dhcp_enabled", false},
                                               {"dhcp_value", 0}}));
    // A stepping record carries the adapter's name and an address number where a restart record
    // has a description and a dotted address, as the two paths of the adapter walk deliver them.
    // The number is the four bytes read little-endian: 02-11-22-33 is 0x33221102, which is
    // 857870594.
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
    // The key must be present and hold null: at() throws when a key is missing.
    EXPECT_EQ(ping.at("round_trip_ms"), nullptr);
    EXPECT_EQ(ping.at("bound"), "up to 5 s");
    std::vector<std::string> found;
    for (const json& finding : document.at("findings")) found.push_back(finding.at("finding"));
    EXPECT_EQ(found,
              (std::vector<std::string>{"no-ipv4-address", "no-default-gateway", "no-echo-reply"}));

    // --json-lines: the same step objects one a line, then the summary.
    EXPECT_EQ(json::parse(qvrxdiag::jsonStep(report.steps[1], 2)), ping);
    // Not const, unlike the other parsed values, but only read here. The summary must equal the
    // full document without its steps and with another type, so a field added to one form has to
    // be added to the other.
    json summary = json::parse(qvrxdiag::jsonSummary(report, qvrxdiag::verdictsOf(report)));
    EXPECT_EQ(summary.at("type"), "summary");
    EXPECT_FALSE(summary.contains("steps"));
    json withoutSteps = document;
    withoutSteps.erase("steps");
    withoutSteps["type"] = "summary";
    EXPECT_EQ(summary, withoutSteps);
}

// The report is filled by hand and has no steps. Fields without a value still appear, as null or
// as an empty array, so a reader finds the same keys whether or not the run started.
TEST(QvrxdiagJson, ARunThatCannotStartIsStillOneDocument) {
    Report report;
    report.toolVersion = "1.2.0";
    report.target = "native";
    report.library.requested = "libulmavexa.so";
    report.errorKind = qvrxdiag::ErrorKind::exportsMissing;
    // The text names another library than the one requested above, which shows that the message
    // and the summary take it word for word.
    report.error = "the library x lacks the export QVRXPing";
    report.missingExports = {"QVRXPing"};
    const json document = json::parse(qvrxdiag::jsonDocument(report, qvrxdiag::verdictsOf(report)));
    EXPECT_EQ(document.at("error"), json({{"kind", "exports-missing"},
                                          {"message", "the library x lacks the export QVRXPing"},
                                          {"searched", nullptr},
                                          {"missing_exports", {"QVRXPing"}}}));
    EXPECT_EQ(document.at("steps"), json::array());
    EXPECT_EQ(document.at("log_directory"), nullptr);
    EXPECT_EQ(document.at("exit_status"), 3);
    EXPECT_EQ(document.at("summary"), "no step run: the library x lacks the export QVRXPing");
}

// Adapter names and descriptions come in the system's code page; the
// library's texts may hold any byte but NUL. Each case: the bytes, and the
// text that parsing the JSON must give back.
struct BytesCase {
    const char* what;
    // A std::string rather than a character pointer, so that a case can hold a NUL byte; such a
    // case gives its length, since the constructor would otherwise stop at the NUL.
    std::string bytes;
    std::string parsed;
};

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Must stay below kReplacement, since both are initialised at run time in the order they stand.
// Literals are split after a hex escape where the next letter is a hex digit: "\x01b" would be the
// single character 0x1B. A sequence cut short becomes one replacement character however many bytes
// it had, and decoding resumes at the byte that broke it: in C3 C3 A9 the first byte is replaced
// and the other two are kept as one character.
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

// The same bytes go through five text fields at once, in the library, an adapter and a step, so a
// field written without the escaping shows up.
TEST(QvrxdiagJson, StaysValidWhateverBytesTheTextsHold) {
    for (const BytesCase& c : kBytesCases) {
        SCOPED_TRACE(c.what);
        Report report = smallRun();
        report.library.path = c.bytes;
        report.steps[0].adapters[0].description = c.bytes;
        report.steps[0].adapters[1].name = c.bytes;
        report.steps[1].meaning = c.bytes;
        report.steps[1].printed = c.bytes;
        for (const std::string& out : {qvrxdiag::jsonDocument(report, qvrxdiag::verdictsOf(report)),
                                       qvrxdiag::jsonStep(report.steps[1], 2)}) {
            for (const char byte : out) ASSERT_LT(static_cast<unsigned char>(byte), 0x80) << out;
            json parsed;
            ASSERT_NO_THROW(parsed = json::parse(out)) << out;
        }
        const json parsed =
            json::parse(qvrxdiag::jsonDocument(report, qvrxdiag::verdictsOf(report)));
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
    // In order: two overlong spellings of the slash, the surrogates U+D800 and U+DFFF, U+110000,
    // which is one past the last code point, and a five-byte sequence.
    const std::string forms[] = {"\xC0\xAF",     "\xE0\x80\xAF",     "\xED\xA0\x80",
                                 "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80"};
    for (const std::string& form : forms) {
        SCOPED_TRACE(testing::PrintToString(form));
        Report report = smallRun();
        // The angle brackets show whether decoding a bad form swallows a neighbouring byte: both
        // must come back.
        report.library.requested = "<" + form + ">";
        const std::string library =
            json::parse(qvrxdiag::jsonDocument(report, qvrxdiag::verdictsOf(report)))
                .at("library")
                .at("requested");
        // Needed before front(), back() and the size() - 2 below, which would wrap round on a
        // shorter text.
        ASSERT_GE(library.size(), 2u);
        EXPECT_EQ(library.front(), '<');
        EXPECT_EQ(library.back(), '>');
        const std::string inner = library.substr(1, library.size() - 2);
        ASSERT_FALSE(inner.empty());
        // How many replacement characters a form yields is left open: C0 AF may give 3 bytes or 6.
        // Dropping the form altogether is refused by the check above.
        ASSERT_EQ(inner.size() % kReplacement.size(), 0u) << inner;
        for (size_t i = 0; i < inner.size(); i += kReplacement.size())
            EXPECT_EQ(inner.substr(i, kReplacement.size()), kReplacement);
    }
}

}  // namespace
