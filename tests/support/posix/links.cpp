// Links and FIFOs for the tests, made with the system's own calls.
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"

namespace uvx::test {

bool canMakeLinks() { return true; }

bool makeLink(const std::string& target, const std::string& link) {
    return symlink(target.c_str(), link.c_str()) == 0;
}

bool makeFifo(const std::string& name) { return mkfifo(name.c_str(), 0600) == 0; }

bool removeMade(const std::string& name) { return unlink(name.c_str()) == 0; }

}  // namespace uvx::test
