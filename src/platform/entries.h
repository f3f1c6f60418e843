// The seam's entries, each once: UVX_ENTRY(result, name, (parameters)).
//
// Included with UVX_ENTRY defined by whoever needs one line per entry:
// platform.h declares `struct Platform` from it, each target's platform.cpp
// fills its table of defaults from it (`defaults::name` for every entry, so
// an entry without a default on one target does not compile), and the tests
// walk it. Deliberately without an include guard.
//
// An entry named after a system call takes that call's arguments in its
// order and means what the call means; arguments every caller passes the
// same way (reserved words, the registry hive) are left out. An entry whose
// contract is the library's own has a name of its own.

// --- Diagnostic log ---

// Registry keys under the current user's hive, created or opened with the
// given access. Every registry entry returns a registry result; `key`
// receives an open key on success.
UVX_ENTRY(int32_t, createUserKey, (const char* subKey, uint32_t access, RegKey* key))
UVX_ENTRY(int32_t, openUserKey, (const char* subKey, uint32_t access, RegKey* key))
UVX_ENTRY(int32_t, RegSetValueExA,
          (RegKey key, const char* valueName, uint32_t type, const uint8_t* data, uint32_t size))
// `size` holds the buffer's capacity on entry and the value's size on return.
UVX_ENTRY(int32_t, RegQueryValueExA,
          (RegKey key, const char* valueName, uint32_t* type, uint8_t* data, uint32_t* size))
UVX_ENTRY(int32_t, RegCloseKey, (RegKey key))

// The directory's length without terminator; when it does not fit, the
// size needed with terminator and the buffer untouched; 0 on failure.
UVX_ENTRY(uint32_t, GetCurrentDirectoryA, (uint32_t size, char* buffer))

// Calendar clock in whole seconds since 1970, -1 when it fails.
UVX_ENTRY(int64_t, time, ())
// Conversion to local time; false when it fails.
UVX_ENTRY(bool, localTime, (int64_t seconds, CalendarTime* out))

// --- Libraries loaded at run time ---

// Null when it fails.
UVX_ENTRY(LibraryHandle, LoadLibraryA, (const char* fileName))
UVX_ENTRY(LibraryProc, GetProcAddress, (LibraryHandle library, const char* name))
UVX_ENTRY(void, FreeLibrary, (LibraryHandle library))

// --- Files of the log family ---

// Opens `name` as `how` says. Only a regular disk file is opened: a
// directory, a device, a pipe, a socket, and unless kFileFollowLink a
// link or a file with more than one link (a hard link), give kNoFile, and
// the open never waits for a peer. On Linux a file opened for writing
// without kFileFollowLink must also belong to the calling user.
// The handle is not inherited by programs the process starts.
UVX_ENTRY(FileHandle, openFile, (const char* name, uint32_t how))
// Writes up to `size` bytes: at the end of the file on a handle opened
// with kFileAppend, else at its position. 0 with `*written` the bytes
// written, perhaps fewer than asked; otherwise the platform's error code
// (errno, GetLastError()).
UVX_ENTRY(int32_t, writeFile, (FileHandle file, const char* data, uint32_t size, uint32_t* written))
// The same at `offset`, also on a handle opened with kFileAppend, which
// keeps appending afterwards.
UVX_ENTRY(int32_t, writeFileAt,
          (FileHandle file, int64_t offset, const char* data, uint32_t size, uint32_t* written))
// Reads up to `size` bytes where the file's position stands and moves it
// on: 0 with `*got` the bytes read, 0 at the end of the file; otherwise
// the platform's error code.
UVX_ENTRY(int32_t, readFile, (FileHandle file, char* buffer, uint32_t size, uint32_t* got))
// The file's size in bytes; -1 when it cannot be had.
UVX_ENTRY(int64_t, fileSize, (FileHandle file))
// Moves the file's position to `offset` from its start (kFromStart) or its
// end (kFromEnd): 0, or the platform's error code.
UVX_ENTRY(int32_t, moveFilePosition, (FileHandle file, int64_t offset, uint32_t origin))
// 0, or the platform's error code; the handle is gone either way.
UVX_ENTRY(int32_t, closeFile, (FileHandle file))
// Takes (`locked`) or gives back the whole file's lock between processes,
// waiting for another process to give it back: on Linux a POSIX record
// lock, which needs the file open for writing. 0, or the platform's error
// code; on Windows, which has no fork, ERROR_CALL_NOT_IMPLEMENTED.
UVX_ENTRY(int32_t, lockFile, (FileHandle file, bool locked))

// --- File dump and adapter configuration dump ---

// Runs a command line through the command interpreter, with `output` as
// its standard output, and waits for it. The interpreter's exit status,
// 0 when the command succeeded; -1 when no interpreter could be started
// or its status could not be had.
UVX_ENTRY(int32_t, runCommand, (const char* command, FileHandle output))
// A file opened with kFileExclusive, under the name `fromName`, given the
// name `toName` in the same directory: a regular file or a link standing
// at `toName` is replaced, never a link's target; anything else there (a
// FIFO, a directory, or a link to one) is left, with an error. 0, or the
// platform's error code.
UVX_ENTRY(int32_t, renameOpenFile, (FileHandle file, const char* fromName, const char* toName))
// Removes the file opened with kFileExclusive, now named `name`, and
// nothing else: a file of another identity at the name stays. Nonzero when
// it was removed.
UVX_ENTRY(int32_t, deleteOpenFile, (FileHandle file, const char* name))
// The calling process's identifier.
UVX_ENTRY(uint32_t, GetCurrentProcessId, ())
// The directory that holds the system's configuration tool: its length
// without terminator; when it does not fit, the size needed with
// terminator and the buffer untouched; 0 on failure.
UVX_ENTRY(uint32_t, GetSystemDirectoryA, (char* buffer, uint32_t size))

// --- Adapter walk and firewall query ---

// Heap blocks of the adapter list (the C library's malloc and free).
UVX_ENTRY(void*, malloc, (uint32_t size))
UVX_ENTRY(void, free, (void* block))

// Fills `block` with the adapters' records; `size` holds the block's size
// on entry and, with kAdaptersBufferOverflow, the size needed on return.
UVX_ENTRY(uint32_t, GetAdaptersInfo, (AdapterRecord * block, uint32_t* size))

// COM on the calling thread.
UVX_ENTRY(int32_t, CoInitializeEx, (void* reserved, uint32_t flags))
UVX_ENTRY(void, CoUninitialize, ())
UVX_ENTRY(int32_t, CoCreateInstance,
          (const Guid& classId, void* outer, uint32_t context, const Guid& interfaceId,
           void** object))
// The firewall objects' methods; each call yields a new reference.
UVX_ENTRY(int32_t, INetFwMgr_get_LocalPolicy, (NetFwMgr * manager, NetFwPolicy** policy))
UVX_ENTRY(int32_t, INetFwPolicy_get_CurrentProfile, (NetFwPolicy * policy, NetFwProfile** profile))
UVX_ENTRY(int32_t, INetFwProfile_get_FirewallEnabled, (NetFwProfile * profile, int16_t* enabled))
// IUnknown::Release of any of the three; returns the references left.
UVX_ENTRY(uint32_t, IUnknown_Release, (void* object))

// --- UDP, port probe and ICMP echo ---

// 0 when the sockets library started; the information record stays with
// the entry, nobody reads it.
UVX_ENTRY(int32_t, WSAStartup, (uint16_t version))
UVX_ENTRY(int32_t, WSACleanup, ())
UVX_ENTRY(Socket, socket, (int32_t family, int32_t type, int32_t protocol))
UVX_ENTRY(uint16_t, htons, (uint16_t value))
// The address in network byte order; all ones when the text is no address.
UVX_ENTRY(uint32_t, inet_addr, (const char* text))
UVX_ENTRY(int32_t, bind, (Socket socket, const SocketAddressIn* address, int32_t addressLength))
UVX_ENTRY(int32_t, sendto,
          (Socket socket, const char* data, int32_t length, int32_t flags,
           const SocketAddressIn* address, int32_t addressLength))
// One datagram into `buffer`; one larger than `length` is a failed receive
// (-1), never a part of it.
UVX_ENTRY(int32_t, receiveDatagram, (Socket socket, char* buffer, int32_t length))
UVX_ENTRY(int32_t, closesocket, (Socket socket))
// Waits until the one socket can be read: 1 readable, 0 the time passed, -1 failed.
UVX_ENTRY(int32_t, waitReadable, (Socket socket, int32_t timeoutMilliseconds))
// Null when the name does not resolve; valid until the next resolver call.
UVX_ENTRY(const HostEntry*, gethostbyname, (const char* name))

// Null when it fails.
UVX_ENTRY(void*, GlobalAlloc, (uint32_t flags, uint32_t size))
// Null when the block was freed.
UVX_ENTRY(void*, GlobalFree, (void* block))
