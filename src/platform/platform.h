// The one seam between the library and the operating system.
//
// Every system call the library makes goes through the table `platform`,
// one entry per call; the entries are listed once, in entries.h. Each entry
// starts out pointing at the target's real call (win32/) or at its Linux
// stand-in (posix/). Tests swap single entries to produce failures, then put
// the default back.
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
// The records GetAdaptersInfo fills, chained through `Next` inside the
// caller's block. On Windows the record is the platform's IP_ADAPTER_INFO
// (checked in win32/platform.cpp): 640 bytes with 32-bit pointers, 704 on
// x64. The Linux stand-in keeps the 640 bytes with 64-bit pointers, its
// fields up to `GatewayList` where the platform's layout has them.

#if defined(_WIN64)
constexpr uint32_t kAdapterRecordSize = 704;
#else
constexpr uint32_t kAdapterRecordSize = 640;
#endif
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
    // The rest of the record: on Windows the DHCP server, the WINS servers
    // and the lease times, which nothing in the library reads. The fields
    // above take 508 bytes with 32-bit pointers, 536 with 64-bit ones.
    uint8_t Unread[kAdapterRecordSize - (sizeof(void*) == 4 ? 508 : 536)];
};
static_assert(sizeof(AdapterRecord) == kAdapterRecordSize, "an adapter record's size");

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

// The firewall manager's class, {304CE942-6E39-40D8-943A-B913C40C9CD4}, and
// its INetFwMgr interface, {F7898AF5-CAC4-4632-A2EC-DA06E5111AF2}.
constexpr Guid kFirewallManagerClass = {
    0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
constexpr Guid kFirewallManagerInterface = {
    0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};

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

// The two addresses in a stored echo reply: pointers of the target's width
// on x64 Windows, 32 bits on 32-bit Windows and in the Linux stand-in.
#if defined(_WIN64)
using EchoReplyPointer = void*;
constexpr uint32_t kEchoReplySize = 40;
#else
using EchoReplyPointer = uint32_t;
constexpr uint32_t kEchoReplySize = 28;
#endif

// One stored echo reply, laid out as the platform's ICMP_ECHO_REPLY (checked
// in win32/platform.cpp); the echoed data follow it in the reply buffer.
struct EchoReply {
    uint32_t address;        // network byte order
    uint32_t status;         // 0: success
    uint32_t roundTripTime;  // milliseconds
    uint16_t dataSize;
    uint16_t reserved;
    EchoReplyPointer data;
    uint8_t ttl;
    uint8_t tos;
    uint8_t flags;
    uint8_t optionsSize;
    EchoReplyPointer optionsData;
};
static_assert(sizeof(EchoReply) == kEchoReplySize, "an echo reply's size");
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
constexpr uint32_t kFileExclusive = 0x80;   // made anew, exclusively, readable by the owner only,
                                            // where nothing stands at the name; renameOpenFile
                                            // and deleteOpenFile take it

// Where moveFilePosition counts from (FILE_BEGIN, FILE_END; SEEK_SET, SEEK_END).
constexpr uint32_t kFromStart = 0;
constexpr uint32_t kFromEnd = 2;

// The error code of a file call that a signal cut short before it did
// anything: the caller tries again. No Win32 call is cut short that way.
extern const int32_t kErrorInterrupted;

// One function pointer per entry of the list. The macro's arguments are a
// name and a parameter list, which parentheses would break.
struct Platform {
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define UVX_ENTRY(result, name, parameters) result(*name) parameters;
#include "platform/entries.h"
#undef UVX_ENTRY
};

extern Platform platform;

// The target's real calls, for putting an entry back.
const Platform& platformDefaults();

// Puts what the defaults keep between calls back as at load: on Linux the
// echo library stand-in's record and the calling thread's COM
// initialisation count; nothing on Windows, whose defaults keep nothing.
void platformUnload();

// The lock of the library's shared state (the log family's), a plain system
// lock that never throws: std::mutex would bring the C++ runtime's
// exception support into the DLL, four times its size. Takes the calling
// thread's turn; not recursive.
void lockState();
bool tryLockState();  // false when another thread holds it
void unlockState();

// Has `prepare` run in the thread that forks, just before the fork, and
// `parent` and `child` just after it in each process (pthread_atfork).
// Windows has no fork: nothing is registered there.
void runAroundFork(void (*prepare)(), void (*parent)(), void (*child)());

// Holds the state lock for its scope.
class StateLock {
public:
    StateLock() { lockState(); }
    ~StateLock() { unlockState(); }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
};

// The separator between a directory and a file name on this target.
extern const char kPathSeparator;

// The tool that prints the machine's full IP configuration, found in the
// directory GetSystemDirectoryA gives, and the switches that make it do so.
extern const char kConfigurationTool[];
extern const char kConfigurationToolSwitches[];

}  // namespace uvx
