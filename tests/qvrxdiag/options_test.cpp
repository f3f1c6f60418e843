// qvrxdiag's command lines: the run's and the log command's options, read
// by the one parser, and the help written from their tables.
#include "options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "log_command.h"
#include "peer_command.h"
#include "run_command.h"
#include "steps.h"

namespace {

// --- options ------------------------------------------------------------------------------

TEST(QvrxdiagOptions, ReadsEveryOptionAndRefusesWrongOnes) {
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
        const auto error = qvrxdiag::parseOptions(c.args, false, &options);
        if (!c.error) {
            EXPECT_FALSE(error) << *error;
        } else {
            ASSERT_TRUE(error);
            EXPECT_NE(error->find(c.error), std::string::npos) << *error;
        }
    }
}

TEST(QvrxdiagOptions, TakesTheValuesAndTheActions) {
    using qvrxdiag::StepId;
    qvrxdiag::Options options;
    ASSERT_FALSE(qvrxdiag::parseOptions({"--library=a.so", "--log-dir", "logs", "--ping=h",
                                         "--port=7", "--skip", "ping,close-log", "--json-lines"},
                                        false, &options));
    EXPECT_EQ(options.action, qvrxdiag::Action::run);
    EXPECT_EQ(options.output, qvrxdiag::Output::jsonLines);
    EXPECT_EQ(options.library, "a.so");
    EXPECT_EQ(options.logDirectory, "logs");
    EXPECT_EQ(options.pingHost, "h");
    EXPECT_EQ(options.port, 7);
    EXPECT_FALSE(qvrxdiag::selected(options, StepId::ping));
    EXPECT_FALSE(qvrxdiag::selected(options, StepId::closeLog));
    EXPECT_TRUE(qvrxdiag::selected(options, StepId::initLog));

    for (const int32_t port : {1, 65535}) {  // the ends of the range; 0 and 65536 are refused
        qvrxdiag::Options bounds;
        ASSERT_FALSE(qvrxdiag::parseOptions({"--port", std::to_string(port)}, false, &bounds));
        EXPECT_EQ(bounds.port, port);
    }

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
        ASSERT_FALSE(qvrxdiag::parseOptions({arg, "--no-such-option"}, true, &help));
        EXPECT_EQ(help.action, qvrxdiag::Action::help) << arg;
    }
}

TEST(QvrxdiagOptions, TheLogCommandHasTheSameRules) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // a part of the complaint; null when the arguments are right
        const char* file;
        const char* module;
        bool json;
        bool dumps;
    };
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
        qvrxdiag::logreader::LogCommand command;
        const auto error = qvrxdiag::logreader::parseLogCommand(c.args, false, &command);
        if (c.error) {
            ASSERT_TRUE(error);
            EXPECT_NE(error->find(c.error), std::string::npos) << *error;
            continue;
        }
        ASSERT_FALSE(error) << *error;
        EXPECT_EQ(command.file, c.file);
        EXPECT_EQ(command.module, c.module);
        EXPECT_EQ(command.json, c.json);
        EXPECT_EQ(command.dumps, c.dumps);
    }
    for (const char* help : {"-h", "--help", "/?"}) {
        qvrxdiag::logreader::LogCommand command;
        EXPECT_FALSE(qvrxdiag::logreader::parseLogCommand({help, "--no-such"}, true, &command));
        EXPECT_TRUE(command.help) << help;
    }
    qvrxdiag::logreader::LogCommand slashFile;
    ASSERT_FALSE(qvrxdiag::logreader::parseLogCommand({"/?"}, false, &slashFile));
    EXPECT_EQ(slashFile.file, "/?") << "where \"/?\" is no help it is a file's name";
}

// --- the help ---------------------------------------------------------------------------

std::string fileText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "--port N" as the option lines of --help start; "*--port* _N_" as
// qvrxdiag(1) names it (the value's word in italics, "_STEP_,...").
std::string helpForm(const qvrxdiag::cli::Option& option) {
    std::string form = "\n  ";
    if (option.shortName) form += std::string("-") + option.shortName + ", ";
    form += option.name;
    if (option.label) form += std::string(" ") + option.label;
    return form;
}

std::string pageForm(const qvrxdiag::cli::Option& option) {
    std::string form = std::string("*") + option.name + "*";
    if (option.shortName) form = std::string("*-") + option.shortName + "*, " + form;
    if (!option.label) return form;
    const std::string label = option.label;
    const size_t wordEnd = label.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return form + " _" + label.substr(0, wordEnd) + "_" +
           (wordEnd == std::string::npos ? "" : label.substr(wordEnd));
}

TEST(QvrxdiagHelp, EveryOptionOfTheTablesIsInTheHelpAndInTheManualPage) {
    qvrxdiag::Options options;
    qvrxdiag::Given given;
    qvrxdiag::logreader::LogCommand logCommand;
    qvrxdiag::peer::PeerOptions peerOptions;
    const std::string page = fileText(QVRXDIAG_MAN_PAGE);
    ASSERT_FALSE(page.empty()) << QVRXDIAG_MAN_PAGE;
    const struct {
        const char* command;
        std::vector<qvrxdiag::cli::Option> table;
        std::string help;
    } commands[] = {
        {"qvrxdiag", qvrxdiag::optionTable(&options, &given),
         qvrxdiag::helpText(qvrxdiag::logreader::logUsage("       "))},
        {"qvrxdiag log", qvrxdiag::logreader::logOptionTable(&logCommand),
         qvrxdiag::logreader::logHelpText()},
        {"qvrxdiag peer", qvrxdiag::peer::peerOptionTable(&peerOptions),
         qvrxdiag::peer::peerHelpText()},
    };
    for (const auto& command : commands) {
        ASSERT_FALSE(command.table.empty()) << command.command;
        const std::string usage = command.help.substr(0, command.help.find("\n\n"));
        for (const qvrxdiag::cli::Option& option : command.table) {
            SCOPED_TRACE(std::string(command.command) + " " + option.name);
            EXPECT_NE(usage.find(option.name), std::string::npos) << command.help;
            EXPECT_NE(command.help.find(helpForm(option) + " "), std::string::npos) << command.help;
            EXPECT_NE(page.find(pageForm(option)), std::string::npos) << pageForm(option);
        }
        EXPECT_NE(command.help.find("\n  -h, --help "), std::string::npos) << command.help;
    }
    // The run's usage names the log command's, as the page does.
    EXPECT_NE(
        commands[0].help.find("\n       qvrxdiag log FILE [--json] [--module NAME] [--dumps]\n"),
        std::string::npos)
        << commands[0].help;
}

}  // namespace
