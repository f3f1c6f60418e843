// Linux stand-ins too large for platform.cpp.
#pragma once

#include "platform/platform.h"

namespace uvx::posix {

// files.cpp: the log family's files and the command interpreter.
FileHandle openFile(const char* name, uint32_t how);
int32_t writeFile(FileHandle file, const char* data, uint32_t size, uint32_t* written);
int32_t writeFileAt(FileHandle file, int64_t offset, const char* data, uint32_t size,
                    uint32_t* written);
int32_t readFileAt(FileHandle file, int64_t offset, char* buffer, uint32_t size, uint32_t* got);
int64_t fileSize(FileHandle file);
int32_t seekFileToEnd(FileHandle file);
int32_t closeFile(FileHandle file);
int32_t runCommand(const char* command, FileHandle output);
// runCommand with another interpreter in place of /bin/sh.
int32_t runInterpreter(const char* interpreter, const char* command, FileHandle output);

// adapters.cpp: the machine's interfaces as adapter records.
uint32_t getAdaptersInfo(AdapterRecord* block, uint32_t* size);

// firewall.cpp: COM on the calling thread and the firewall objects, which
// stand for the kernel's packet filter (manager), its ruleset (policy) and
// the input path (profile).
int32_t coInitializeEx(void* reserved, uint32_t flags);
void coUninitialize();
int32_t coCreateInstance(const Guid& classId, void* outer, uint32_t context,
                         const Guid& interfaceId, void** object);
int32_t getLocalPolicy(NetFwMgr* manager, NetFwPolicy** policy);
int32_t getCurrentProfile(NetFwPolicy* policy, NetFwProfile** profile);
int32_t getFirewallEnabled(NetFwProfile* profile, int16_t* enabled);
uint32_t release(void* object);

}  // namespace uvx::posix
