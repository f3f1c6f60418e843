/*
 * Gets a handle for a file name from the system layer and answers export lookups through it, with
 * null or empty results while there is none.
 */
#include "library.h"

#include <type_traits>

#include "system.h"

namespace loader {

Library::Library(const std::string& fileName) : fileName_(fileName) {
    handle_ = system::open(fileName.c_str(), &error_);
}

std::string Library::searched() const {
    return system::hasDirectory(fileName_) ? system::fullPath(fileName_) : system::searchOrder();
}

FileIdentity Library::identify() const {
    return handle_ ? system::identify(handle_) : FileIdentity{};
}

Proc Library::byName(const char* name) const {
    return handle_ ? system::findByName(handle_, name) : nullptr;
}

Proc Library::byOrdinal(uint16_t ordinal) const {
    return handle_ ? system::findByOrdinal(handle_, ordinal) : nullptr;
}

Exports Library::resolve(std::vector<std::string>* missing) const {
    Exports exports;
    missing->clear();
    auto find = [&](const char* name, auto& slot) {
        // `slot` is a reference, so its type must lose that before it can name the export's own
        // pointer type.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(byName(name));
        if (!slot) missing->emplace_back(name);
    };
#define LOADER_RESOLVE(ordinal, name) find(#name, exports.name);
    ULMAVEXA_EXPORTS(LOADER_RESOLVE)
#undef LOADER_RESOLVE
    return exports;
}

void Library::unload() {
    if (handle_) system::close(handle_);
    // Keeps the destructor from closing the handle again after an explicit unload; pointers from
    // earlier lookups may dangle from here on.
    handle_ = nullptr;
}

}  // namespace loader
