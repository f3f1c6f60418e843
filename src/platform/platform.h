// The one seam between the library and the operating system.
//
// Every system call the library makes goes through the table `platform`,
// one entry per call, named after it. Each entry starts out pointing at the
// target's real call (win32/) or at its Linux stand-in (posix/). Tests swap
// single entries to produce failures, then put the default back.
#pragma once

#include <cstdint>

namespace uvx {

// An open registry key; on posix, the stand-in's own record.
using RegKey = void*;

// Registry results, as the Win32 registry functions return them.
constexpr int32_t kRegOk = 0;            // ERROR_SUCCESS
constexpr int32_t kRegNotFound = 2;      // ERROR_FILE_NOT_FOUND
constexpr int32_t kRegAccessDenied = 5;  // ERROR_ACCESS_DENIED
constexpr int32_t kRegMoreData = 234;    // ERROR_MORE_DATA

constexpr uint32_t kKeyAllAccess = 0xF003F;  // KEY_ALL_ACCESS
constexpr uint32_t kKeyQueryValue = 0x0001;  // KEY_QUERY_VALUE
constexpr uint32_t kRegSz = 1;               // REG_SZ

// Broken-down local time, the fields the log's time text needs.
struct CalendarTime {
    int year;     // e.g. 2008
    int month;    // 0 = January
    int day;      // 1 to 31
    int weekday;  // 0 = Sunday
    int hour;
    int minute;
    int second;
};

// Adapter records.
// The records GetAdaptersInfo fills, 640 bytes each, chained through `Next`
// inside the caller's block. The fields up to `GatewayList` lie where the
// platform's IP_ADAPTER_INFO has them in its 32-bit layout; on win32 the
// record is that structure (checked in win32/platform.cpp).

constexpr uint32_t kAdapterRecordSize = 640;
constexpr uint32_t kAdapterNameSize = 260;         // MAX_ADAPTER_NAME_LENGTH + 4
constexpr uint32_t kAdapterDescriptionSize = 132;  // MAX_ADAPTER_DESCRIPTION_LENGTH + 4
constexpr uint32_t kAdapterAddressSize = 8;        // MAX_ADAPTER_ADDRESS_LENGTH
constexpr uint32_t kIpAddressTextSize = 16;        // "255.255.255.255" and its terminator

// GetAdaptersInfo results.
constexpr uint32_t kAdaptersOk = 0;                // ERROR_SUCCESS
constexpr uint32_t kAdaptersBufferOverflow = 111;  // ERROR_BUFFER_OVERFLOW
constexpr uint32_t kAdaptersNoData = 232;          // ERROR_NO_DATA: no adapters
constexpr uint32_t kAdaptersFailed = 31;           // ERROR_GEN_FAILURE

// One entry of an address list: an IPv4 address and its mask as dotted texts.
struct IpAddrString {
    IpAddrString* Next;
    char IpAddress[kIpAddressTextSize];
    char IpMask[kIpAddressTextSize];
    uint32_t Context;
};

struct AdapterRecord {
    AdapterRecord* Next;
    uint32_t ComboIndex;
    char AdapterName[kAdapterNameSize];
    char Description[kAdapterDescriptionSize];
    uint32_t AddressLength;
    uint8_t Address[kAdapterAddressSize];
    uint32_t Index;
    uint32_t Type;
    uint32_t DhcpEnabled;
    IpAddrString* CurrentIpAddress;
    IpAddrString IpAddressList;
    IpAddrString GatewayList;
    // The rest of the 640 bytes. With 32-bit pointers the platform keeps the
    // DHCP server, the WINS servers and the lease times here; nothing in the
    // library reads them. With 64-bit pointers the fields above take more room.
    uint8_t Unread[sizeof(void*) == 4 ? 132 : 104];
};
static_assert(sizeof(AdapterRecord) == kAdapterRecordSize, "an adapter record is 640 bytes");

// COM and the firewall's automation objects.
// Status codes are HRESULTs: negative on failure.

// A class or interface identifier, laid out as the platform's GUID.
struct Guid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// The firewall's interfaces, opaque to the library: INetFwMgr, INetFwPolicy
// and INetFwProfile on Windows, the packet filter stand-in's objects on Linux.
struct NetFwMgr;
struct NetFwPolicy;
struct NetFwProfile;

constexpr int32_t kComOk = 0;                                                 // S_OK
constexpr int32_t kComFalse = 1;                                              // S_FALSE
constexpr int32_t kComChangedMode = static_cast<int32_t>(0x80010106);         // RPC_E_CHANGED_MODE
constexpr int32_t kComNotInitialized = static_cast<int32_t>(0x800401F0);      // CO_E_NOTINITIALIZED
constexpr int32_t kComClassNotRegistered = static_cast<int32_t>(0x80040154);  // REGDB_E_CLASSNOTREG
constexpr int32_t kComNoInterface = static_cast<int32_t>(0x80004002);         // E_NOINTERFACE
constexpr int32_t kComPointer = static_cast<int32_t>(0x80004003);             // E_POINTER
constexpr int32_t kComFail = static_cast<int32_t>(0x80004005);                // E_FAIL
constexpr int32_t kComAccessDenied = static_cast<int32_t>(0x80070005);        // E_ACCESSDENIED
constexpr int32_t kComOutOfMemory = static_cast<int32_t>(0x8007000E);         // E_OUTOFMEMORY
constexpr uint32_t kCoInitApartmentThreaded = 0x2;  // COINIT_APARTMENTTHREADED
constexpr uint32_t kCoInitMultithreaded = 0x0;      // COINIT_MULTITHREADED
constexpr uint32_t kCoInitDisableOle1Dde = 0x4;     // COINIT_DISABLE_OLE1DDE
constexpr uint32_t kClsctxInprocServer = 0x1;       // CLSCTX_INPROC_SERVER
constexpr int16_t kVariantTrue = -1;                // VARIANT_TRUE: all 16 bits set

using LibraryHandle = void*;
using LibraryProc = void (*)();

// The calling convention of Win32 system functions (ICMP.DLL's entry points).
#if defined(_WIN32)
#define UVX_SYSTEM_API __stdcall
#else
#define UVX_SYSTEM_API
#endif

// Windows Sockets. A socket is the platform's socket handle or descriptor.
using Socket = intptr_t;
constexpr Socket kInvalidSocket = -1;  // INVALID_SOCKET
constexpr int32_t kSocketError = -1;   // SOCKET_ERROR
constexpr int32_t kAfInet = 2;         // AF_INET
constexpr int32_t kSockDgram = 2;      // SOCK_DGRAM
constexpr int32_t kIpprotoUdp = 17;    // IPPROTO_UDP
constexpr uint16_t kSocketsVersion11 = 0x0101;

// The 16-byte IPv4 socket address record (sockaddr_in).
struct SocketAddressIn {
    uint16_t family;   // host byte order
    uint16_t port;     // network byte order
    uint32_t address;  // network byte order
    uint8_t zero[8];
};
static_assert(sizeof(SocketAddressIn) == 16, "sockaddr_in is 16 bytes");

// What the library reads of a host entry (hostent): its list of 4-byte IPv4
// addresses in network byte order, ended by a null pointer.
struct HostEntry {
    char** addressList;
};

// The ICMP echo library's handle and entry points, found with GetProcAddress.
using EchoHandle = void*;
// INVALID_HANDLE_VALUE is the all-ones pointer.
inline EchoHandle invalidEchoHandle() {
    return reinterpret_cast<EchoHandle>(intptr_t{-1});  // NOLINT(performance-no-int-to-ptr)
}
using IcmpCreateFileProc = EchoHandle(UVX_SYSTEM_API*)();
using IcmpCloseHandleProc = int32_t(UVX_SYSTEM_API*)(EchoHandle handle);
using IcmpSendEchoProc = uint32_t(UVX_SYSTEM_API*)(EchoHandle handle, uint32_t destination,
                                                   void* requestData, uint16_t requestSize,
                                                   void* requestOptions, void* replyBuffer,
                                                   uint32_t replySize, uint32_t timeout);

// One stored echo reply (ICMP_ECHO_REPLY as 32-bit Windows lays it out); the
// echoed data follow it in the reply buffer.
struct EchoReply {
    uint32_t address;        // network byte order
    uint32_t status;         // 0: success
    uint32_t roundTripTime;  // milliseconds
    uint16_t dataSize;
    uint16_t reserved;
    uint32_t data;  // a pointer on 32-bit Windows
    uint8_t ttl;
    uint8_t tos;
    uint8_t flags;
    uint8_t optionsSize;
    uint32_t optionsData;  // a pointer on 32-bit Windows
};
static_assert(sizeof(EchoReply) == 28, "ICMP_ECHO_REPLY is 28 bytes on 32-bit Windows");
constexpr uint32_t kIpSuccess = 0;
constexpr uint32_t kGmemZeroInit = 0x40;  // GMEM_ZEROINIT, with GMEM_FIXED (0)

// Files of the log family: the log, a dump's source, the configuration
// dump's temporary file and, on Linux, the registry stand-in's files.

// An open file: a descriptor on Linux, a file handle on win32.
using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;  // also INVALID_HANDLE_VALUE

// How openFile opens a file, any of these together.
constexpr uint32_t kFileRead = 0x01;        // for reading
constexpr uint32_t kFileWrite = 0x02;       // for writing where the file's position stands
constexpr uint32_t kFileAppend = 0x04;      // for writing, each write at the end of the file
constexpr uint32_t kFileCreate = 0x08;      // created when missing
constexpr uint32_t kFileEmpty = 0x10;       // emptied, once found to be a regular file
constexpr uint32_t kFileNew = 0x20;         // made anew, exclusively, readable by the owner only,
                                            // after a regular file of the name is removed
constexpr uint32_t kFileFollowLink = 0x40;  // a link at the name is followed

// The error code of a file call that a signal cut short before it did
// anything: the caller tries again. No Win32 call is cut short that way.
extern const int32_t kErrorInterrupted;

struct Platform {
    // --- Diagnostic log ---

    // Registry under the current user's hive. Every entry returns a registry
    // result; `key` receives an open key on success.
    int32_t (*RegCreateKeyExA)(const char* subKey, uint32_t access, RegKey* key);
    int32_t (*RegOpenKeyExA)(const char* subKey, uint32_t access, RegKey* key);
    int32_t (*RegSetValueExA)(RegKey key, const char* valueName, uint32_t type, const uint8_t* data,
                              uint32_t size);
    // `size` holds the buffer's capacity on entry and the value's size on return.
    int32_t (*RegQueryValueExA)(RegKey key, const char* valueName, uint32_t* type, uint8_t* data,
                                uint32_t* size);
    int32_t (*RegCloseKey)(RegKey key);

    // The directory's length without terminator; when it does not fit, the
    // size needed with terminator and the buffer untouched; 0 on failure.
    uint32_t (*GetCurrentDirectoryA)(uint32_t size, char* buffer);

    // Calendar clock in whole seconds since 1970, -1 when it fails.
    int64_t (*time)();
    // Conversion to local time; false when it fails.
    bool (*localtime)(int64_t seconds, CalendarTime* out);

    // --- Libraries loaded at run time ---

    // Null when it fails.
    LibraryHandle (*LoadLibraryA)(const char* fileName);
    LibraryProc (*GetProcAddress)(LibraryHandle library, const char* name);
    // Lookup by export ordinal; always null where libraries have no ordinals.
    LibraryProc (*GetProcAddressByOrdinal)(LibraryHandle library, uint16_t ordinal);
    void (*FreeLibrary)(LibraryHandle library);

    // --- Files of the log family ---

    // Opens `name` as `how` says. Only a regular disk file is opened: a
    // directory, a device, a pipe, a socket, and a link unless
    // kFileFollowLink, give kNoFile, and the open never waits for a peer.
    // The handle is not inherited by programs the process starts.
    FileHandle (*openFile)(const char* name, uint32_t how);
    // Writes up to `size` bytes: at the end of the file on a handle opened
    // with kFileAppend, else at its position. 0 with `*written` the bytes
    // written, perhaps fewer than asked; otherwise the platform's error code
    // (errno, GetLastError()).
    int32_t (*writeFile)(FileHandle file, const char* data, uint32_t size, uint32_t* written);
    // The same at `offset`, also on a handle opened with kFileAppend, which
    // keeps appending afterwards.
    int32_t (*writeFileAt)(FileHandle file, int64_t offset, const char* data, uint32_t size,
                           uint32_t* written);
    // Reads up to `size` bytes at `offset`: 0 with `*got` the bytes read, 0
    // at the end of the file; otherwise the platform's error code.
    int32_t (*readFileAt)(FileHandle file, int64_t offset, char* buffer, uint32_t size,
                          uint32_t* got);
    // The file's size in bytes; -1 when it cannot be had.
    int64_t (*fileSize)(FileHandle file);
    // Moves the file's position to its end: 0, or the platform's error code.
    int32_t (*seekFileToEnd)(FileHandle file);
    // 0, or the platform's error code; the handle is gone either way.
    int32_t (*closeFile)(FileHandle file);

    // --- File dump and adapter configuration dump ---

    // Runs a command line through the command interpreter, with `output` as
    // its standard output, and waits for it. The interpreter's exit status,
    // 0 when the command succeeded; -1 when no interpreter could be started
    // or its status could not be had.
    int32_t (*runCommand)(const char* command, FileHandle output);
    // Nonzero when the file was removed.
    int32_t (*DeleteFileA)(const char* fileName);
    // The directory that holds the system's configuration tool: its length
    // without terminator; when it does not fit, the size needed with
    // terminator and the buffer untouched; 0 on failure.
    uint32_t (*GetSystemDirectoryA)(uint32_t size, char* buffer);

    // --- Adapter walk and firewall query ---

    // Heap blocks of the adapter list (the C library's malloc and free).
    void* (*malloc)(uint32_t size);
    void (*free)(void* block);

    // Fills `block` with the adapters' records; `size` holds the block's size
    // on entry and, with kAdaptersBufferOverflow, the size needed on return.
    uint32_t (*GetAdaptersInfo)(AdapterRecord* block, uint32_t* size);

    // COM on the calling thread.
    int32_t (*CoInitializeEx)(void* reserved, uint32_t flags);
    void (*CoUninitialize)();
    int32_t (*CoCreateInstance)(const Guid& classId, void* outer, uint32_t context,
                                const Guid& interfaceId, void** object);
    // The firewall objects' methods; each call yields a new reference.
    int32_t (*INetFwMgr_get_LocalPolicy)(NetFwMgr* manager, NetFwPolicy** policy);
    int32_t (*INetFwPolicy_get_CurrentProfile)(NetFwPolicy* policy, NetFwProfile** profile);
    int32_t (*INetFwProfile_get_FirewallEnabled)(NetFwProfile* profile, int16_t* enabled);
    // IUnknown::Release of any of the three; returns the references left.
    uint32_t (*IUnknown_Release)(void* object);

    // --- UDP, port probe and ICMP echo ---

    // 0 when the sockets library started; the information record stays with
    // the entry, nobody reads it.
    int32_t (*WSAStartup)(uint16_t version);
    int32_t (*WSACleanup)();
    Socket (*socket)(int32_t family, int32_t type, int32_t protocol);
    uint16_t (*htons)(uint16_t value);
    // The address in network byte order; all ones when the text is no address.
    uint32_t (*inet_addr)(const char* text);
    int32_t (*bind)(Socket socket, const SocketAddressIn* address, int32_t addressLength);
    int32_t (*sendto)(Socket socket, const char* data, int32_t length, int32_t flags,
                      const SocketAddressIn* address, int32_t addressLength);
    // A datagram larger than `length` is a failed receive (-1), as on Windows.
    int32_t (*recv)(Socket socket, char* buffer, int32_t length, int32_t flags);
    int32_t (*closesocket)(Socket socket);
    // Waits until the one socket can be read: 1 readable, 0 the time passed, -1 failed.
    int32_t (*select)(Socket socket, int32_t timeoutMilliseconds);
    // Null when the name does not resolve; valid until the next resolver call.
    const HostEntry* (*gethostbyname)(const char* name);

    // Null when it fails.
    void* (*GlobalAlloc)(uint32_t flags, uint32_t size);
    // Null when the block was freed.
    void* (*GlobalFree)(void* block);
};

extern Platform platform;

// The target's real calls, for putting an entry back.
const Platform& platformDefaults();

// The separator between a directory and a file name on this target.
extern const char kPathSeparator;

// The tool that prints the machine's full IP configuration, found in the
// directory GetSystemDirectoryA gives, and the switches that make it do so.
extern const char kConfigurationTool[];
extern const char kConfigurationToolSwitches[];

}  // namespace uvx
