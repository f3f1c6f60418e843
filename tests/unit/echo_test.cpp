// The ICMP echo: every step's code, the calls made and released in their
// order, and real echoes to 127.0.0.1 through the platform's echo facility.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/echo.h"
#include "net_fixture.h"
#include "target_records.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

// --- A scripted platform: what each call was given, in order --------------------------

// A platform whose echo calls record themselves and succeed, a reply in
// 42 ms, until a switch says otherwise; installed while one lives.
class FakeEcho {
public:
    // Defined further down, after the fakes, because its initialiser list takes their addresses.
    FakeEcho();
    // Static, like the switches below, because the fakes are free functions with no object to
    // reach. The state therefore outlives each FakeEcho, and the constructor has to reset it.
    static std::vector<std::string> calls;
    static int32_t startResult;
    static bool libraryLoads;
    static bool resolves;
    // The one entry point that fakeGetProcAddress reports as absent; the lookup is recorded all
    // the same.
    static std::string missingEntry;
    static bool handleOpens;
    static bool allocates;
    // What fakeSendEcho returns. At 0 it also leaves the reply buffer untouched, so reply is then
    // ignored.
    static uint32_t replies;
    static EchoReply reply;

private:
    Replace<decltype(Platform::WSAStartup)> start_;
    Replace<decltype(Platform::WSACleanup)> cleanup_;
    Replace<decltype(Platform::LoadLibraryA)> load_;
    Replace<decltype(Platform::gethostbyname)> resolve_;
    Replace<decltype(Platform::GetProcAddress)> lookUp_;
    Replace<decltype(Platform::FreeLibrary)> free_;
    Replace<decltype(Platform::GlobalAlloc)> allocate_;
    Replace<decltype(Platform::GlobalFree)> release_;
};
std::vector<std::string> FakeEcho::calls;
int32_t FakeEcho::startResult;
bool FakeEcho::libraryLoads, FakeEcho::resolves, FakeEcho::handleOpens, FakeEcho::allocates;
std::string FakeEcho::missingEntry;
uint32_t FakeEcho::replies;
EchoReply FakeEcho::reply;

// Only the addresses of these two matter. They serve as the library and the handle, and a fake
// given any other pointer adds " ?" to its record, which makes the comparison of calls fail.
int fakeLibrary, fakeHandle;
// The one block fakeGlobalAlloc hands out, whatever size was asked for. fakeSendEcho reads as many
// bytes as the caller states, so that size must stay within 256; the tests expect at most 112.
uint8_t replyBlock[256];
// Two loopback addresses: only the first may be used.
char firstAddress[4] = {127, 9, 8, 7};
char secondAddress[4] = {127, 1, 1, 1};
char* addressList[3] = {firstAddress, secondAddress, nullptr};
HostEntry hostEntry{addressList};

std::string dotted(uint32_t networkOrder) {
    const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

// This fake and the next two are handed out as LibraryProc through a reinterpret_cast, so the
// compiler cannot check them against the real entry points. Parameters and calling convention have
// to be kept matching by hand.
EchoHandle UVX_SYSTEM_API fakeCreateFile() {
    FakeEcho::calls.push_back("IcmpCreateFile");
    return FakeEcho::handleOpens ? &fakeHandle : invalidEchoHandle();
}
int32_t UVX_SYSTEM_API fakeCloseHandle(EchoHandle handle) {
    FakeEcho::calls.push_back(handle == &fakeHandle ? "IcmpCloseHandle" : "IcmpCloseHandle ?");
    return 1;
}
// Puts all eight arguments into one line of text, so a single string comparison checks them
// together. What differs from the expectation shows up as a word: "bytes" for a payload that is
// not all 0xAA, "dirty" for a buffer that is not zero, " ?" for a foreign handle or buffer.
uint32_t UVX_SYSTEM_API fakeSendEcho(EchoHandle handle, uint32_t destination, void* requestData,
                                     uint16_t requestSize, void* options, void* replyBuffer,
                                     uint32_t replySize, uint32_t timeout) {
    const auto* request = static_cast<const uint8_t*>(requestData);
    bool allAa = true;
    for (uint16_t i = 0; i < requestSize; ++i) allAa = allAa && request[i] == 0xAA;
    bool zeroed = true;
    // Has to look at the buffer before the reply is copied in below, or the reply's own bytes
    // would make it count as dirty.
    for (uint32_t i = 0; i < replySize; ++i)
        zeroed = zeroed && static_cast<const uint8_t*>(replyBuffer)[i] == 0;
    FakeEcho::calls.push_back(
        std::string("IcmpSendEcho") + (handle == &fakeHandle ? "" : " ?") + " to " +
        dotted(destination) + ", " + std::to_string(requestSize) + (allAa ? " x 0xAA" : " bytes") +
        (options ? ", options" : ", no options") + ", reply " + std::to_string(replySize) +
        (zeroed ? " zeroed" : " dirty") + (replyBuffer == replyBlock ? "" : " ?") + ", " +
        std::to_string(timeout) + " ms");
    if (FakeEcho::replies) std::memcpy(replyBuffer, &FakeEcho::reply, sizeof FakeEcho::reply);
    return FakeEcho::replies;
}

int32_t fakeStart(uint16_t version) {
    char text[32];
    std::snprintf(text, sizeof text, "WSAStartup 0x%04x", version);
    FakeEcho::calls.push_back(text);
    return FakeEcho::startResult;
}
int32_t fakeCleanup() {
    FakeEcho::calls.push_back("WSACleanup");
    return 0;
}
LibraryHandle fakeLoadLibrary(const char* name) {
    FakeEcho::calls.push_back(std::string("LoadLibraryA ") + name);
    return FakeEcho::libraryLoads ? &fakeLibrary : nullptr;
}
const HostEntry* fakeGetHostByName(const char* name) {
    FakeEcho::calls.push_back(std::string("gethostbyname ") + name);
    return FakeEcho::resolves ? &hostEntry : nullptr;
}
LibraryProc fakeGetProcAddress(LibraryHandle library, const char* name) {
    FakeEcho::calls.push_back(std::string("GetProcAddress ") + name +
                              (library == &fakeLibrary ? "" : " ?"));
    // Comes after the call is recorded, so a failed lookup still appears in the list. The tests
    // rely on this to see that all three names are looked up even when the first is missing.
    if (FakeEcho::missingEntry == name) return nullptr;
    if (std::strcmp(name, "IcmpCreateFile") == 0)
        return reinterpret_cast<LibraryProc>(fakeCreateFile);
    if (std::strcmp(name, "IcmpCloseHandle") == 0)
        return reinterpret_cast<LibraryProc>(fakeCloseHandle);
    if (std::strcmp(name, "IcmpSendEcho") == 0) return reinterpret_cast<LibraryProc>(fakeSendEcho);
    return nullptr;
}
void fakeFreeLibrary(LibraryHandle library) {
    FakeEcho::calls.push_back(library == &fakeLibrary ? "FreeLibrary" : "FreeLibrary ?");
}
void* fakeGlobalAlloc(uint32_t flags, uint32_t size) {
    char text[48];
    std::snprintf(text, sizeof text, "GlobalAlloc 0x%02x %u", flags, size);
    FakeEcho::calls.push_back(text);
    if (!FakeEcho::allocates) return nullptr;
    // The block is shared by all cases, so without this the reply stored in one case would be
    // reported as dirty in the next. It is cleared whatever the flags are; that 0x40 was asked for
    // is checked through the recorded text.
    std::memset(replyBlock, 0, sizeof replyBlock);  // as GMEM_ZEROINIT gives it
    return replyBlock;
}
// Null is what GlobalFree returns on success.
void* fakeGlobalFree(void* block) {
    FakeEcho::calls.push_back(block == replyBlock ? "GlobalFree" : "GlobalFree ?");
    return nullptr;
}

FakeEcho::FakeEcho()
    : start_(platform.WSAStartup, fakeStart),
      cleanup_(platform.WSACleanup, fakeCleanup),
      load_(platform.LoadLibraryA, fakeLoadLibrary),
      resolve_(platform.gethostbyname, fakeGetHostByName),
      lookUp_(platform.GetProcAddress, fakeGetProcAddress),
      free_(platform.FreeLibrary, fakeFreeLibrary),
      allocate_(platform.GlobalAlloc, fakeGlobalAlloc),
      release_(platform.GlobalFree, fakeGlobalFree) {
    // Starts each script from the same state: nothing recorded, every step succeeding, one reply.
    // A test must therefore set its switches after constructing the FakeEcho, not before.
    calls.clear();
    startResult = 0;
    libraryLoads = resolves = handleOpens = allocates = true;
    missingEntry.clear();
    replies = 1;
    reply = {};
    reply.status = kIpSuccess;
    reply.roundTripTime = 42;
}

using Echo = NetTest;

TEST_F(Echo, EachFailingStepGivesItsCodeAndReleasesWhatItObtained) {
    // One reply record of the target, the 64 echoed bytes and 8 more: 100
    // bytes on 32-bit Windows and Linux, 112 on x64.
    const std::string replySize = std::to_string(kExpectedEchoReplySize + 64 + 8);
    // The complete run in order, obtaining at indexes 0 to 8 and releasing in reverse at 9 to 12.
    // The cases below pick from it by index, so inserting or moving a line here means renumbering
    // them.
    const std::vector<std::string> all = {
        "WSAStartup 0x0101",
        "LoadLibraryA ICMP.DLL",
        "gethostbyname target.example",
        "GetProcAddress IcmpCreateFile",
        "GetProcAddress IcmpCloseHandle",
        "GetProcAddress IcmpSendEcho",
        "IcmpCreateFile",
        "GlobalAlloc 0x40 " + replySize,
        "IcmpSendEcho to 127.9.8.7, 64 x 0xAA, no options, reply " + replySize + " zeroed, 5000 ms",
        "GlobalFree",
        "IcmpCloseHandle",
        "FreeLibrary",
        "WSACleanup",
    };
    // Builds the expected calls of a run that stops early: only({0, 1, 12}) is WSAStartup,
    // LoadLibraryA, WSACleanup.
    auto only = [&](std::initializer_list<int> indexes) {
        std::vector<std::string> picked;
        for (int i : indexes) picked.push_back(all[i]);
        return picked;
    };
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below can capture nothing and work through
        // FakeEcho's static members.
        void (*setUp)();
        int32_t code;
        uint32_t roundTrip;  // 4242: left as the caller had it
        std::vector<std::string> calls;
    };
    // Each failure keeps the releases of what was obtained and drops the others. Without a reply
    // buffer, for example, index 9 (GlobalFree) is missing while 10, 11 and 12 remain. When the
    // sockets do not start there is nothing to clean up, and this is the one failure that leaves
    // the caller's round trip alone. The second case makes two steps fail at once to fix their
    // order: the library is tried first, so the code is 2 and no name is looked up.
    const std::vector<Case> cases = {
        {"sockets do not start", [] { FakeEcho::startResult = 10091; }, 255, 4242, only({0})},
        {"no echo library, name unresolvable too",
         [] {
             FakeEcho::libraryLoads = false;
             FakeEcho::resolves = false;
         },
         2, 255, only({0, 1, 12})},
        {"name does not resolve", [] { FakeEcho::resolves = false; }, 3, 255,
         only({0, 1, 2, 11, 12})},
        {"no IcmpCreateFile", [] { FakeEcho::missingEntry = "IcmpCreateFile"; }, 4, 255,
         only({0, 1, 2, 3, 4, 5, 11, 12})},
        {"no IcmpCloseHandle", [] { FakeEcho::missingEntry = "IcmpCloseHandle"; }, 4, 255,
         only({0, 1, 2, 3, 4, 5, 11, 12})},
        {"no IcmpSendEcho", [] { FakeEcho::missingEntry = "IcmpSendEcho"; }, 4, 255,
         only({0, 1, 2, 3, 4, 5, 11, 12})},
        {"no echo handle", [] { FakeEcho::handleOpens = false; }, 5, 255,
         only({0, 1, 2, 3, 4, 5, 6, 11, 12})},
        {"no reply buffer", [] { FakeEcho::allocates = false; }, 6, 255,
         only({0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12})},
        {"no reply stored", [] { FakeEcho::replies = 0; }, 7, 255, all},
        {"stored reply: destination host unreachable",
         [] {
             // The send still returns 1 here, so the count alone does not mean success; the status
             // decides. The 3 ms stored with it must not reach the caller, who gets 255.
             FakeEcho::reply.status = 11003;
             FakeEcho::reply.roundTripTime = 3;
         },
         7, 255, all},
        {"stored reply: time exceeded",
         [] {
             FakeEcho::reply.status = 11013;
             FakeEcho::reply.roundTripTime = 0;
         },
         7, 255, all},
        {"reply in 42 ms", [] {}, 0, 42, all},
        {"reply in 0 ms", [] { FakeEcho::reply.roundTripTime = 0; }, 0, 0, all},
        {"reply in exactly 255 ms", [] { FakeEcho::reply.roundTripTime = 255; }, 0, 255, all},
        {"reply in 4999 ms", [] { FakeEcho::reply.roundTripTime = 4999; }, 0, 4999, all},
    };
    // A success may itself take 255 ms, as one case has it, so the round trip alone does not tell
    // success from failure; the code does.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and before setUp runs, since the constructor would undo the
        // switches setUp sets.
        const FakeEcho echo;
        c.setUp();
        uint32_t roundTrip = 4242;
        EXPECT_EQ(QVRXPing("target.example", &roundTrip), c.code);
        EXPECT_EQ(roundTrip, c.roundTrip);
        EXPECT_EQ(FakeEcho::calls, c.calls);
    }
}

// A failure after a success in the same process hands out 255, never the
// earlier round trip.
TEST_F(Echo, RoundTripIsWrittenOnlyOnSuccess) {
    const FakeEcho echo;
    uint32_t roundTrip = 4242;
    EXPECT_EQ(QVRXPing("target.example", &roundTrip), 0);
    EXPECT_EQ(roundTrip, 42u);
    FakeEcho::replies = 0;
    EXPECT_EQ(QVRXPing("target.example", &roundTrip), 7);
    EXPECT_EQ(roundTrip, 255u);
}

// --- The real platform ------------------------------------------------------------------

TEST_F(Echo, EchoToLoopbackReturnsWithinAQuarterSecond) {
    // The first host is already an address; the second has to go through the system's resolver.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        uint32_t roundTrip = 4242;
        const int32_t code = QVRXPing(host, &roundTrip);
        // Code 2 is the step of loading the echo library, taken here as the system not allowing
        // ICMP, so the test is skipped and not failed.
        if (code == 2) GTEST_SKIP() << "this process may open no ICMP socket";
        EXPECT_EQ(code, 0) << host;
        EXPECT_LT(roundTrip, 255u) << host;
    }
}

// Counts what the real calls obtain and release; a switch makes a step fail.
struct Counting {
    // Each counter goes up when a real call succeeds in obtaining something and down at each
    // release, so it is 0 between calls. Above 0 means something was left open, below 0 that
    // something was released without having been obtained.
    static int starts, libraries, handles, buffers;
    static bool failCreate, failAlloc, failResolve;
    // The real entry points, stored by countedGetProcAddress when it hands out the counting
    // wrappers in their place. The wrappers can run only after that lookup.
    static IcmpCreateFileProc realCreate;
    static IcmpCloseHandleProc realClose;
};
int Counting::starts, Counting::libraries, Counting::handles, Counting::buffers;
bool Counting::failCreate, Counting::failAlloc, Counting::failResolve;
IcmpCreateFileProc Counting::realCreate;
IcmpCloseHandleProc Counting::realClose;

EchoHandle UVX_SYSTEM_API countedCreateFile() {
    // Fails before the real call, so that nothing is obtained and no release is due.
    if (Counting::failCreate) return invalidEchoHandle();
    const EchoHandle handle = Counting::realCreate();
    if (handle != invalidEchoHandle()) ++Counting::handles;
    return handle;
}
int32_t UVX_SYSTEM_API countedCloseHandle(EchoHandle handle) {
    --Counting::handles;
    return Counting::realClose(handle);
}
int32_t countedStart(uint16_t version) {
    // Goes through platformDefaults() because the entry in platform is this very function while
    // the test runs; calling that would recurse without end.
    const int32_t result = platformDefaults().WSAStartup(version);
    if (result == 0) ++Counting::starts;
    return result;
}
int32_t countedCleanup() {
    --Counting::starts;
    return platformDefaults().WSACleanup();
}
LibraryHandle countedLoadLibrary(const char* name) {
    const LibraryHandle library = platformDefaults().LoadLibraryA(name);
    if (library) ++Counting::libraries;
    return library;
}
void countedFreeLibrary(LibraryHandle library) {
    --Counting::libraries;
    platformDefaults().FreeLibrary(library);
}
// Swaps in a wrapper for the two entry points that obtain and release a handle. IcmpSendEcho, and
// a null for a name not found, are passed on unchanged.
LibraryProc countedGetProcAddress(LibraryHandle library, const char* name) {
    const LibraryProc proc = platformDefaults().GetProcAddress(library, name);
    if (proc && std::strcmp(name, "IcmpCreateFile") == 0) {
        Counting::realCreate = reinterpret_cast<IcmpCreateFileProc>(proc);
        return reinterpret_cast<LibraryProc>(countedCreateFile);
    }
    if (proc && std::strcmp(name, "IcmpCloseHandle") == 0) {
        Counting::realClose = reinterpret_cast<IcmpCloseHandleProc>(proc);
        return reinterpret_cast<LibraryProc>(countedCloseHandle);
    }
    return proc;
}
const HostEntry* countedGetHostByName(const char* name) {
    return Counting::failResolve ? nullptr : platformDefaults().gethostbyname(name);
}
void* countedGlobalAlloc(uint32_t flags, uint32_t size) {
    if (Counting::failAlloc) return nullptr;
    void* block = platformDefaults().GlobalAlloc(flags, size);
    if (block) ++Counting::buffers;
    return block;
}
void* countedGlobalFree(void* block) {
    // Counts without looking at the block, so freeing one that was never obtained, null included,
    // leaves -1 and fails the test.
    --Counting::buffers;
    return platformDefaults().GlobalFree(block);
}

TEST_F(Echo, NothingLeftOpenAfterAThousandCalls) {
    {
        // One uncounted call on the untouched platform finds out whether echoes are possible here
        // at all, before any entry is replaced.
        uint32_t roundTrip = 0;
        if (QVRXPing("127.0.0.1", &roundTrip) == 2) GTEST_SKIP() << "no ICMP socket here";
    }
    Replace start(platform.WSAStartup, countedStart);
    Replace cleanup(platform.WSACleanup, countedCleanup);
    Replace load(platform.LoadLibraryA, countedLoadLibrary);
    Replace unload(platform.FreeLibrary, countedFreeLibrary);
    Replace lookUp(platform.GetProcAddress, countedGetProcAddress);
    Replace resolve(platform.gethostbyname, countedGetHostByName);
    Replace allocate(platform.GlobalAlloc, countedGlobalAlloc);
    Replace release(platform.GlobalFree, countedGlobalFree);
    int codes[256] = {};
    // Four kinds of call take turns by i % 4: 0 succeeds, 1 fails to resolve (code 3), 2 gets no
    // handle (code 5), 3 gets no buffer (code 6). Mixing them shows that a failure leaves nothing
    // behind for the next call.
    for (int i = 0; i < 1000; ++i) {
        Counting::failResolve = i % 4 == 1;
        Counting::failCreate = i % 4 == 2;
        Counting::failAlloc = i % 4 == 3;
        uint32_t roundTrip = 0;
        const int32_t code = QVRXPing("127.0.0.1", &roundTrip);
        // Guards the index into codes on the next line.
        ASSERT_TRUE(code >= 0 && code < 256);
        ++codes[code];
        // Checked after each call and not just at the end, so that the first call to leak is named
        // and a leak cannot be evened out by a later extra release.
        ASSERT_EQ(Counting::starts, 0) << i;
        ASSERT_EQ(Counting::libraries, 0) << i;
        ASSERT_EQ(Counting::handles, 0) << i;
        ASSERT_EQ(Counting::buffers, 0) << i;
    }
    // 1000 calls over four kinds make 250 each. The four add up to 1000, so a single unexpected
    // code leaves one of them short.
    EXPECT_EQ(codes[0], 250);
    EXPECT_EQ(codes[3], 250);
    EXPECT_EQ(codes[5], 250);
    EXPECT_EQ(codes[6], 250);
}

// Run by ctest inside a network namespace of loopback only, where
// ULMAVEXA_PRIVATE_NETWORK is set: the failures the system itself gives
// (natively the echo stand-in, under Wine Wine's own resolver and echo),
// not a fake's. No name server can be reached there, so a name fails at
// once, and an address off loopback has no route, so nothing is sent.
TEST_F(Echo, SystemsOwnFailuresInAPrivateNetwork) {
    if (!std::getenv("ULMAVEXA_PRIVATE_NETWORK")) GTEST_SKIP() << "needs a private network";
    // Declared before the table, which keeps only a pointer to its characters.
    const std::string longName(300, 'a');
    const struct {
        const char* host;
        int32_t code;
    } cases[] = {
        {"no-such-host.invalid", QVRX_PING_UNRESOLVED},
        {"qvrx-unresolvable", QVRX_PING_UNRESOLVED},
        {"192.0.2.1", QVRX_PING_NO_REPLY},         // no route: the echo fails at its send
        {longName.c_str(), QVRX_PING_UNRESOLVED},  // longer than a name may be
        {"1.2.3.4.5", QVRX_PING_UNRESOLVED},
        {"bad name!", QVRX_PING_UNRESOLVED},
        {"127.0.0.1", QVRX_PING_OK},
    };
    for (const auto& c : cases) {
        // Starts at a value that is neither below 255 nor equal to it, so both checks below fail
        // if the call leaves it unwritten.
        uint32_t roundTrip = 4242;
        EXPECT_EQ(QVRXPing(c.host, &roundTrip), c.code) << c.host;
        if (c.code == QVRX_PING_OK)
            EXPECT_LT(roundTrip, 255u) << c.host;
        else
            EXPECT_EQ(roundTrip, 255u) << c.host;
    }
}

}  // namespace
}  // namespace uvx::test
