// The log family's files on Windows: handles that are not inherited, disk
// files only, and the command interpreter run with a file of the library's
// own as its standard output.
#include "platform/win32/files.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

namespace uvx::win32 {
namespace {

// What the C runtime's fopen shares: others may read and write the file.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A handle fits the seam's file handle on both Windows targets, and
// INVALID_HANDLE_VALUE is kNoFile.
static_assert(sizeof(FileHandle) == sizeof(HANDLE), "a file handle holds a HANDLE");

HANDLE asHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle asFile(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

int32_t lastError() { return static_cast<int32_t>(GetLastError()); }

// Under Wine a Unix symbolic link at a name is followed by every call and
// shows no reparse point; only the path Wine resolved the handle to tells.
const bool kUnderWine =
    GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;

// Room for a path in UTF-16, long paths included.
constexpr DWORD kPathRoom = 4 * MAX_PATH;

// The path the system resolved `handle` to, without its drive, and its
// length in characters; 0 when it cannot be had.
struct ResolvedPath {
    FILE_NAME_INFO info;
    WCHAR room[kPathRoom];
};
DWORD resolvedPath(HANDLE handle, ResolvedPath* path) {
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, path, sizeof *path)) return 0;
    return path->info.FileNameLength / sizeof(WCHAR);
}

bool samePath(const WCHAR* a, DWORD aLength, const WCHAR* b, DWORD bLength) {
    return CompareStringOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength), TRUE) ==
           CSTR_EQUAL;
}

// Whether `handle`, opened at `name`, is a file other than the directory
// entry of that name: a Unix symbolic link under Wine. The handle's path
// is compared with the name's full path; when they differ, the directory
// of that path (perhaps reached through a link itself) is resolved too and
// the comparison made with that. Outside Wine a link is a reparse point,
// refused before this. In doubt, a link.
bool reachedThroughUnixLink(HANDLE handle, const char* name) {
    if (!kUnderWine) return false;
    ResolvedPath opened;
    const DWORD openedLength = resolvedPath(handle, &opened);
    WCHAR wide[kPathRoom];
    WCHAR full[kPathRoom];
    WCHAR* fileName = nullptr;
    if (openedLength == 0 || MultiByteToWideChar(CP_ACP, 0, name, -1, wide, kPathRoom) == 0)
        return true;
    const DWORD fullLength = GetFullPathNameW(wide, kPathRoom, full, &fileName);
    if (fullLength < 3 || fullLength >= kPathRoom || !fileName || full[1] != L':') return true;
    // The usual case: no link anywhere. The resolved path has no drive.
    if (samePath(opened.info.FileName, openedLength, full + 2, fullLength - 2)) return false;

    const DWORD nameLength = fullLength - static_cast<DWORD>(fileName - full);
    const WCHAR first = *fileName;
    *fileName = L'\0';  // `full` is the directory for a moment, with its separator
    HANDLE parent = CreateFileW(full, FILE_READ_ATTRIBUTES, kShare | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    *fileName = first;
    if (parent == INVALID_HANDLE_VALUE) return true;
    ResolvedPath directory;
    DWORD directoryLength = resolvedPath(parent, &directory);
    CloseHandle(parent);
    if (directoryLength == 0 || directoryLength + nameLength + 1 >= kPathRoom) return true;
    WCHAR* const expected = directory.info.FileName;
    if (expected[directoryLength - 1] != L'\\') expected[directoryLength++] = L'\\';
    std::memcpy(expected + directoryLength, fileName, nameLength * sizeof(WCHAR));
    return !samePath(opened.info.FileName, openedLength, expected, directoryLength + nameLength);
}

// A disk file that is neither a directory nor a reparse point (a link)
// and, unless links are followed, has no other name (a hard link) and is
// not reached through a Unix link. Asks only for what these need: a
// volume's information costs Wine a call to its mount manager.
bool isRegularDiskFile(HANDLE handle, const char* name, bool followsLinks) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        return false;
    }
    if (followsLinks) return true;
    FILE_STANDARD_INFO standard;
    return GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
           standard.NumberOfLinks == 1 && !reachedThroughUnixLink(handle, name);
}

// A security descriptor whose one entry gives the process's user all access,
// inherited from nowhere: the file is the owner's alone. Made only when
// `wanted`.
class OwnerOnly {
public:
    explicit OwnerOnly(bool wanted) {
        if (!wanted) return;
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        const bool gotUser = GetTokenInformation(token, TokenUser, user_, sizeof user_, &size) != 0;
        CloseHandle(token);
        if (!gotUser) return;
        const PSID sid = reinterpret_cast<TOKEN_USER*>(user_)->User.Sid;
        ready_ =
            InitializeAcl(reinterpret_cast<ACL*>(acl_), sizeof acl_, ACL_REVISION) &&
            AddAccessAllowedAce(reinterpret_cast<ACL*>(acl_), ACL_REVISION, FILE_ALL_ACCESS, sid) &&
            InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
            SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<ACL*>(acl_), FALSE) &&
            SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    }
    SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }
    bool ready() const { return ready_; }

private:
    alignas(8) BYTE user_[256] = {};
    alignas(8) BYTE acl_[256] = {};
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
};

}  // namespace

namespace defaults {

// A handle that appends has FILE_APPEND_DATA without FILE_WRITE_DATA: the
// system then puts every write at the end, whoever else writes there.
// Emptying needs FILE_WRITE_DATA, so an emptied file is opened once for
// that and opened again, as the same file, for appending.
FileHandle openFile(const char* name, uint32_t how) {
    DWORD access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    if (how & kFileRead) access |= GENERIC_READ;
    if (how & (kFileWrite | kFileEmpty)) access |= GENERIC_WRITE;
    if (how & kFileAppend) access |= FILE_APPEND_DATA;
    if (how & kFileExclusive) access |= DELETE;  // renamed and removed through the handle
    DWORD disposition = (how & kFileCreate) ? OPEN_ALWAYS : OPEN_EXISTING;
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | ((how & kFileFollowLink) ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    OwnerOnly ownerOnly((how & (kFileNew | kFileExclusive)) != 0);
    SECURITY_ATTRIBUTES* security = nullptr;
    if (how & (kFileNew | kFileExclusive)) {
        if (!ownerOnly.ready()) return kNoFile;
        security = ownerOnly.attributes();
        const DWORD attributes =
            (how & kFileNew) ? GetFileAttributesA(name) : INVALID_FILE_ATTRIBUTES;
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            DeleteFileA(name);
        disposition = CREATE_NEW;
    }
    HANDLE handle;
    if (kUnderWine && disposition == OPEN_ALWAYS && !(how & kFileFollowLink)) {
        // Wine's OPEN_ALWAYS makes a file at the target of a Unix link to
        // nowhere; an exclusive creation never goes through a link.
        handle = CreateFileA(name, access, kShare, security, OPEN_EXISTING, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND)
            handle = CreateFileA(name, access, kShare, security, CREATE_NEW, flags, nullptr);
    } else {
        handle = CreateFileA(name, access, kShare, security, disposition, flags, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) return kNoFile;
    if (!isRegularDiskFile(handle, name, (how & kFileFollowLink) != 0)) {
        CloseHandle(handle);
        SetLastError(ERROR_ACCESS_DENIED);
        return kNoFile;
    }
    if (how & kFileEmpty) {
        const LARGE_INTEGER start{};
        if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
            CloseHandle(handle);
            return kNoFile;
        }
        if (how & kFileAppend) {
            const DWORD appendOnly =
                (access & ~(GENERIC_WRITE | FILE_WRITE_DATA)) | FILE_APPEND_DATA;
            HANDLE appending = ReOpenFile(handle, appendOnly, kShare, 0);
            CloseHandle(handle);
            handle = appending;
            if (handle == INVALID_HANDLE_VALUE) return kNoFile;
        }
    }
    return asFile(handle);
}

int32_t writeFile(FileHandle file, const char* data, uint32_t size, uint32_t* written) {
    DWORD count = 0;
    if (!WriteFile(asHandle(file), data, size, &count, nullptr)) return lastError();
    *written = count;
    return 0;
}

// A handle that appends cannot write elsewhere: the same file is opened
// again with FILE_WRITE_DATA for the one write.
int32_t writeFileAt(FileHandle file, int64_t offset, const char* data, uint32_t size,
                    uint32_t* written) {
    HANDLE positioned = ReOpenFile(asHandle(file), FILE_WRITE_DATA | SYNCHRONIZE, kShare, 0);
    if (positioned == INVALID_HANDLE_VALUE) return lastError();
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD count = 0;
    const int32_t error = WriteFile(positioned, data, size, &count, &at) ? 0 : lastError();
    CloseHandle(positioned);
    if (error == 0) *written = count;
    return error;
}

// Without an offset: under Wine a positioned ReadFile costs many times a
// plain one.
int32_t readFile(FileHandle file, char* buffer, uint32_t size, uint32_t* got) {
    DWORD count = 0;
    if (!ReadFile(asHandle(file), buffer, size, &count, nullptr)) return lastError();
    *got = count;
    return 0;
}

int64_t fileSize(FileHandle file) {
    LARGE_INTEGER size;
    return GetFileSizeEx(asHandle(file), &size) ? static_cast<int64_t>(size.QuadPart) : -1;
}

int32_t moveFilePosition(FileHandle file, int64_t offset, uint32_t origin) {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    const DWORD method = origin == kFromEnd ? FILE_END : FILE_BEGIN;
    return SetFilePointerEx(asHandle(file), distance, nullptr, method) ? 0 : lastError();
}

int32_t closeFile(FileHandle file) { return CloseHandle(asHandle(file)) ? 0 : lastError(); }

// Only a process that forked shares the log's open file with another, and
// Windows has no fork.
int32_t lockFile(FileHandle, bool) { return ERROR_CALL_NOT_IMPLEMENTED; }

// Through the handle: under Wine a name is resolved through any Unix link
// standing at it, so renaming or removing by name could reach a link's target.
int32_t renameOpenFile(FileHandle file, const char*, const char* toName) {
    WCHAR wide[MAX_PATH];
    const int length = MultiByteToWideChar(CP_ACP, 0, toName, -1, wide, MAX_PATH);
    if (length <= 1) return ERROR_INVALID_NAME;
    const DWORD nameBytes = static_cast<DWORD>(length - 1) * sizeof(WCHAR);
    alignas(FILE_RENAME_INFO) BYTE record[sizeof(FILE_RENAME_INFO) + sizeof wide] = {};
    FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(record);
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = nameBytes;
    std::memcpy(rename->FileName, wide, nameBytes);
    return SetFileInformationByHandle(asHandle(file), FileRenameInfo, rename, sizeof record)
               ? 0
               : lastError();
}

// The file goes when its last handle is closed.
int32_t deleteOpenFile(FileHandle file, const char*) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(asHandle(file), FileDispositionInfo, &disposition,
                                      sizeof disposition)
               ? 1
               : 0;
}

namespace {

// The interpreter as the C runtime's system() finds it: %COMSPEC%, else
// cmd.exe in the system directory.
bool findInterpreter(char (&path)[MAX_PATH]) {
    const DWORD length = GetEnvironmentVariableA("COMSPEC", path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) return true;
    const UINT directory = GetSystemDirectoryA(path, MAX_PATH);
    constexpr char kName[] = "\\cmd.exe";
    if (directory == 0 || directory + sizeof kName > MAX_PATH) return false;
    std::memcpy(path + directory, kName, sizeof kName);
    return true;
}

}  // namespace

// The handle is inheritable only while the interpreter is being started. A
// command longer than the line's room is not run: -1, as without an
// interpreter (the library's one command is far shorter).
int32_t runCommand(const char* command, FileHandle output) {
    char interpreter[MAX_PATH];
    if (!findInterpreter(interpreter)) return -1;
    constexpr char kPrefix[] = "cmd.exe /c ";
    char line[2048];
    const std::size_t length = std::strlen(command);
    if (sizeof kPrefix + length > sizeof line) return -1;
    std::memcpy(line, kPrefix, sizeof kPrefix - 1);
    std::memcpy(line + sizeof kPrefix - 1, command, length + 1);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = asHandle(output);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    if (!SetHandleInformation(startup.hStdOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return -1;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(interpreter, line, nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    SetHandleInformation(startup.hStdOutput, HANDLE_FLAG_INHERIT, 0);
    if (!started) return -1;
    CloseHandle(process.hThread);
    DWORD status = 0;
    const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return ended ? static_cast<int32_t>(status) : -1;
}

}  // namespace defaults
}  // namespace uvx::win32
