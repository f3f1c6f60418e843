// SIGINT, the current directory, files, the log's record and the echo's
// status through POSIX and Linux calls.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "target.h"

namespace qvrxdiag::target {

namespace {

// Lets a run stop in order on Ctrl-C and answers its questions about the system. The first SIGINT
// sets this flag and returns, so the call in progress can finish; the run reads it through
// interrupted() between steps, and a second SIGINT ends the process. setWaitNote() publishes the
// text the handler prints. The other functions share only the process's current directory, which
// changeDirectory() moves, and hand failures back as text or as an empty result.
volatile std::sig_atomic_t interrupts = 0;

// The handler may only write() fixed bytes: the note is kept in two
// buffers, and the one the handler reads is switched only once it is whole.
char notes[2][256];
// Index into notes of the buffer to print, or -1 until the first note is set.
std::atomic<int> currentNote{-1};

// Runs inside the signal handler, so it uses write() rather than stdio, whose buffers and locks
// the interrupted code may hold. Gives up at the first failed write.
void writeAll(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0) return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

void onInterrupt(int) {
    if (interrupts > 0) {
        // The second Ctrl-C: end as the signal ends a program.
        std::signal(SIGINT, SIG_DFL);
        // SIGINT is blocked while its own handler runs, so the raised signal stays pending and
        // ends the process by default action once the handler returns.
        std::raise(SIGINT);
        return;
    }
    interrupts = 1;
    // The interrupted code may be about to read errno, which write() can change.
    const int errnoBefore = errno;
    writeAll("\nqvrxdiag: interrupted; ");
    const int note = currentNote.load();
    if (note >= 0) {
        writeAll("waiting for the call in progress (");
        writeAll(notes[note]);
        writeAll("), then ");
    }
    writeAll("closing the log (Ctrl-C again to stop at once)\n");
    errno = errnoBefore;
}

// The ICMP error's type and code in words.
std::string icmpErrorText(const sock_extended_err& error) {
    if (error.ee_origin != SO_EE_ORIGIN_ICMP) return "";
    if (error.ee_type == ICMP_TIME_EXCEEDED) return "time exceeded";
    // The 8-bit type is promoted to int, so it prints as digits: type 12 gives "ICMP type 12".
    if (error.ee_type != ICMP_DEST_UNREACH) return "ICMP type " + std::to_string(error.ee_type);
    switch (error.ee_code) {
        case ICMP_NET_UNREACH:
            return "network unreachable";
        case ICMP_HOST_UNREACH:
            return "host unreachable";
        case ICMP_PROT_UNREACH:
            return "protocol unreachable";
        case ICMP_PORT_UNREACH:
            return "port unreachable";
        case ICMP_NET_ANO:
        case ICMP_HOST_ANO:
        case ICMP_PKT_FILTERED:
            return "administratively prohibited";
    }
    // Codes without a case keep their number: code 5 gives "destination unreachable, code 5".
    return "destination unreachable, code " + std::to_string(error.ee_code);
}

}  // namespace

void watchInterrupts() {
    // The zeroed flags leave SA_RESTART out, so a blocked system call may fail with EINTR after
    // Ctrl-C; replaceFile() retries its writes for that reason.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool interrupted() { return interrupts != 0; }

// For a Ctrl-C that the run learns of from a step's result. The next SIGINT then counts as the
// second one and ends the process.
void markInterrupted() { interrupts = 1; }

void setWaitNote(const std::string& note) {
    // Picks the buffer not in use: -1 and 1 lead to 0, 0 leads to 1.
    const int next = currentNote.load() == 0 ? 1 : 0;
    std::strncpy(notes[next], note.c_str(), sizeof notes[next] - 1);
    // strncpy() adds no terminator when the note fills the space, so a longer note is cut to 255
    // characters here.
    notes[next][sizeof notes[next] - 1] = '\0';
    currentNote.store(next);
}

// Moves the whole process, so a relative path must be made absolute beforehand if it is meant from
// the starting directory.
bool changeDirectory(const std::string& directory, std::string* reason) {
    if (::chdir(directory.c_str()) == 0) return true;
    *reason = std::strerror(errno);
    return false;
}

std::string currentDirectory() {
    char directory[PATH_MAX];
    return ::getcwd(directory, sizeof directory) ? directory : ".";
}

// Creates and removes a real file, since permission bits alone do not show a read-only mount, for
// example. Returns an empty string when that works.
std::string createProblem() {
    const std::string name = ".qvrxdiag-write-check-" + std::to_string(::getpid());
    const int file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) return std::strerror(errno);
    ::close(file);
    ::unlink(name.c_str());
    return "";
}

std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return currentDirectory() + "/" + path;
}

// Writes a new file beside the target and renames it over the target, so a reader opening path
// finds either the old content or the whole new one. For "/data/m.prom" and process 42 the first
// name tried is "/data/.m.prom.42-0.part".
bool replaceFile(const std::string& path, const std::string& bytes, std::string* reason) {
    const size_t slash = path.rfind('/');
    // The slash stays with the directory, so "/m.prom" splits into "/" and "m.prom".
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A hidden name that does not end like FILE, so that a collector reading
    // "*.prom" never takes it; mode 0666 less the umask, as any new file.
    std::string partial;
    int file = -1;
    for (unsigned attempt = 0; file < 0 && attempt < 100; ++attempt) {
        partial = directory;
        partial.append(".").append(base).append(".").append(std::to_string(::getpid()));
        partial.append("-").append(std::to_string(attempt)).append(".part");
        file = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another attempt; any other error would come back each
        // time.
        if (file < 0 && errno != EEXIST) break;
    }
    if (file < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    const char* data = bytes.data();
    size_t left = bytes.size();
    int error = 0;
    while (left > 0 && error == 0) {
        const ssize_t written = ::write(file, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write of zero bytes sets no errno, so EIO stands for it.
            error = written < 0 ? errno : EIO;
            break;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    // close() can report a write error that came late, so it must precede the rename; an earlier
    // error is kept.
    if (::close(file) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(partial.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(partial.c_str());
        *reason = std::strerror(error);
        return false;
    }
    return true;
}

std::optional<std::string> recordedLogDirectory(std::string* problem) {
    // Where the library keeps the record: an absolute $XDG_CONFIG_HOME, or
    // ~/.config.
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative or empty value is passed over, and HOME is tried next, then the password
    // database.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else if (home && home[0] == '/') {
        base = std::string(home) + "/.config";
    } else {
        const passwd* entry = getpwuid(getuid());
        if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/') {
            *problem = "this user has no home directory to keep the record in";
            return std::nullopt;
        }
        base = std::string(entry->pw_dir) + "/.config";
    }
    const std::string path =
        base + "/ulmavexa/registry/HKEY_CURRENT_USER/SOFTWARE/Tovrine/Log/LogFileName";
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        *problem = "no record " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    char record[100] = {};
    const ssize_t got = ::read(file, record, sizeof record);
    ::close(file);
    if (got < 0) {
        *problem = "the record " + path + " could not be read: " + std::strerror(errno);
        return std::nullopt;
    }
    // The record may lack a terminator, so the length is bounded by the bytes read, at most 100.
    // An empty file gives an empty string, not nullopt.
    return std::string(record, strnlen(record, static_cast<size_t>(got)));
}

// Returns an empty string when the address is no dotted IPv4 address, no socket can be had, or no
// error arrives within a second.
std::string echoErrorStatus(const std::string& address) {
    in_addr destination{};
    if (inet_pton(AF_INET, address.c_str(), &destination) != 1) return "";
    // An ICMP socket as the library's echo opens one: a datagram socket, or
    // a raw one where the group may not have that. The kernel hands an ICMP
    // error about the request to the error queue.
    int icmp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (icmp < 0) icmp = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (icmp < 0) return "";
    const int on = 1;
    std::string status;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = destination;
    icmphdr request{};
    request.type = ICMP_ECHO;
    // Type 8 and zeros: the one's complement sum is 0x0800. A raw socket
    // sends it as it is, a datagram socket fills in its own.
    request.checksum = htons(0xF7FF);
    // Must be set before sending, or the kernel would not queue the ICMP error.
    if (setsockopt(icmp, SOL_IP, IP_RECVERR, &on, sizeof on) == 0) {
        if (::sendto(icmp, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to) < 0) {
            if (errno == EHOSTUNREACH || errno == ENETUNREACH)
                status = errno == EHOSTUNREACH ? "no route: host unreachable"
                                               : "no route: network unreachable";
            else if (errno == EPERM || errno == EACCES)
                status = "a packet filter refused to send it";
        } else {
            // No events are requested: poll() reports POLLERR regardless, and an echo reply does
            // not end the wait.
            pollfd wait{icmp, 0, 0};
            if (::poll(&wait, 1, 1000) > 0 && (wait.revents & POLLERR)) {
                char control[512];
                char data[64];
                iovec part{data, sizeof data};
                msghdr message{};
                message.msg_iov = &part;
                message.msg_iovlen = 1;
                message.msg_control = control;
                message.msg_controllen = sizeof control;
                // The error itself comes as a control message; the data buffer only receives the
                // packet that caused it.
                if (::recvmsg(icmp, &message, MSG_ERRQUEUE) >= 0)
                    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                        if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR)
                            status = icmpErrorText(
                                *reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c)));
            }
        }
    }
    ::close(icmp);
    return status;
}

}  // namespace qvrxdiag::target
