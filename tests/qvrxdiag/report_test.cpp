// qvrxdiag's report: the text a person reads, and JSON that stays valid
// whatever bytes the library's texts hold.
#include "report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

using nlohmann::json;
using qvrxdiag::Outcome;
using qvrxdiag::Report;
using qvrxdiag::StepReport;

Report twoSteps() {
    Report report{"1.2.0", "ulmavexa.dll", "", {}};
    report.steps.push_back({"adapter-walk", "walk the adapters",
                            Outcome{0, true, "2 adapters", "#   label\n1   eth0\n2   eth1\n"}});
    report.steps.push_back({"ping", "ping the host",
                            Outcome{7, false, "no echo reply from 127.0.0.1 within 5000 ms"}});
    return report;
}

TEST(QvrxdiagReport, TextShowsStepsDetailsAndSummary) {
    EXPECT_EQ(
        qvrxdiag::textReport(twoSteps()),
        "qvrxdiag 1.2.0, library ulmavexa.dll\n"
        "walk the adapters ........   0  2 adapters\n"
        "    #   label\n"
        "    1   eth0\n"
        "    2   eth1\n"
        "ping the host ............   7  no echo reply from 127.0.0.1 within 5000 ms  [FAILED]\n"
        "1 of 2 steps failed: ping the host\n");
}

TEST(QvrxdiagReport, SummaryLine) {
    Report report = twoSteps();
    EXPECT_FALSE(qvrxdiag::allOk(report));
    report.steps[1].outcome.ok = true;
    EXPECT_TRUE(qvrxdiag::allOk(report));
    EXPECT_EQ(qvrxdiag::summaryLine(report), "all 2 steps ok");
    report.steps[0].outcome.ok = false;
    report.steps[1].outcome.ok = false;
    EXPECT_EQ(qvrxdiag::summaryLine(report),
              "2 of 2 steps failed: walk the adapters, ping the host");

    Report stopped{"1.2.0", "x.dll", "the library x.dll lacks the export QVRXPing", {}};
    EXPECT_FALSE(qvrxdiag::allOk(stopped));
    EXPECT_EQ(qvrxdiag::summaryLine(stopped),
              "no step run: the library x.dll lacks the export QVRXPing");
}

TEST(QvrxdiagReport, JsonHoldsEveryField) {
    const std::string out = qvrxdiag::jsonReport(twoSteps());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line";
    const json parsed = json::parse(out);
    const json expected = {{"version", "1.2.0"},
                           {"library", "ulmavexa.dll"},
                           {"steps",
                            {{{"step", "adapter-walk"},
                              {"result", 0},
                              {"ok", true},
                              {"meaning", "2 adapters"},
                              {"details", "#   label\n1   eth0\n2   eth1\n"}},
                             {{"step", "ping"},
                              {"result", 7},
                              {"ok", false},
                              {"meaning", "no echo reply from 127.0.0.1 within 5000 ms"}}}},
                           {"ok", false},
                           {"summary", "1 of 2 steps failed: ping the host"}};
    EXPECT_EQ(parsed, expected);
}

TEST(QvrxdiagReport, JsonOfARunThatStoppedBeforeItsFirstStep) {
    Report report{"1.2.0", "missing.dll", "cannot load the library missing.dll: error 126", {}};
    const json parsed = json::parse(qvrxdiag::jsonReport(report));
    EXPECT_EQ(parsed.at("error"), "cannot load the library missing.dll: error 126");
    EXPECT_EQ(parsed.at("steps"), json::array());
    EXPECT_EQ(parsed.at("ok"), false);
    EXPECT_EQ(parsed.at("summary"), "no step run: cannot load the library missing.dll: error 126");
}

// Adapter names and descriptions come in the system's code page; the
// library's texts may hold any byte but NUL. Each case: the bytes, and the
// text that parsing the JSON must give back.
struct BytesCase {
    const char* what;
    std::string bytes;
    std::string parsed;
};

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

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

TEST(QvrxdiagReport, JsonStaysValidWhateverBytesTheTextsHold) {
    for (const BytesCase& c : kBytesCases) {
        SCOPED_TRACE(c.what);
        Report report{"1.2.0", c.bytes, c.bytes, {}};
        report.steps.push_back(
            {"adapter-walk", "walk the adapters", Outcome{0, true, c.bytes, c.bytes}});
        const std::string out = qvrxdiag::jsonReport(report);
        for (const char byte : out) ASSERT_LT(static_cast<unsigned char>(byte), 0x80) << out;
        json parsed;
        ASSERT_NO_THROW(parsed = json::parse(out)) << out;
        EXPECT_EQ(parsed.at("library").get<std::string>(), c.parsed);
        EXPECT_EQ(parsed.at("error").get<std::string>(), c.parsed);
        EXPECT_EQ(parsed.at("summary").get<std::string>(), "no step run: " + c.parsed);
        EXPECT_EQ(parsed.at("steps").at(0).at("meaning").get<std::string>(), c.parsed);
        EXPECT_EQ(parsed.at("steps").at(0).at("details").get<std::string>(), c.parsed);
    }
}

// Overlong forms, surrogates and code points above U+10FFFF are not UTF-8
// either: none of their bytes may reach the output as they are.
TEST(QvrxdiagReport, JsonRejectsMalformedUtf8Forms) {
    const std::string forms[] = {"\xC0\xAF",     "\xE0\x80\xAF",     "\xED\xA0\x80",
                                 "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80"};
    for (const std::string& form : forms) {
        SCOPED_TRACE(testing::PrintToString(form));
        Report report{"1.2.0", "<" + form + ">", "", {}};
        const std::string library = json::parse(qvrxdiag::jsonReport(report)).at("library");
        ASSERT_GE(library.size(), 2u);
        EXPECT_EQ(library.front(), '<');
        EXPECT_EQ(library.back(), '>');
        const std::string inner = library.substr(1, library.size() - 2);
        ASSERT_FALSE(inner.empty());
        ASSERT_EQ(inner.size() % kReplacement.size(), 0u) << inner;
        for (size_t i = 0; i < inner.size(); i += kReplacement.size())
            EXPECT_EQ(inner.substr(i, kReplacement.size()), kReplacement);
    }
}

}  // namespace
