// The seam's defaults on Windows: the Win32 calls themselves.
#include "platform/platform.h"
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

namespace uvx {
namespace {

int32_t regCreateKey(const char* subKey, uint32_t access, RegKey* key) {
    HKEY opened = nullptr;
    DWORD disposition = 0;
    LONG status = ::RegCreateKeyExA(HKEY_CURRENT_USER, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    access, nullptr, &opened, &disposition);
    *key = opened;
    return status;
}

int32_t regOpenKey(const char* subKey, uint32_t access, RegKey* key) {
    HKEY opened = nullptr;
    LONG status = ::RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, access, &opened);
    *key = opened;
    return status;
}

int32_t regSetValue(RegKey key, const char* valueName, uint32_t type, const uint8_t* data,
                    uint32_t size) {
    return ::RegSetValueExA(static_cast<HKEY>(key), valueName, 0, type, data, size);
}

int32_t regQueryValue(RegKey key, const char* valueName, uint32_t* type, uint8_t* data,
                      uint32_t* size) {
    DWORD valueType = 0;
    DWORD valueSize = *size;
    LONG status = ::RegQueryValueExA(static_cast<HKEY>(key), valueName, nullptr, &valueType, data,
                                     &valueSize);
    if (type) *type = valueType;
    *size = valueSize;
    return status;
}

int32_t regCloseKey(RegKey key) { return ::RegCloseKey(static_cast<HKEY>(key)); }

uint32_t getCurrentDirectory(uint32_t size, char* buffer) {
    return ::GetCurrentDirectoryA(size, buffer);
}

// The 64-bit clock and conversion: MinGW's time_t is 32 bits and would end in 2038.
int64_t calendarTime() { return _time64(nullptr); }

bool localTime(int64_t seconds, CalendarTime* out) {
    __time64_t t = seconds;
    struct tm parts {};
    if (_localtime64_s(&parts, &t) != 0) return false;
    *out = {parts.tm_year + 1900, parts.tm_mon, parts.tm_mday, parts.tm_wday,
            parts.tm_hour,        parts.tm_min, parts.tm_sec};
    return true;
}

LibraryHandle loadLibrary(const char* fileName) { return ::LoadLibraryA(fileName); }

LibraryProc getProcAddress(LibraryHandle library, const char* name) {
    return reinterpret_cast<LibraryProc>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

LibraryProc getProcAddressByOrdinal(LibraryHandle library, uint16_t ordinal) {
    return reinterpret_cast<LibraryProc>(
        ::GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(ordinal)));
}

void freeLibrary(LibraryHandle library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

int32_t deleteFile(const char* fileName) { return ::DeleteFileA(fileName) ? 1 : 0; }

uint32_t getSystemDirectory(uint32_t size, char* buffer) {
    return ::GetSystemDirectoryA(buffer, size);
}

// --- Windows Sockets ----------------------------------------------------------

int32_t wsaStartup(uint16_t version) {
    WSADATA information;
    return ::WSAStartup(version, &information);
}

int32_t wsaCleanup() { return ::WSACleanup(); }

Socket openSocket(int32_t family, int32_t type, int32_t protocol) {
    const SOCKET opened = ::socket(family, type, protocol);
    return opened == INVALID_SOCKET ? kInvalidSocket : static_cast<Socket>(opened);
}

uint16_t hostToNetworkShort(uint16_t value) { return ::htons(value); }

uint32_t inetAddr(const char* text) { return ::inet_addr(text); }

// SocketAddressIn has sockaddr_in's layout, field for field.
const sockaddr* asSockaddr(const SocketAddressIn* address) {
    return reinterpret_cast<const sockaddr*>(address);
}

int32_t bindSocket(Socket socket, const SocketAddressIn* address, int32_t addressLength) {
    return ::bind(static_cast<SOCKET>(socket), asSockaddr(address), addressLength);
}

int32_t sendTo(Socket socket, const char* data, int32_t length, int32_t flags,
               const SocketAddressIn* address, int32_t addressLength) {
    return ::sendto(static_cast<SOCKET>(socket), data, length, flags, asSockaddr(address),
                    addressLength);
}

int32_t receive(Socket socket, char* buffer, int32_t length, int32_t flags) {
    return ::recv(static_cast<SOCKET>(socket), buffer, length, flags);
}

int32_t closeSocket(Socket socket) { return ::closesocket(static_cast<SOCKET>(socket)); }

int32_t waitReadable(Socket socket, int32_t timeoutMilliseconds) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(socket), &readable);
    if (timeoutMilliseconds < 0) timeoutMilliseconds = 0;
    timeval timeout{timeoutMilliseconds / 1000, timeoutMilliseconds % 1000 * 1000};
    const int ready = ::select(0, &readable, nullptr, nullptr, &timeout);
    return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
}

// hostent's address list is the same list of 4-byte addresses.
const HostEntry* getHostByName(const char* name) {
    static HostEntry entry;
    const hostent* host = ::gethostbyname(name);
    if (!host) return nullptr;
    entry.addressList = host->h_addr_list;
    return &entry;
}

void* globalAlloc(uint32_t flags, uint32_t size) { return ::GlobalAlloc(flags, size); }

void* globalFree(void* block) { return ::GlobalFree(static_cast<HGLOBAL>(block)); }
// The project's adapter record is the platform's, field for field.
static_assert(sizeof(AdapterRecord) == sizeof(IP_ADAPTER_INFO), "record size");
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
static_assert(sizeof(IpAddrString) == sizeof(IP_ADDR_STRING), "address list entry");
static_assert(offsetof(IpAddrString, IpAddress) == offsetof(IP_ADDR_STRING, IpAddress),
              "IpAddress");
static_assert(sizeof(Guid) == sizeof(GUID), "GUID");

void* allocate(uint32_t size) { return std::malloc(size); }
void release(void* block) { std::free(block); }

uint32_t getAdaptersInfo(AdapterRecord* block, uint32_t* size) {
    ULONG length = *size;
    const DWORD status = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(block), &length);
    *size = length;
    return status;
}

int32_t coInitializeEx(void* reserved, uint32_t flags) { return ::CoInitializeEx(reserved, flags); }
void coUninitialize() { ::CoUninitialize(); }

int32_t coCreateInstance(const Guid& classId, void* outer, uint32_t context,
                         const Guid& interfaceId, void** object) {
    return ::CoCreateInstance(reinterpret_cast<const CLSID&>(classId),
                              static_cast<IUnknown*>(outer), context,
                              reinterpret_cast<const IID&>(interfaceId), object);
}

int32_t getLocalPolicy(NetFwMgr* manager, NetFwPolicy** policy) {
    INetFwPolicy* local = nullptr;
    const HRESULT code = reinterpret_cast<INetFwMgr*>(manager)->get_LocalPolicy(&local);
    *policy = reinterpret_cast<NetFwPolicy*>(local);
    return code;
}

int32_t getCurrentProfile(NetFwPolicy* policy, NetFwProfile** profile) {
    INetFwProfile* current = nullptr;
    const HRESULT code = reinterpret_cast<INetFwPolicy*>(policy)->get_CurrentProfile(&current);
    *profile = reinterpret_cast<NetFwProfile*>(current);
    return code;
}

int32_t getFirewallEnabled(NetFwProfile* profile, int16_t* enabled) {
    VARIANT_BOOL state = 0;
    const HRESULT code = reinterpret_cast<INetFwProfile*>(profile)->get_FirewallEnabled(&state);
    *enabled = state;
    return code;
}

uint32_t releaseInterface(void* object) { return static_cast<IUnknown*>(object)->Release(); }

constexpr Platform makeDefaults() {
    Platform calls{};
    // Diagnostic log
    calls.RegCreateKeyExA = regCreateKey;
    calls.RegOpenKeyExA = regOpenKey;
    calls.RegSetValueExA = regSetValue;
    calls.RegQueryValueExA = regQueryValue;
    calls.RegCloseKey = regCloseKey;
    calls.GetCurrentDirectoryA = getCurrentDirectory;
    calls.time = calendarTime;
    calls.localtime = localTime;
    // Libraries loaded at run time
    calls.LoadLibraryA = loadLibrary;
    calls.GetProcAddress = getProcAddress;
    calls.GetProcAddressByOrdinal = getProcAddressByOrdinal;
    calls.FreeLibrary = freeLibrary;
    // Files of the log family
    calls.openFile = win32::openFile;
    calls.writeFile = win32::writeFile;
    calls.writeFileAt = win32::writeFileAt;
    calls.readFileAt = win32::readFileAt;
    calls.fileSize = win32::fileSize;
    calls.seekFileToEnd = win32::seekFileToEnd;
    calls.closeFile = win32::closeFile;
    // File dump and adapter configuration dump
    calls.runCommand = win32::runCommand;
    calls.DeleteFileA = deleteFile;
    calls.GetSystemDirectoryA = getSystemDirectory;

    // Adapter walk and firewall query
    calls.malloc = allocate;
    calls.free = release;
    calls.GetAdaptersInfo = getAdaptersInfo;
    calls.CoInitializeEx = coInitializeEx;
    calls.CoUninitialize = coUninitialize;
    calls.CoCreateInstance = coCreateInstance;
    calls.INetFwMgr_get_LocalPolicy = getLocalPolicy;
    calls.INetFwPolicy_get_CurrentProfile = getCurrentProfile;
    calls.INetFwProfile_get_FirewallEnabled = getFirewallEnabled;
    calls.IUnknown_Release = releaseInterface;

    // UDP, port probe and ICMP echo
    calls.WSAStartup = wsaStartup;
    calls.WSACleanup = wsaCleanup;
    calls.socket = openSocket;
    calls.htons = hostToNetworkShort;
    calls.inet_addr = inetAddr;
    calls.bind = bindSocket;
    calls.sendto = sendTo;
    calls.recv = receive;
    calls.closesocket = closeSocket;
    calls.select = waitReadable;
    calls.gethostbyname = getHostByName;
    calls.GlobalAlloc = globalAlloc;
    calls.GlobalFree = globalFree;
    return calls;
}

constexpr Platform kDefaults = makeDefaults();

}  // namespace

Platform platform = kDefaults;
const int32_t kErrorInterrupted = -1;  // no Win32 error code
const char kPathSeparator = '\\';
const char kConfigurationTool[] = "ipconfig.exe";
const char kConfigurationToolSwitches[] = "/all";

const Platform& platformDefaults() { return kDefaults; }

}  // namespace uvx
