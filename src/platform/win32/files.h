// The Win32 defaults of the seam's file entries (files.cpp).
#pragma once

#include "platform/platform.h"

namespace uvx::win32::defaults {

FileHandle openFile(const char* name, uint32_t how);
int32_t writeFile(FileHandle file, const char* data, uint32_t size, uint32_t* written);
int32_t writeFileAt(FileHandle file, int64_t offset, const char* data, uint32_t size,
                    uint32_t* written);
int32_t readFile(FileHandle file, char* buffer, uint32_t size, uint32_t* got);
int64_t fileSize(FileHandle file);
int32_t moveFilePosition(FileHandle file, int64_t offset, uint32_t origin);
int32_t closeFile(FileHandle file);
int32_t lockFile(FileHandle file, bool locked);
int32_t renameOpenFile(FileHandle file, const char* fromName, const char* toName);
int32_t deleteOpenFile(FileHandle file, const char* name);
int32_t runCommand(const char* command, FileHandle output);

}  // namespace uvx::win32::defaults
