#include "binary_kind.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qvrxdiag {
namespace {

constexpr uint16_t kMachineI386 = 0x14c;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr unsigned char kElfClass32 = 1;
constexpr unsigned char kElfClass64 = 2;
constexpr uint16_t kElfMachineX8664 = 62;

uint16_t little16(const unsigned char* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t little32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

bool readAt(std::FILE* file, long offset, unsigned char* into, size_t size) {
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(into, 1, size, file) == size;
}

std::string kindOf(std::FILE* file) {
    unsigned char head[64];
    if (!readAt(file, 0, head, sizeof head)) return "";
    if (std::memcmp(head,
                    "\x7f"
                    "ELF",
                    4) == 0) {
        if (head[4] == kElfClass32) return "elf32";
        // Little-endian x86-64 only: the one ELF build there is.
        if (head[4] == kElfClass64 && head[5] == 1 && little16(head + 18) == kElfMachineX8664)
            return "native";
        return "";
    }
    if (head[0] != 'M' || head[1] != 'Z') return "";
    const uint32_t peOffset = little32(head + 0x3c);
    unsigned char pe[6];
    if (peOffset > 0x10000000 || !readAt(file, static_cast<long>(peOffset), pe, sizeof pe) ||
        std::memcmp(pe, "PE\0\0", 4) != 0)
        return "";
    const uint16_t machine = little16(pe + 4);
    if (machine == kMachineI386) return "win32";
    if (machine == kMachineAmd64) return "win64";
    return "";
}

}  // namespace

std::string binaryKind(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return "";
    std::string kind = kindOf(file);
    std::fclose(file);
    return kind;
}

std::string otherBuildAdvice(const std::string& kind, const std::string& target) {
    if (kind.empty() || kind == target) return "";
    if (kind == "win32")
        return "this is the 32-bit Windows build of the library: use the win32 kit's qvrxdiag.exe";
    if (kind == "win64")
        return "this is the x64 build of the library: use the win64 kit's qvrxdiag.exe";
    if (kind == "native")
        return "this is the Linux x86-64 build of the library: use the native qvrxdiag on Linux";
    return "this is a 32-bit ELF file: qvrxdiag loads only the x86-64 Linux build "
           "(libulmavexa.so.1)";
}

}  // namespace qvrxdiag
