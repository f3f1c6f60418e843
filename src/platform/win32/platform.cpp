// The seam's defaults on Windows: the Win32 calls themselves.
#include "platform/platform.h"
#include "platform/common.h"
#include "platform/win32/files.h"

// Before windows.h, which would bring in the old winsock.h.
#include <winsock2.h>

#include <iphlpapi.h>
#include <netfw.h>
#include <objbase.h>
#include <windows.h>

#include <time.h>
#include <cstddef>
#include <cstdlib>

namespace uvx::win32 {
namespace {

// SocketAddressIn has sockaddr_in's layout, field for field.
const sockaddr* asSockaddr(const SocketAddressIn* address) {
    // The cast leaves null as null and copies nothing; the sockaddr_in assertions below hold the
    // layout it depends on.
    return reinterpret_cast<const sockaddr*>(address);
}

// The project's adapter record is the platform's, field for field.
static_assert(sizeof(AdapterRecord) == sizeof(IP_ADAPTER_INFO), "record size");
// Equal size would not reveal two swapped fields, so offsets are checked too: GetAdaptersInfo lets
// the system write straight into these records, and the adapter walk then follows Next and reads
// the text fields.
static_assert(offsetof(AdapterRecord, Next) == offsetof(IP_ADAPTER_INFO, Next), "Next");
static_assert(offsetof(AdapterRecord, AdapterName) == offsetof(IP_ADAPTER_INFO, AdapterName),
              "AdapterName");
static_assert(offsetof(AdapterRecord, Description) == offsetof(IP_ADAPTER_INFO, Description),
              "Description");
static_assert(offsetof(AdapterRecord, AddressLength) == offsetof(IP_ADAPTER_INFO, AddressLength),
              "AddressLength");
static_assert(offsetof(AdapterRecord, Address) == offsetof(IP_ADAPTER_INFO, Address), "Address");
static_assert(offsetof(AdapterRecord, DhcpEnabled) == offsetof(IP_ADAPTER_INFO, DhcpEnabled),
              "DhcpEnabled");
static_assert(offsetof(AdapterRecord, IpAddressList) == offsetof(IP_ADAPTER_INFO, IpAddressList),
              "IpAddressList");
static_assert(offsetof(AdapterRecord, GatewayList) == offsetof(IP_ADAPTER_INFO, GatewayList),
              "GatewayList");
static_assert(offsetof(AdapterRecord, ComboIndex) == offsetof(IP_ADAPTER_INFO, ComboIndex),
              "ComboIndex");
static_assert(offsetof(AdapterRecord, Index) == offsetof(IP_ADAPTER_INFO, Index), "Index");
static_assert(offsetof(AdapterRecord, Type) == offsetof(IP_ADAPTER_INFO, Type), "Type");
static_assert(offsetof(AdapterRecord, CurrentIpAddress) ==
                  offsetof(IP_ADAPTER_INFO, CurrentIpAddress),
              "CurrentIpAddress");
// These entries are embedded in the record as IpAddressList and GatewayList, so a mismatch here
// would also shift what follows them.
static_assert(sizeof(IpAddrString) == sizeof(IP_ADDR_STRING), "address list entry");
static_assert(offsetof(IpAddrString, IpAddress) == offsetof(IP_ADDR_STRING, IpAddress),
              "IpAddress");
static_assert(offsetof(IpAddrString, IpMask) == offsetof(IP_ADDR_STRING, IpMask), "IpMask");
static_assert(offsetof(IpAddrString, Context) == offsetof(IP_ADDR_STRING, Context), "Context");
static_assert(sizeof(Guid) == sizeof(GUID), "GUID");

// The echo reply is ICMP_ECHO_REPLY, its options inlined.
static_assert(sizeof(EchoReply) == sizeof(ICMP_ECHO_REPLY), "echo reply size");
static_assert(offsetof(EchoReply, address) == offsetof(ICMP_ECHO_REPLY, Address), "Address");
static_assert(offsetof(EchoReply, status) == offsetof(ICMP_ECHO_REPLY, Status), "Status");
static_assert(offsetof(EchoReply, roundTripTime) == offsetof(ICMP_ECHO_REPLY, RoundTripTime),
              "RoundTripTime");
static_assert(offsetof(EchoReply, dataSize) == offsetof(ICMP_ECHO_REPLY, DataSize), "DataSize");
static_assert(offsetof(EchoReply, data) == offsetof(ICMP_ECHO_REPLY, Data), "Data");
// The system's structure nests this field in Options while EchoReply holds it directly, so the
// nested offset is compared with the flat one.
static_assert(offsetof(EchoReply, ttl) == offsetof(ICMP_ECHO_REPLY, Options.Ttl), "Options.Ttl");
static_assert(offsetof(EchoReply, optionsData) == offsetof(ICMP_ECHO_REPLY, Options.OptionsData),
              "Options.OptionsData");

static_assert(offsetof(SocketAddressIn, port) == offsetof(sockaddr_in, sin_port), "sin_port");
static_assert(offsetof(SocketAddressIn, address) == offsetof(sockaddr_in, sin_addr), "sin_addr");
static_assert(sizeof(SocketAddressIn) == sizeof(sockaddr_in), "sockaddr_in");

}  // namespace

// The default of each entry, under the entry's name: the Win32 call itself,
// or the few lines that fit it to the entry.
namespace defaults {

void* malloc(uint32_t size) { return common::malloc(size); }
void free(void* block) { common::free(block); }

// Opens the key if it exists and creates it otherwise. The disposition is dropped, so the caller
// cannot tell which happened.
int32_t createUserKey(const char* subKey, uint32_t access, RegKey* key) {
    HKEY opened = nullptr;
    DWORD disposition = 0;
    LONG status = ::RegCreateKeyExA(HKEY_CURRENT_USER, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    access, nullptr, &opened, &disposition);
    *key = opened;
    return status;
}

int32_t openUserKey(const char* subKey, uint32_t access, RegKey* key) {
    // Starts as null so that `*key`, which is written whatever the status, never receives an
    // indeterminate handle.
    HKEY opened = nullptr;
    LONG status = ::RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, access, &opened);
    *key = opened;
    return status;
}

int32_t RegSetValueExA(RegKey key, const char* valueName, uint32_t type, const uint8_t* data,
                       uint32_t size) {
    return ::RegSetValueExA(static_cast<HKEY>(key), valueName, 0, type, data, size);
}

// `size` is read before the call and must not be null: it brings in the buffer's capacity and
// takes back the value's size. `type` may be null.
int32_t RegQueryValueExA(RegKey key, const char* valueName, uint32_t* type, uint8_t* data,
                         uint32_t* size) {
    DWORD valueType = 0;
    // DWORD is unsigned long, a different type from uint32_t even at the same width, so the call
    // gets locals of its own and the results are copied back.
    DWORD valueSize = *size;
    LONG status = ::RegQueryValueExA(static_cast<HKEY>(key), valueName, nullptr, &valueType, data,
                                     &valueSize);
    if (type) *type = valueType;
    *size = valueSize;
    return status;
}

int32_t RegCloseKey(RegKey key) { return ::RegCloseKey(static_cast<HKEY>(key)); }

uint32_t GetCurrentDirectoryA(uint32_t size, char* buffer) {
    // The leading `::` matters: inside this namespace the bare name would find this wrapper and
    // call itself without end.
    return ::GetCurrentDirectoryA(size, buffer);
}

// The 64-bit clock and conversion: MinGW's time_t is 32 bits and would end in 2038.
int64_t time() { return _time64(nullptr); }

bool localTime(int64_t seconds, CalendarTime* out) {
    __time64_t t = seconds;
    struct tm parts {};
    // A time the conversion refuses returns false and leaves `*out` untouched.
    if (_localtime64_s(&parts, &t) != 0) return false;
    *out = common::calendarTime(parts);
    return true;
}

LibraryHandle LoadLibraryA(const char* fileName) { return ::LoadLibraryA(fileName); }

LibraryProc GetProcAddress(LibraryHandle library, const char* name) {
    // The result has a generic function type; the caller must cast it to the procedure's real
    // signature before calling it. A name not found stays null through the cast.
    return reinterpret_cast<LibraryProc>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibrary(LibraryHandle library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

uint32_t GetCurrentProcessId() { return ::GetCurrentProcessId(); }

uint32_t GetSystemDirectoryA(char* buffer, uint32_t size) {
    // Buffer comes before size here, the reverse of GetCurrentDirectoryA. buildCommand relies on
    // the returned length: 0 is a failure, and a value of at least `size` means the path did not
    // fit.
    return ::GetSystemDirectoryA(buffer, size);
}

// `size` goes in as the block's capacity and is written back whatever the status. The adapter walk
// needs that: on an overflow it allocates its second block from the size returned.
uint32_t GetAdaptersInfo(AdapterRecord* block, uint32_t* size) {
    ULONG length = *size;
    const DWORD status = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(block), &length);
    *size = length;
    return status;
}

// A positive code such as S_FALSE still counts as an initialisation and needs its CoUninitialize;
// a negative one does not.
int32_t CoInitializeEx(void* reserved, uint32_t flags) { return ::CoInitializeEx(reserved, flags); }

void CoUninitialize() { ::CoUninitialize(); }

// On success the caller owns a reference to `*object` and gives it back through IUnknown_Release.
// `outer` is null when nothing is aggregated.
int32_t CoCreateInstance(const Guid& classId, void* outer, uint32_t context,
                         const Guid& interfaceId, void** object) {
    return ::CoCreateInstance(reinterpret_cast<const CLSID&>(classId),
                              static_cast<IUnknown*>(outer), context,
                              reinterpret_cast<const IID&>(interfaceId), object);
}

int32_t INetFwMgr_get_LocalPolicy(NetFwMgr* manager, NetFwPolicy** policy) {
    // Begins as null so that a call reporting success without an interface can be noticed;
    // checkYield in firewall.cpp turns that case into a failure.
    INetFwPolicy* local = nullptr;
    const HRESULT code = reinterpret_cast<INetFwMgr*>(manager)->get_LocalPolicy(&local);
    *policy = reinterpret_cast<NetFwPolicy*>(local);
    return code;
}

// The profile carries its own reference, which is why the firewall probe can release policy and
// manager and go on using it.
int32_t INetFwPolicy_get_CurrentProfile(NetFwPolicy* policy, NetFwProfile** profile) {
    INetFwProfile* current = nullptr;
    const HRESULT code = reinterpret_cast<INetFwPolicy*>(policy)->get_CurrentProfile(&current);
    *profile = reinterpret_cast<NetFwProfile*>(current);
    return code;
}

int32_t INetFwProfile_get_FirewallEnabled(NetFwProfile* profile, int16_t* enabled) {
    // VARIANT_BOOL is 16 bits wide and its true is -1, not 1, so callers must compare the result
    // with 0.
    VARIANT_BOOL state = 0;
    const HRESULT code = reinterpret_cast<INetFwProfile*>(profile)->get_FirewallEnabled(&state);
    *enabled = state;
    return code;
}

// Serves any COM interface, since each begins with IUnknown's methods. The pointer must not be
// null, because the call goes through it.
uint32_t IUnknown_Release(void* object) { return static_cast<IUnknown*>(object)->Release(); }

int32_t WSAStartup(uint16_t version) {
    WSADATA information;
    // The details filled in are discarded. The return value is itself the error code, and each
    // success needs a matching WSACleanup.
    return ::WSAStartup(version, &information);
}

int32_t WSACleanup() { return ::WSACleanup(); }

Socket socket(int32_t family, int32_t type, int32_t protocol) {
    const SOCKET opened = ::socket(family, type, protocol);
    // SOCKET is unsigned, so failure cannot be tested as a negative number; it is translated to
    // the project's own marker.
    return opened == INVALID_SOCKET ? kInvalidSocket : static_cast<Socket>(opened);
}

uint16_t htons(uint16_t value) { return ::htons(value); }

// The result is already in network byte order. Malformed text gives INADDR_NONE, the same bits as
// 255.255.255.255.
uint32_t inet_addr(const char* text) { return ::inet_addr(text); }

int32_t bind(Socket socket, const SocketAddressIn* address, int32_t addressLength) {
    return ::bind(static_cast<SOCKET>(socket), asSockaddr(address), addressLength);
}

int32_t sendto(Socket socket, const char* data, int32_t length, int32_t flags,
               const SocketAddressIn* address, int32_t addressLength) {
    return ::sendto(static_cast<SOCKET>(socket), data, length, flags, asSockaddr(address),
                    addressLength);
}

// A datagram larger than the buffer fails with WSAEMSGSIZE here already.
int32_t receiveDatagram(Socket socket, char* buffer, int32_t length) {
    return ::recv(static_cast<SOCKET>(socket), buffer, length, 0);
}

int32_t closesocket(Socket socket) { return ::closesocket(static_cast<SOCKET>(socket)); }

// Gives 1 when a read would not block, 0 when the time runs out and -1 when select fails.
int32_t waitReadable(Socket socket, int32_t timeoutMilliseconds) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(socket), &readable);
    // A negative timeout becomes a poll that returns at once, not an endless wait.
    if (timeoutMilliseconds < 0) timeoutMilliseconds = 0;
    // Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500 * 1000 = 500000.
    timeval timeout{timeoutMilliseconds / 1000, timeoutMilliseconds % 1000 * 1000};
    // Winsock ignores the first argument, so 0 will do.
    const int ready = ::select(0, &readable, nullptr, nullptr, &timeout);
    return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
}

// hostent's address list is the same list of 4-byte addresses.
const HostEntry* gethostbyname(const char* name) {
    // Static so that the returned pointer outlives the call. Each successful lookup overwrites it,
    // and the address list remains Winsock's: use it before the next lookup and do not free it.
    static HostEntry entry;
    const hostent* host = ::gethostbyname(name);
    if (!host) return nullptr;
    entry.addressList = host->h_addr_list;
    return &entry;
}

void* GlobalAlloc(uint32_t flags, uint32_t size) { return ::GlobalAlloc(flags, size); }

// Null means the block was freed; a failure returns the handle itself.
void* GlobalFree(void* block) { return ::GlobalFree(static_cast<HGLOBAL>(block)); }

}  // namespace defaults

// Each UVX_ENTRY line in entries.h expands to `defaults::name,` and fills the next member by
// position, so the order there must be that of Platform's members. `malloc` and `free` resolve
// through the using-declarations above.
constexpr Platform kDefaults = {
#define UVX_ENTRY(result, name, parameters) defaults::name,
#include "platform/entries.h"
#undef UVX_ENTRY
};

}  // namespace uvx::win32

namespace uvx {

// A writable copy: changing an entry redirects the calls made through `platform`, while kDefaults
// keeps the originals for platformDefaults.
Platform platform = win32::kDefaults;
const int32_t kErrorInterrupted = -1;  // no Win32 error code
// buildCommand adds it only where the directory does not already end in one, so
// C:\Windows\System32 yields "C:\Windows\System32\ipconfig.exe" /all, with the path quoted.
const char kPathSeparator = '\\';
const char kConfigurationTool[] = "ipconfig.exe";
const char kConfigurationToolSwitches[] = "/all";

const Platform& platformDefaults() { return win32::kDefaults; }

void platformUnload() {}

namespace {
// Statically initialised and needs no destruction, so no set-up call has to come before the first
// lock.
SRWLOCK stateLock = SRWLOCK_INIT;
}  // namespace

// The lock is not recursive: a thread that already holds it would wait for itself forever.
void lockState() { AcquireSRWLockExclusive(&stateLock); }
// Returns false at once if the lock is held, even by the calling thread. Call unlockState only
// after true.
bool tryLockState() { return TryAcquireSRWLockExclusive(&stateLock) != 0; }
void unlockState() { ReleaseSRWLockExclusive(&stateLock); }

// Windows has no fork, so the handlers are dropped and never run.
void runAroundFork(void (*)(), void (*)(), void (*)()) {}

}  // namespace uvx
