// What the Linux defaults' files share: defaults too large for platform.cpp, and
// the pieces the tests reach.
#pragma once

#include <initializer_list>

#include "platform/platform.h"

namespace uvx::posix {

// platform.cpp: the first of `directories` holding an executable regular
// file named `tool`; the first of them when none does. How
// GetSystemDirectoryA finds the configuration tool's directory.
const char* firstDirectoryHolding(const char* tool, std::initializer_list<const char*> directories);

// firewall.cpp: the calling thread's COM initialisation count back to none.
void unloadCom();

// files.cpp: the command interpreter's run with another interpreter in
// place of /bin/sh.
int32_t runInterpreter(const char* interpreter, const char* command, FileHandle output);

}  // namespace uvx::posix

// Every entry's default, declared from the list (entries.h): platform.cpp
// defines most, files.cpp the log family's files and the command
// interpreter, adapters.cpp the adapter records, firewall.cpp COM and the
// firewall objects (the kernel's packet filter, its ruleset and the input
// path stand for the manager, the policy and the profile).
namespace uvx::posix::defaults {

// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define UVX_ENTRY(result, name, parameters) result name parameters;
#include "platform/entries.h"
#undef UVX_ENTRY

}  // namespace uvx::posix::defaults
