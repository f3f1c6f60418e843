// Links for the tests: a symbolic link made with the system's own call.
#include <unistd.h>

#include "files.h"

namespace uvx::test {

bool canMakeLinks() { return true; }

bool makeLink(const std::string& target, const std::string& link) {
    return symlink(target.c_str(), link.c_str()) == 0;
}

}  // namespace uvx::test
