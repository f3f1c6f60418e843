// Files for the tests, through the C++ library only, so that the host tests
// can use them without the library's platform seam: reading and writing
// whole files, and a scratch directory per test.
#pragma once

#include <filesystem>
#include <string>

namespace uvx::test {

// Reads a whole file as bytes; empty when it is missing.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
bool fileExists(const std::filesystem::path& path);

// A symbolic link at `link` to `target` (names without spaces), made as
// the system's own tools make one: natively with symlink, under Wine a Unix
// link. False when it cannot be made; canMakeLinks() is false where no link
// can be made at all (Windows itself).
bool canMakeLinks();
bool makeLink(const std::string& target, const std::string& link);
// A FIFO at `name` (no spaces), made as makeLink makes a link: natively
// with mkfifo, under Wine by the Unix program mkfifo.
bool makeFifo(const std::string& name);
// Removes what makeLink or makeFifo made, by the same means: Wine's own
// calls cannot remove a FIFO, and some of them wait on one.
bool removeMade(const std::string& name);

// A fresh directory made the current one for the test, removed afterwards.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// What a text-mode write makes of a text: every LF goes out as CR LF.
std::string textModeWrite(const std::string& text);
// What a text-mode read followed by a text-mode write makes of a file: the
// read turns CR LF into LF and stops at 0x1A, the write turns LF into CR LF.
std::string textModeCopy(const std::string& bytes);

}  // namespace uvx::test
