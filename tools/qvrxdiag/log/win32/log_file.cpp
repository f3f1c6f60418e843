#include "log_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>

#include "system_message.h"

namespace qvrxdiag::target {

std::FILE* openRegularFile(const std::string& name, uint64_t* size, std::string* reason) {
    // A directory is told apart before it is opened; a pipe or a device
    // only by the handle (Wine gives no attributes for a FIFO or a device),
    // and opening one does not wait.
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *reason = "it is a directory, not a regular file";
        return nullptr;
    }
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *reason = systemMessage(GetLastError());
        return nullptr;
    }
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        CloseHandle(handle);
        *reason = type == FILE_TYPE_PIPE   ? "it is a pipe, not a regular file"
                  : type == FILE_TYPE_CHAR ? "it is a character device, not a regular file"
                                           : "it is not a regular file";
        return nullptr;
    }
    LARGE_INTEGER bytes{};
    if (!GetFileSizeEx(handle, &bytes)) {
        *reason = systemMessage(GetLastError());
        CloseHandle(handle);
        return nullptr;
    }
    *size = static_cast<uint64_t>(bytes.QuadPart);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        *reason = "no descriptor for the file";
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (!file) {
        _close(fd);  // closes the handle too
        *reason = "no stream for the file";
    }
    return file;
}

}  // namespace qvrxdiag::target
