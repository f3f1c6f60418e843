// The Linux stand-in for the echo library "ICMP.DLL": a library built into
// the seam that LoadLibraryA hands out under that name, with the entry points
// IcmpCreateFile, IcmpCloseHandle and IcmpSendEcho, sending over an ICMP
// datagram socket where the system allows one, else over a raw ICMP socket.
#pragma once

#include "platform/platform.h"

namespace uvx {

extern const char kEchoLibraryName[];  // "ICMP.DLL", matched without regard to case

// Null when neither kind of ICMP socket can be opened by this process.
LibraryHandle loadEchoLibrary();
bool isEchoLibrary(LibraryHandle library);
// One of the three entry points by name, or null.
LibraryProc echoLibraryProc(const char* name);
void freeEchoLibrary(LibraryHandle library);
// The stand-in's record as at load: no kind of ICMP socket chosen, no load.
void unloadEchoLibrary();

}  // namespace uvx
