// The report as text, byte for byte: the whole of it and the pieces the
// run prints as it goes.
#include "text_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_fixtures.h"
#include "steps.h"

namespace {

using namespace reportfixtures;  // NOLINT(google-build-using-namespace)

// --- the text ------------------------------------------------------------------------------

TEST(QvrxdiagText, ShowsStepsAdaptersUnderTheirNamesAndTheVerdicts) {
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
    EXPECT_EQ(qvrxdiag::textReport(smallRun(), qvrxdiag::verdictsOf(smallRun())), expected);
}

TEST(QvrxdiagText, LiveLinesAreThePiecesOfTheWholeReport) {
    Report report = smallRun();
    std::string live = qvrxdiag::textHead(report);
    for (size_t i = 0; i < report.steps.size(); ++i)
        live += qvrxdiag::textStepStart(report.steps[i], i + 1, 2) +
                qvrxdiag::textStepEnd(report.steps[i]);
    EXPECT_EQ(live + qvrxdiag::textClosing(report, qvrxdiag::verdictsOf(report)),
              qvrxdiag::textReport(report, qvrxdiag::verdictsOf(report)));
    // The start line ends without a line feed: the end follows on the same line.
    EXPECT_EQ(qvrxdiag::textStepStart(report.steps[1], 2, 2).back(), '.');
}

TEST(QvrxdiagText, AnInterruptedRunSaysWhereAndWhatWasLeft) {
    Report report = smallRun();
    report.interrupted = true;
    report.interruptedDuring = "echo 127.0.0.1";
    report.notRun = {qvrxdiag::StepId::writeLogEnd};
    const std::string text = qvrxdiag::textReport(report, qvrxdiag::verdictsOf(report));
    EXPECT_NE(text.find("\ninterrupted (Ctrl-C) during echo 127.0.0.1; not run: write-log-end\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  1/3  walk the adapters"), std::string::npos) << text;
    EXPECT_EQ(qvrxdiag::summaryLine(report, qvrxdiag::verdictsOf(report)),
              "interrupted during echo 127.0.0.1; 2 of 3 steps run: 1 ok, 1 failed; library check "
              "passed; 3 findings");
}

TEST(QvrxdiagText, ARunThatCannotStartSaysWhyAndWhere) {
    Report report;
    report.toolVersion = "1.2.0";
    report.target = "win32";
    report.library.requested = "ulmavexa.dll";
    report.errorKind = qvrxdiag::ErrorKind::libraryNotLoadable;
    report.error = "cannot load the library ulmavexa.dll: error 126, Module not found.";
    report.searched = "the program's directory C:\\bin, ...";
    EXPECT_EQ(
        qvrxdiag::textHead(report) + qvrxdiag::textClosing(report, qvrxdiag::verdictsOf(report)),
        "qvrxdiag 1.2.0 (win32)\n"
        "library        ulmavexa.dll\n"
        "cannot run: cannot load the library ulmavexa.dll: error 126, Module not found.\n"
        "  searched: the program's directory C:\\bin, ...\n"
        "result: no step run: cannot load the library ulmavexa.dll: error 126, Module not "
        "found.\n");
}

TEST(QvrxdiagText, AFewStepsLeftOutAreListedManyCounted) {
    using qvrxdiag::StepId;
    Report report = smallRun();
    report.settings.left = {StepId::closeLog, StepId::ping};
    EXPECT_NE(qvrxdiag::textHead(report).find("\nleft out       close-log, ping\n"),
              std::string::npos);
    report.settings.left.clear();
    for (const qvrxdiag::StepDefinition& definition : qvrxdiag::stepDefinitions())
        // Without peers, the peer steps are none of the run's, so not left out.
        if (definition.id != StepId::initLog && definition.id != StepId::closeLog &&
            definition.id < StepId::peerSend)
            report.settings.left.push_back(definition.id);
    EXPECT_NE(qvrxdiag::textHead(report).find(
                  "\nleft out       12 of 14 steps; run: init-log, close-log\n"),
              std::string::npos)
        << qvrxdiag::textHead(report);
}

// The counts' words at their edges: every step left out, and one step, one
// adapter and one finding.
TEST(QvrxdiagText, CountsOfNoneAndOneAreSaidSo) {
    Report skipped = smallRun();
    skipped.steps.clear();
    skipped.settings.left.clear();
    for (const qvrxdiag::StepDefinition& definition : qvrxdiag::stepDefinitions())
        // Without peers, the peer steps are none of the run's, so not left out.
        if (definition.id < qvrxdiag::StepId::peerSend)
            skipped.settings.left.push_back(definition.id);
    std::string text = qvrxdiag::textReport(skipped, qvrxdiag::verdictsOf(skipped));
    EXPECT_EQ(text.substr(text.find("log directory")),
              "log directory  /tmp/run\n"
              "echo host      127.0.0.1\n"
              "left out       14 of 14 steps\n"
              "\n"
              "\n"
              "library check: passed: every export called answered as documented\n"
              "    not called: 13 of 13 exports, their steps left out\n"
              "\n"
              "findings about this machine: none\n"
              "\n"
              "result: 0 steps run; library check passed; no findings\n");

    Report one = smallRun();
    one.settings.left.clear();
    one.steps.resize(1);
    one.steps[0].meaning = "1 adapter";
    one.steps[0].adapters = {adapter(true, "10.200.0.5", "0.0.0.0")};
    text = qvrxdiag::textReport(one, qvrxdiag::verdictsOf(one));
    EXPECT_NE(text.find("  1/1  walk the adapters ......................................... ok, "
                        "result 0: 1 adapter\n"
                        "        adapter 1, from the restart call\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nfindings about this machine: 1\n  1. no default gateway"),
              std::string::npos)
        << text;
    EXPECT_EQ(qvrxdiag::summaryLine(one, qvrxdiag::verdictsOf(one)),
              "1 step run: all ok; library check passed; 1 finding");
}

}  // namespace
