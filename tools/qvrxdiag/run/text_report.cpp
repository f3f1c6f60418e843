/*
 * Turns a finished or still growing Report into plain strings; nothing here prints or changes the
 * report. A live run can emit the head, then a start and an end for each step, then the closing
 * part, and textReport() joins the same pieces in the same order, so both ways give the same
 * layout. A step's start carries no line end because its end completes that line. The closing part
 * takes its verdicts ready-made and finishes with the summary line, which can also be had alone.
 */
#include "text_report.h"

#include <algorithm>
#include "steps.h"

namespace qvrxdiag {
namespace {

// A title that reaches this width gets no dots and is not cut, so its verdict then starts further
// right.
constexpr size_t kTitleWidth = 66;  // the step's number, label and bound, with the dots
// The longest name used, "hardware address, first 4 bytes", has 31 characters, which leaves two
// spaces before its value. A longer name needs a larger width, or it runs into the value.
constexpr size_t kFieldWidth = 33;  // the adapter fields' names

// Only a count of exactly 1 takes the singular, so zero reads "0 steps".
std::string plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Pads on the right and never cuts: text already at or over `width` comes back unchanged, with no
// separator added.
std::string padded(std::string text, size_t width, char fill = ' ') {
    if (text.size() < width) text.append(width - text.size(), fill);
    return text;
}

// Each line of `text` indented by `indent`.
std::string indented(const std::string& text, const std::string& indent) {
    std::string out;
    size_t start = 0;
    // A last line without a line end gets one, and a final line end adds no blank line: "a\nb" and
    // "a\nb\n" give the same two lines. Empty text gives an empty string.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Without this, `end + 1` would wrap from npos to 0 and the loop would start over for
        // ever.
        if (end == std::string::npos) end = text.size();
        out += indent + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

// A value other than 0 or 1 counts as yes but is shown with its number, so that an unusual answer
// stays visible in the report.
std::string dhcpText(int32_t value) {
    if (value == 0) return "No";
    if (value == 1) return "Yes";
    return "Yes (value " + std::to_string(value) + ")";
}

// An adapter from the restart call and one from a stepping call carry different facts, so
// `restart` decides which fields are printed; gateway and DHCP are common to both.
std::string adapterLines(const std::vector<Adapter>& adapters) {
    std::string out;
    bool stepping = false;
    auto field = [&out](const char* name, const std::string& value) {
        out += "          " + padded(name, kFieldWidth) + value + "\n";
    };
    for (size_t i = 0; i < adapters.size(); ++i) {
        const Adapter& adapter = adapters[i];
        out += "        adapter " + std::to_string(i + 1) +
               (adapter.restart ? ", from the restart call\n" : ", from a stepping call\n");
        if (adapter.restart) {
            field("description", adapter.description);
            field("IPv4 address", adapter.ipv4Address);
        } else {
            stepping = true;
            field("adapter name", adapter.name);
            // Without a parsed number the text as received is quoted instead, so the reader still
            // sees what came back.
            field("hardware address, first 4 bytes",
                  adapter.addressNumber ? hardwareBytes(*adapter.addressNumber)
                                        : "unreadable: \"" + adapter.addressText + "\"");
        }
        field("gateway", adapter.gateway);
        field("DHCP", dhcpText(adapter.dhcp));
    }
    // The note explains why the adapters show different fields, so it is left out when the restart
    // call's adapter is the only kind listed.
    if (stepping)
        out +=
            "        (the library tells the first adapter's IPv4 address and description,\n"
            "        and of the others their name and the first 4 bytes of their hardware "
            "address)\n";
    return out;
}

// "a, b, c"
std::string joined(const std::vector<StepId>& steps) {
    // An empty list gives an empty string, which callers test to drop the whole phrase around it.
    std::string text;
    for (const StepId id : steps) text += (text.empty() ? "" : ", ") + std::string(stepName(id));
    return text;
}

}  // namespace

std::string summaryLine(const Report& report, const Verdicts& verdicts) {
    // When the run could not start, the counts and verdicts below would say nothing, so the error
    // takes their place.
    if (report.errorKind != ErrorKind::none) return "no step run: " + report.error;
    std::string line;
    if (report.interrupted)
        line = "interrupted" +
               (report.interruptedDuring.empty() ? "" : " during " + report.interruptedDuring) +
               "; ";
    const size_t run = report.steps.size();
    const size_t ok = stepsWith(report, StepStatus::ok);
    const size_t failedSteps = stepsWith(report, StepStatus::failed);
    const size_t wrong = stepsWith(report, StepStatus::notAsDocumented);
    // With 12 of 14 planned steps run, 10 ok, 1 failed and 1 not as documented, the line reads "12
    // of 14 steps run: 10 ok, 1 failed, 1 not as documented", followed by the library check and
    // the findings.
    line +=
        run == stepsPlanned(report)
            ? plural(run, "step", "steps") + " run"
            : std::to_string(run) + " of " + plural(stepsPlanned(report), "step", "steps") + " run";
    // With no steps, `ok == run` would hold as 0 == 0 and the line would claim "all ok".
    if (run > 0) {
        if (ok == run) {
            line += ": all ok";
        } else {
            line += ": " + std::to_string(ok) + " ok";
            if (failedSteps) line += ", " + std::to_string(failedSteps) + " failed";
            if (wrong) line += ", " + std::to_string(wrong) + " not as documented";
        }
    }
    line += verdicts.libraryCheckPassed ? "; library check passed" : "; library check FAILED";
    const size_t found = verdicts.findings.size();
    line += found == 0 ? "; no findings" : "; " + plural(found, "finding", "findings");
    return line;
}

namespace {

// Lists longer than this become a count.
constexpr size_t kMostListed = 3;

// The steps --only or --skip left out, in one short line: the shorter of
// the two lists.
std::string leftOut(const Settings& settings) {
    const std::vector<StepId>& left = settings.left;
    if (left.size() <= kMostListed) return joined(left);
    // The peer steps count only when there are peers.
    std::vector<StepId> run;
    size_t steps = 0;
    for (const StepDefinition& definition : stepDefinitions()) {
        // This relies on the peer steps standing last in StepId, from peerSend on; a step for this
        // machine added after them would be taken for a peer step.
        if (definition.id >= StepId::peerSend && settings.peers.empty()) continue;
        ++steps;
        if (std::find(left.begin(), left.end(), definition.id) == left.end())
            run.push_back(definition.id);
    }
    return std::to_string(left.size()) + " of " + std::to_string(steps) + " steps" +
           (run.empty() ? "" : "; run: " + joined(run));
}

}  // namespace

std::string textHead(const Report& report) {
    std::string out = "qvrxdiag " + report.toolVersion + " (" + report.target + ")\n";
    const LibraryFile& library = report.library;
    // An empty path means there is no library file to describe, so the name asked for is shown
    // alone, without a version.
    if (library.path.empty()) {
        out += "library        " + library.requested + "\n";
    } else {
        out += "library        " + library.path + "\n";
        if (library.file != library.path) out += "               the file " + library.file + "\n";
        out += "               version " +
               (library.version.empty() ? "unknown (the file tells none)"
                                        : library.version + " (" + library.versionSource + ")") +
               "\n";
    }
    // After an error the head stops here, without the settings and the blank line that sets off
    // the steps.
    if (report.errorKind != ErrorKind::none) return out;
    const Settings& settings = report.settings;
    out += "log directory  " + settings.logDirectory +
           (settings.logDirectoryProblem.empty()
                ? "\n"
                : " (no file may be created there: " + settings.logDirectoryProblem + ")\n");
    out += "echo host      " + settings.pingHost + "\n";
    if (settings.port) out += "UDP port       " + std::to_string(*settings.port) + "\n";
    for (const std::string& peer : settings.peers)
        out += "peer           " + peer + ", " + plural(settings.rounds, "round", "rounds") + "\n";
    if (!settings.left.empty()) out += "left out       " + leftOut(settings) + "\n";
    return out + "\n";
}

std::string textStepStart(const StepReport& step, size_t number, size_t total) {
    std::string counter = std::to_string(number) + "/" + std::to_string(total);
    // Right-aligns the counter in five columns: "3/14" gets one space in front and lines up with
    // "12/14".
    if (counter.size() < 5) counter.insert(0, 5 - counter.size(), ' ');
    const std::string title =
        counter + "  " + step.label + (step.bound.empty() ? "" : ", " + step.bound) + " ";
    // The title ends in a space and textStepEnd() begins with one, so the dots stand apart from
    // the words on both sides.
    return padded(title, kTitleWidth, '.');
}

// "ok", "FAILED", "NOT AS DOCUMENTED": the first word of a step's end.
const char* verdictWord(StepStatus status) {
    switch (status) {
        case StepStatus::ok:
            return "ok";
        case StepStatus::failed:
            return "FAILED";
        case StepStatus::notAsDocumented:
            return "NOT AS DOCUMENTED";
    }
    return "";
}

std::string textStepEnd(const StepReport& step) {
    // The verdict first: the export's raw result is labelled, so that it
    // does not read like an exit code.
    std::string out = std::string(" ") + verdictWord(step.status) +
                      (step.called ? ", result " + std::to_string(step.result) : ", not called") +
                      ": " + step.meaning + "\n";
    for (const std::string& problem : step.problems)
        out += "        not as documented: " + problem + "\n";
    // Trailing line ends and spaces are dropped, and output made of nothing else is treated as no
    // output, so no empty "printed:" heading appears.
    const size_t printedEnd = step.printed.find_last_not_of("\n ");
    if (printedEnd != std::string::npos)
        out +=
            "        printed:\n" + indented(step.printed.substr(0, printedEnd + 1), "          ");
    if (step.adapterWalk) out += adapterLines(step.adapters);
    return out;
}

std::string textClosing(const Report& report, const Verdicts& verdicts) {
    std::string out;
    // An error ends the closing part early: with no step run there is no library check or finding
    // to show, only the reason and the result line.
    if (report.errorKind != ErrorKind::none) {
        out += "cannot run: " + report.error + "\n";
        if (!report.searched.empty()) out += "  searched: " + report.searched + "\n";
        return out + "result: " + summaryLine(report, verdicts) + "\n";
    }
    if (report.interrupted) {
        const std::string names = joined(report.notRun);
        out +=
            std::string(report.terminated ? "\ninterrupted (SIGTERM)" : "\ninterrupted (Ctrl-C)") +
            (report.interruptedDuring.empty() ? "" : " during " + report.interruptedDuring) +
            (names.empty() ? "" : "; not run: " + names) + "\n";
    }

    const std::vector<ExportCheck>& checks = verdicts.exports;
    std::string notCalled;
    size_t notCalledCount = 0;
    for (const ExportCheck& check : checks) {
        // An export whose steps did not run is neither passed nor failed, so it is gathered here
        // and listed below the check's result.
        if (check.calls != 0) continue;
        ++notCalledCount;
        notCalled += (notCalled.empty() ? "" : ", ") + check.exportName;
    }
    if (verdicts.libraryCheckPassed) {
        out += "\nlibrary check: passed: every export called answered as documented\n";
    } else {
        out += "\nlibrary check: FAILED\n";
        for (const ExportCheck& check : checks)
            for (const std::string& problem : check.problems)
                out += "    " + check.exportName + ", step " + problem + "\n";
    }
    // Up to three exports are named; from four on only the count is given, such as "4 of 12
    // exports". The words about steps left out appear only when the settings left some out.
    if (notCalledCount > kMostListed)
        out += "    not called: " + std::to_string(notCalledCount) + " of " +
               std::to_string(checks.size()) + " exports" +
               (report.settings.left.empty() ? "" : ", their steps left out") + "\n";
    else if (!notCalled.empty())
        out += "    not called: " + notCalled + "\n";

    const std::vector<Finding>& found = verdicts.findings;
    const std::string about = report.settings.peers.empty()
                                  ? "\nfindings about this machine: "
                                  : "\nfindings about this machine and the paths to its peers: ";
    out += about + (found.empty() ? std::string("none") : std::to_string(found.size())) + "\n";
    for (size_t i = 0; i < found.size(); ++i) {
        const Finding& finding = found[i];
        out += "  " + std::to_string(i + 1) + ". " + finding.title + " (" +
               findingName(finding.code) + ")\n";
        out += "       seen:   " + finding.seen + "\n";
        out += "       cause:  " + finding.cause + "\n";
        // A finding may have no action or no steps, as the firewall-on finding has no steps; its
        // line is then dropped rather than printed empty.
        if (!finding.action.empty()) out += "       to do:  " + finding.action + "\n";
        if (!finding.steps.empty()) out += "       steps:  " + joined(finding.steps) + "\n";
    }
    return out + "\nresult: " + summaryLine(report, verdicts) + "\n";
}

std::string textReport(const Report& report, const Verdicts& verdicts) {
    std::string out = textHead(report);
    // The total is the number of steps planned, not of those run, so an interrupted report still
    // numbers its steps "3/14" as the live run did.
    for (size_t i = 0; i < report.steps.size(); ++i)
        out += textStepStart(report.steps[i], i + 1, stepsPlanned(report)) +
               textStepEnd(report.steps[i]);
    return out + textClosing(report, verdicts);
}

}  // namespace qvrxdiag
