// dlopen and dlsym. Shared objects have no export ordinals.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "system.h"

namespace loader {

const bool kHasOrdinals = false;

namespace system {

namespace {

std::string notRegular(mode_t mode) {
    const char* kind = S_ISDIR(mode)    ? "a directory"
                       : S_ISFIFO(mode) ? "a FIFO"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "a special file";
    return std::string("it is ") + kind + ", not a regular file";
}

bool readAt(int fd, void* buffer, size_t size, uint64_t offset) {
    return ::pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// Why an ELF file of this machine's class cannot be mapped whole: the
// loader maps its segments without looking at the file's size, and a page
// beyond the end kills the process with SIGBUS. Empty for a whole file, and
// for anything else, which the loader refuses in its own words.
std::string cutShort(int fd, uint64_t size) {
    Elf64_Ehdr header{};
    if (!readAt(fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
        return "";
    const uint64_t headersEnd = header.e_phoff + uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    const std::string holds = "the file is cut short: it holds " + std::to_string(size) + " bytes";
    if (header.e_phoff > size || headersEnd > size)
        return holds + ", its program headers end at byte " + std::to_string(headersEnd);
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!segments.empty() &&
        !readAt(fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff))
        return std::string("its program headers cannot be read: ") + std::strerror(errno);
    uint64_t end = 0;
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_filesz == 0) continue;
        // A segment that ends beyond what 64 bits count is beyond any file.
        const uint64_t segmentEnd = segment.p_offset + segment.p_filesz;
        end = std::max(end, segmentEnd < segment.p_offset ? UINT64_MAX : segmentEnd);
    }
    if (end > size) return holds + ", its segments reach to byte " + std::to_string(end);
    return "";
}

// Why the file at `path` is not handed to the loader: it is no regular file
// (a FIFO's open would wait for a writer for ever), or it is cut short.
// Empty when the loader may have it, or the loader's own error says more.
std::string refusal(const char* path) {
    struct stat info {};
    if (::stat(path, &info) != 0) return "";
    if (!S_ISREG(info.st_mode)) return notRegular(info.st_mode);
    // O_NONBLOCK: should it have become a FIFO since, the open still does
    // not wait.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return "";
    std::string reason;
    if (::fstat(fd, &info) != 0)
        reason = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        reason = notRegular(info.st_mode);
    else
        reason = cutShort(fd, static_cast<uint64_t>(info.st_size));
    ::close(fd);
    return reason;
}

}  // namespace

void* open(const char* fileName, std::string* error) {
    // A bare name is the loader's to search for; a path is looked at first.
    if (hasDirectory(fileName)) {
        std::string reason = refusal(fileName);
        if (!reason.empty()) {
            *error = std::string(fileName) + ": " + reason;
            return nullptr;
        }
    }
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    // dlerror() names the file itself.
    const char* reason = handle ? nullptr : dlerror();
    if (reason) *error = reason;
    return handle;
}

Proc findByName(void* handle, const char* name) {
    return reinterpret_cast<Proc>(dlsym(handle, name));
}

Proc findByOrdinal(void*, uint16_t) { return nullptr; }

void close(void* handle) { dlclose(handle); }

bool hasDirectory(const std::string& fileName) { return fileName.find('/') != std::string::npos; }

std::string fullPath(const std::string& fileName) {
    // An absolute name stays as it is; "./a.so" in /opt becomes "/opt/./a.so".
    if (!fileName.empty() && fileName[0] == '/') return fileName;
    char directory[PATH_MAX];
    if (!getcwd(directory, sizeof directory)) return fileName;
    return std::string(directory) + "/" + fileName;
}

std::string searchOrder() {
    char program[PATH_MAX] = {};
    // readlink writes no terminating NUL, so the text is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    std::string where = "the program's run path";
    if (length > 0) {
        std::string directory(program, static_cast<size_t>(length));
        directory.erase(directory.rfind('/'));
        where += " (the program lies in " + directory + ")";
    }
    return where + ", LD_LIBRARY_PATH, the ld.so cache, then /lib and /usr/lib";
}

namespace {

// "1.2.0" of "libulmavexa.so.1.2.0"; empty when the name has no such end.
std::string versionOfFileName(const std::string& path) {
    // Without a slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole name.
    const std::string name = path.substr(path.rfind('/') + 1);
    const size_t suffix = name.find(".so.");
    if (suffix == std::string::npos) return "";
    // In "libulmavexa.so.1.2.0" the suffix starts at 11, so the version is taken from 15: "1.2.0".
    // A tail such as "1.debug" fails the digits-and-dots test below.
    std::string version = name.substr(suffix + 4);
    if (version.empty() || version.find_first_not_of("0123456789.") != std::string::npos) return "";
    return version;
}

}  // namespace

FileIdentity identify(void* handle) {
    FileIdentity identity;
    link_map* map = nullptr;
    // The main program's entry has an empty name; it leaves all four texts empty.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name)
        return identity;
    identity.path = fullPath(map->l_name);
    // With a null buffer realpath allocates the result, hence the free below, which accepts null
    // too. If resolving fails, the unresolved path stands in.
    char* resolved = realpath(identity.path.c_str(), nullptr);
    identity.file = resolved ? resolved : identity.path;
    std::free(resolved);
    // The file a link chain ends at carries the whole version (.so.1.2.0);
    // the name loaded may carry part of it (.so.1).
    for (const std::string* name : {&identity.file, &identity.path}) {
        identity.version = versionOfFileName(*name);
        if (!identity.version.empty()) {
            identity.versionSource = "file name";
            break;
        }
    }
    return identity;
}

}  // namespace system
}  // namespace loader
