// The host programs' own loader: loads the library by file name as any host
// does, through the system's loader only, and finds its exports by the one
// list of names and ordinals (ulmavexa_exports.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ulmavexa.h"
#include "ulmavexa_exports.h"

namespace loader {

using Proc = void (*)();

struct ExportName {
    uint16_t ordinal;
    const char* name;
};

// Every export of the library, in ordinal order.
#define LOADER_EXPORT_NAME(ordinal, name) {ordinal, #name},
inline constexpr ExportName kExports[] = {ULMAVEXA_EXPORTS(LOADER_EXPORT_NAME)};
#undef LOADER_EXPORT_NAME

// Each export by its name, typed as ulmavexa.h declares it; null until found.
struct Exports {
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` is the member's own name
#define LOADER_EXPORT_FIELD(ordinal, name) decltype(&::name) name = nullptr;
    ULMAVEXA_EXPORTS(LOADER_EXPORT_FIELD)
#undef LOADER_EXPORT_FIELD
};

// True where the system's libraries have export ordinals (Windows).
extern const bool kHasOrdinals;

// Which file the system's loader loaded, and its version as the system
// tells it; empty texts where it tells nothing.
struct FileIdentity {
    std::string path;  // the loaded file, a full path
    std::string file;  // the same with symbolic links resolved (Linux); on Windows `path`
    // "1.2.0.0" from the file's version resource (Windows), "1.2.0" from a
    // file name such as libulmavexa.so.1.2.0 (Linux); empty when it has none.
    std::string version;
    std::string versionSource;  // "file version resource", "file name", or empty
};

// A library loaded for the lifetime of the object.
class Library {
public:
    // As the system's loader finds `fileName`; see loaded() and error().
    explicit Library(const std::string& fileName);
    ~Library() { unload(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Why the load failed, in the system's words (the file's name filled
    // in where the message has a place for it); empty when it gave none.
    const std::string& error() const { return error_; }
    // Where the loader looked: the full path of a name with a directory, or
    // a description of the system's search for a bare name.
    std::string searched() const;
    // The loaded file; empty texts when none is loaded.
    FileIdentity identify() const;

    // Null when the library has no such export, or none is loaded.
    Proc byName(const char* name) const;
    // Null as well where the system has no ordinals.
    Proc byOrdinal(uint16_t ordinal) const;

    // Every export looked up by name; `missing` receives the names not
    // found, in ordinal order.
    Exports resolve(std::vector<std::string>* missing) const;

    void unload();

private:
    std::string fileName_;
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace loader
