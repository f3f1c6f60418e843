#include "log_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>

#include "command_line.h"
#include "log_file.h"
#include "log_listing.h"
#include "log_parser.h"

namespace qvrxdiag::logreader {
namespace {

constexpr int kExitRead = 0;
constexpr int kExitWarnings = 1;
constexpr int kExitUsage = 2;

int usageError(const std::string& message) {
    std::fprintf(stderr, "qvrxdiag log: %s\n", message.c_str());
    std::fputs(logUsage("usage: ").c_str(), stderr);
    return kExitUsage;
}

// The file as far as it reached when it was opened: a log still being
// written reads as a whole, and both passes see the same bytes.
class FileSource : public ByteSource {
public:
    FileSource(std::FILE* file, uint64_t size) : file_(file), size_(size) {}
    size_t read(char* buffer, size_t size) override {
        if (failed_ || readSoFar_ >= size_) return 0;
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, size_ - readSoFar_));
        const size_t count = std::fread(buffer, 1, wanted, file_);
        if (count < wanted && std::ferror(file_)) {
            failed_ = true;
            error_ = errno;
        }
        readSoFar_ += count;
        return count;
    }
    bool restart() override {
        readSoFar_ = 0;
        return !failed_ && std::fseek(file_, 0, SEEK_SET) == 0;
    }
    bool failed() const { return failed_; }
    int error() const { return error_; }

private:
    std::FILE* file_;
    uint64_t size_;
    uint64_t readSoFar_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

// Standard output in blocks of its own: a Windows C library writes a
// device (NUL, a console) unbuffered, one system call per write.
class StandardOutput : public ListingOutput {
public:
    ~StandardOutput() override { flush(); }
    void write(std::string_view text) override {
        if (held_.size() + text.size() > kBlock) flush();
        if (text.size() >= kBlock)
            std::fwrite(text.data(), 1, text.size(), stdout);
        else
            held_ += text;
    }
    void flush() {
        std::fwrite(held_.data(), 1, held_.size(), stdout);
        held_.clear();
    }

private:
    static constexpr size_t kBlock = 65536;
    std::string held_;
};

// Counts the warnings the parser gives on their way to the listing.
class CountingSink : public LogSink {
public:
    explicit CountingSink(LogSink& listing) : listing_(listing) {}
    void header(const LogHeader& header) override { listing_.header(header); }
    void dumpBegins(const Piece& dump) override { listing_.dumpBegins(dump); }
    void dumpText(std::string_view text) override { listing_.dumpText(text); }
    void piece(const Piece& piece) override { listing_.piece(piece); }
    void warning(const Warning& warning) override {
        ++warnings;
        listing_.warning(warning);
    }
    uint64_t warnings = 0;

private:
    LogSink& listing_;
};

int readAndList(const LogCommand& options) {
    std::string reason;
    uint64_t size = 0;
    std::FILE* file = target::openRegularFile(options.file, &size, &reason);
    if (!file) {
        std::fprintf(stderr, "qvrxdiag log: cannot read %s: %s\n", options.file.c_str(),
                     reason.c_str());
        return kExitUsage;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(file, std::fclose);
    FileSource source(file, size);
    StandardOutput out;
    const ListingOptions listingOptions{options.module, options.dumps};
    TextListing text(listingOptions, out);
    JsonListing json(listingOptions, out);
    CountingSink counting(options.json ? static_cast<LogSink&>(json) : text);
    const bool read = parseLog(source, counting) && !source.failed();
    if (!options.json) text.finish();
    out.flush();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "qvrxdiag log: cannot write the listing: %s\n", std::strerror(errno));
        return kExitUsage;
    }
    if (!read) {
        std::fprintf(stderr, "qvrxdiag log: cannot read %s: %s\n", options.file.c_str(),
                     std::strerror(source.error()));
        return kExitUsage;
    }
    return counting.warnings == 0 ? kExitRead : kExitWarnings;
}

}  // namespace

int runLogCommand(const LogCommand& options) {
    // No exception may end the program: an abort's status on Windows is 3,
    // which says that the library could not be loaded.
    try {
        return readAndList(options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "qvrxdiag log: out of memory reading %s\n", options.file.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qvrxdiag log: %s: %s\n", options.file.c_str(), error.what());
    }
    return kExitUsage;
}

std::vector<cli::Option> logOptionTable(LogCommand* command) {
    return {
        {"--json", 0, nullptr, nullptr,
         "JSON Lines: one object per header, section, entry, dump,\nEnd Date line and warning, "
         "each with \"schema\": 1, in 7-bit\nASCII; bytes that are not UTF-8 become U+FFFD",
         cli::flag(&command->json)},
        {"--module", 0, "NAME", "a NAME", "only the sections and entries of module NAME",
         [command](const std::string& value) -> std::optional<std::string> {
             command->module = value;
             return std::nullopt;
         }},
        {"--dumps", 0, nullptr, nullptr, "each dump's text as well, not only its size",
         cli::flag(&command->dumps)},
    };
}

std::optional<std::string> parseLogCommand(const std::vector<std::string>& args, bool slashHelp,
                                           LogCommand* command) {
    cli::Parsed parsed;
    if (auto problem = cli::parse(args, logOptionTable(command), slashHelp, true, &parsed))
        return problem;
    command->help = parsed.help;
    if (parsed.help) return std::nullopt;
    if (parsed.operands.empty()) return "which FILE?";
    if (parsed.operands.size() > 1)
        return "one FILE only: '" + parsed.operands[0] + "' and '" + parsed.operands[1] + "'";
    command->file = parsed.operands[0];
    return std::nullopt;
}

std::string logUsage(const std::string& lead) {
    LogCommand ignored;
    return cli::usageLines(lead, "qvrxdiag log FILE", logOptionTable(&ignored));
}

std::string logHelpText() {
    LogCommand ignored;
    return logUsage("usage: ") +
           "\n"
           "Reads a KelvoranLog.txt and lists its header (start date, end date or\n"
           "\"never closed\"), module sections, entries (each under its section's\n"
           "module, version and time: entries carry no time of their own), dumps and\n"
           "the End Date lines of a reopened log, then warns about what the format\n"
           "hides: a log never closed, a dump without its end marker, two modules\n"
           "whose names share their second character, an entry that may end with a\n"
           "piece of a dump's begin marker, an entry glued to an End Date line, a log\n"
           "closed and reopened, a line longer than 1 MiB (skipped). It reads the file\n"
           "as a stream, in bounded memory, and a regular file only.\n"
           "\n" +
           cli::optionLines(logOptionTable(&ignored), "show this text") +
           "--module=NAME works too.\n"
           "\n"
           "Exit status:\n"
           "  0  read, nothing to warn about\n"
           "  1  read, with warnings\n"
           "  2  wrong arguments, or the file cannot be read or is not a regular file\n";
}

int runLogCommand(const std::vector<std::string>& args) {
    LogCommand command;
    if (const auto problem = parseLogCommand(args, cli::kSlashHelp, &command))
        return usageError(*problem);
    if (command.help) {
        std::fputs(logHelpText().c_str(), stdout);
        return kExitRead;
    }
    return runLogCommand(command);
}

}  // namespace qvrxdiag::logreader
