/*
 * Reads and writes whole files as raw bytes, gives a test its own current directory, and computes
 * what text-mode output would look like. The byte functions open in binary mode, so line ends
 * reach a comparison unchanged on every platform. The text-mode functions work on strings alone
 * and touch no file.
 */
#include "files.h"

#include <chrono>
#include <fstream>
#include <iterator>

namespace uvx::test {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Kept short: the registry record holds only directories below 100 characters.
// A new directory every time, never one that a test program beside this one
// made under the same name.
ScratchDirectory::ScratchDirectory() : previous_(fs::current_path()) {
    static int counter = 0;
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    do {
        // The counter rises on every attempt, so a name already taken, for which create_directory
        // returns false, is followed by a different one.
        path_ = fs::temp_directory_path() /
                ("uvx-" + std::to_string(ticks % 1000000000) + "-" + std::to_string(counter++));
    } while (!fs::create_directory(path_));
    fs::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code error;
    // The directory is left first, since Windows cannot remove a current directory. The error
    // codes keep the destructor from throwing.
    fs::current_path(previous_, error);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
}

std::string textModeWrite(const std::string& text) {
    std::string written;
    for (const char c : text) {
        if (c == '\n') written += '\r';
        written += c;
    }
    return written;
}

std::string textModeCopy(const std::string& bytes) {
    std::string read;
    for (size_t i = 0; i < bytes.size() && bytes[i] != '\x1a'; ++i) {
        // Only a CR directly before an LF is dropped; a lone CR stays.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        read += bytes[i];
    }
    return textModeWrite(read);
}

}  // namespace uvx::test
