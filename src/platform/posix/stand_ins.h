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

// adapters.cpp: the interfaces a size answer kept for the next call, freed.
void releaseHeldAdapters();

// files.cpp: the command interpreter's run with another interpreter in
// place of /bin/sh.
int32_t runInterpreter(const char* interpreter, const char* command, FileHandle output);

}  // namespace uvx::posix

namespace uvx::posix::defaults {

// files.cpp: the log family's files and the command interpreter.
FileHandle openFile(const char* name, uint32_t how);
int32_t writeFile(FileHandle file, const char* data, uint32_t size, uint32_t* written);
int32_t writeFileAt(FileHandle file, int64_t offset, const char* data, uint32_t size,
                    uint32_t* written);
int32_t readFile(FileHandle file, char* buffer, uint32_t size, uint32_t* got);
int64_t fileSize(FileHandle file);
int32_t moveFilePosition(FileHandle file, int64_t offset, uint32_t origin);
int32_t closeFile(FileHandle file);
int32_t renameOpenFile(FileHandle file, const char* fromName, const char* toName);
int32_t deleteOpenFile(FileHandle file, const char* name);
int32_t runCommand(const char* command, FileHandle output);

// adapters.cpp: the machine's interfaces as adapter records.
uint32_t GetAdaptersInfo(AdapterRecord* block, uint32_t* size);

// firewall.cpp: COM on the calling thread and the firewall objects, which
// stand for the kernel's packet filter (manager), its ruleset (policy) and
// the input path (profile).
int32_t CoInitializeEx(void* reserved, uint32_t flags);
void CoUninitialize();
int32_t CoCreateInstance(const Guid& classId, void* outer, uint32_t context,
                         const Guid& interfaceId, void** object);
int32_t INetFwMgr_get_LocalPolicy(NetFwMgr* manager, NetFwPolicy** policy);
int32_t INetFwPolicy_get_CurrentProfile(NetFwPolicy* policy, NetFwProfile** profile);
int32_t INetFwProfile_get_FirewallEnabled(NetFwProfile* profile, int16_t* enabled);
uint32_t IUnknown_Release(void* object);

}  // namespace uvx::posix::defaults
