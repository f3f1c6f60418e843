// The firewall query through the seam: a fake COM whose stages answer as
// each case says, and which counts the firewall objects still alive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "log_fixture.h"
#include "probes/firewall.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

// Positive, so it would pass for a success code; yield() has to test for it before looking at the
// sign.
constexpr int32_t kNoInterface = 0x7FFFFFFF;  // a stage answering "no object"
constexpr int32_t kEFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kEUnexpected = static_cast<int32_t>(0x8000FFFF);

// What each stage answers; a stage whose code is kNoInterface reports S_OK
// and yields no object.
struct Script {
    // The defaults describe a firewall that is on with each stage succeeding, so a case only has
    // to change the stage it is about.
    int32_t initialize = kComOk;
    int32_t create = kComOk;
    int32_t policy = kComOk;
    int32_t profile = kComOk;
    bool profileLeftOnFailure = false;  // a failing get_CurrentProfile still yields one
    int32_t enabledCode = kComOk;
    int16_t enabledValue = kVariantTrue;
};

struct FakeObject {
    // Tells the stages' objects apart: 1 is the manager, 2 the policy, 3 the profile. Each fake
    // checks that it was handed the kind it expects.
    int kind;
};

// COM and the firewall objects, answering as `script` says while one lives.
class FakeCom {
public:
    // Installs the fakes, then copies the script and zeroes the counters, which are static and
    // would otherwise carry over from the previous case.
    explicit FakeCom(const Script& s)
        : initialize_(platform.CoInitializeEx, initialize),
          uninitialize_(platform.CoUninitialize, uninitialize),
          create_(platform.CoCreateInstance, create),
          localPolicy_(platform.INetFwMgr_get_LocalPolicy, localPolicy),
          currentProfile_(platform.INetFwPolicy_get_CurrentProfile, currentProfile),
          firewallEnabled_(platform.INetFwProfile_get_FirewallEnabled, firewallEnabled),
          release_(platform.IUnknown_Release, release) {
        script = s;
        live = initializeCalls = uninitializeCalls = createCalls = 0;
        flagsPassed = contextPassed = 0;
        argumentsRight = true;
    }
    static Script script;
    // Raised wherever a FakeObject is created and lowered in release(), so 0 after a query means
    // that all of them were given back.
    static int live;  // firewall objects created and not yet released
    static int initializeCalls;
    static int uninitializeCalls;
    static int createCalls;
    static uint32_t flagsPassed;
    static uint32_t contextPassed;
    // Only ever combined with further conditions, so one wrong argument keeps it false until the
    // next FakeCom is made.
    static bool argumentsRight;

    // Common answer of the three stages that produce an object. A negative code gives null and
    // that code, kNoInterface gives null with S_OK, and other codes, S_FALSE included, give a new
    // object that is counted as live.
    static int32_t yield(int32_t code, int kind, void** out) {
        *out = nullptr;
        if (code == kNoInterface) return kComOk;
        if (code >= 0) {
            *out = new FakeObject{kind};
            ++live;
        }
        return code;
    }
    static int32_t initialize(void* reserved, uint32_t flags) {
        ++initializeCalls;
        // Recorded rather than checked here, so the test can compare it per case and name the case
        // that went wrong.
        flagsPassed = flags;
        argumentsRight = argumentsRight && reserved == nullptr;
        return script.initialize;
    }
    static void uninitialize() { ++uninitializeCalls; }
    // Records the context and checks the identifiers, then yields the manager object as the script
    // says.
    static int32_t create(const Guid& classId, void* outer, uint32_t context,
                          const Guid& interfaceId, void** object) {
        ++createCalls;
        contextPassed = context;
        // Written out here, not taken from the library: the test checks them.
        const Guid manager = {
            0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
        const Guid managerInterface = {
            0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
        // Compares the identifiers byte by byte; both are Guid values, so the size of one serves
        // for the two comparisons.
        argumentsRight = argumentsRight && outer == nullptr &&
                         std::memcmp(&classId, &manager, sizeof manager) == 0 &&
                         std::memcmp(&interfaceId, &managerInterface, sizeof manager) == 0;
        return yield(script.create, 1, object);
    }
    static int32_t localPolicy(NetFwMgr* manager, NetFwPolicy** policy) {
        // The pointer the query passes on is really the FakeObject from create(); a kind other
        // than 1 means the stages were called with the wrong object.
        EXPECT_EQ(reinterpret_cast<FakeObject*>(manager)->kind, 1);
        // yield() writes through a void**, which a NetFwPolicy** does not convert to, so a local
        // takes the object and the typed pointer is set from it.
        void* out = nullptr;
        const int32_t code = yield(script.policy, 2, &out);
        *policy = static_cast<NetFwPolicy*>(out);
        return code;
    }
    static int32_t currentProfile(NetFwPolicy* policy, NetFwProfile** profile) {
        EXPECT_EQ(reinterpret_cast<FakeObject*>(policy)->kind, 2);
        void* out = nullptr;
        int32_t code = yield(script.profile, 3, &out);
        // Imitates a call that fails and still hands out an object. It is counted as live, so the
        // query must release it even though the stage failed.
        if (code < 0 && script.profileLeftOnFailure) {
            out = new FakeObject{3};
            ++live;
        }
        *profile = static_cast<NetFwProfile*>(out);
        return code;
    }
    static int32_t firewallEnabled(NetFwProfile* profile, int16_t* enabled) {
        EXPECT_EQ(reinterpret_cast<FakeObject*>(profile)->kind, 3);
        // On a failure code the output is left as the caller had it, so the query cannot take a
        // state from this call.
        if (script.enabledCode >= 0) *enabled = script.enabledValue;
        return script.enabledCode;
    }
    // There are no reference counts: one release destroys the object, and 0 is returned as the
    // number of references left. The query therefore has to release each object exactly once.
    static uint32_t release(void* object) {
        delete static_cast<FakeObject*>(object);
        --live;
        return 0;
    }

private:
    // The seven replacements last as long as the FakeCom object, so each case in a loop gets its
    // own installation.
    Replace<decltype(Platform::CoInitializeEx)> initialize_;
    Replace<decltype(Platform::CoUninitialize)> uninitialize_;
    Replace<decltype(Platform::CoCreateInstance)> create_;
    Replace<decltype(Platform::INetFwMgr_get_LocalPolicy)> localPolicy_;
    Replace<decltype(Platform::INetFwPolicy_get_CurrentProfile)> currentProfile_;
    Replace<decltype(Platform::INetFwProfile_get_FirewallEnabled)> firewallEnabled_;
    Replace<decltype(Platform::IUnknown_Release)> release_;
};
Script FakeCom::script;
int FakeCom::live = 0;
int FakeCom::initializeCalls = 0;
int FakeCom::uninitializeCalls = 0;
int FakeCom::createCalls = 0;
uint32_t FakeCom::flagsPassed = 0;
uint32_t FakeCom::contextPassed = 0;
bool FakeCom::argumentsRight = true;

// The log after one entry of the library's, or nothing when `entry` is null.
std::string logWith(const char* entry) {
    if (!entry) return "";
    std::string text = entry;
    // Swaps the entry's final "\n" for "\r\n", the line ending of the log file. Entries must
    // therefore be non-empty and end in a single newline.
    text.replace(text.size() - 1, 1, "\r\n");
    return logHeader("Wed Jun 11 09:05:07 2008") +
           "\r\nUlmavex 1.2.0 Wed Jun 11 09:05:07 2008\r\n\r\n\r\n" + text;
}

using FirewallQuery = LogTest;

TEST_F(FirewallQuery, EachStageWithItsLineEntryAndResult) {
    // This and the next four helpers each alter a single stage and leave the others succeeding, so
    // a case's outcome can be traced to that stage.
    auto withInit = [](int32_t code) {
        Script s;
        s.initialize = code;
        return s;
    };
    auto withCreate = [](int32_t code) {
        Script s;
        s.create = code;
        return s;
    };
    auto withPolicy = [](int32_t code) {
        Script s;
        s.policy = code;
        return s;
    };
    auto withProfile = [](int32_t code) {
        Script s;
        s.profile = code;
        return s;
    };
    // Only S_OK with this value gives the result 0 or 1. With another success code, such as
    // S_FALSE or 0x12345, the state is still printed but the query returns -1.
    auto withEnabled = [](int32_t code, int16_t value) {
        Script s;
        s.enabledCode = code;
        s.enabledValue = value;
        return s;
    };
    // Needs two changes, the failing code and the object left behind, so it is built apart from
    // the table.
    Script profileLeft = withProfile(kEUnexpected);
    profileLeft.profileLeftOnFailure = true;

    // Failures of the start are logged without being printed; failures of the manager, policy and
    // profile stages are both printed and logged; an unreadable enabled state is only printed.
    const struct Case {
        const char* what;
        Script script;
        const char* printed;
        const char* entry;  // null: no log entry
        int32_t result;
        // Expected calls of CoUninitialize: 1 when the start answered S_OK or S_FALSE, since both
        // must be paired, and 0 when it failed, which includes RPC_E_CHANGED_MODE.
        int uninitializations;
    } cases[] = {
        {"COM not initialised", withInit(kEFail), "",
         "Firewall: CoInitializeEx failed: 0x80004005\n", -1, 0},
        {"COM out of memory", withInit(kComOutOfMemory), "",
         "Firewall: CoInitializeEx failed: 0x8007000e\n", -1, 0},
        {"no manager", withCreate(kComClassNotRegistered), "CoCreateInstance failed: 0x80040154\n",
         "WindowsFirewallInitialize failed: 0x80040154\n", -1, 1},
        {"manager: success without object", withCreate(kNoInterface),
         "CoCreateInstance failed: 0x80004003\n", "WindowsFirewallInitialize failed: 0x80004003\n",
         -1, 1},
        {"no policy", withPolicy(kComAccessDenied), "get_LocalPolicy failed: 0x80070005\n",
         "WindowsFirewallInitialize failed: 0x80070005\n", -1, 1},
        {"policy: success without object", withPolicy(kNoInterface),
         "get_LocalPolicy failed: 0x80004003\n", "WindowsFirewallInitialize failed: 0x80004003\n",
         -1, 1},
        {"no profile", withProfile(kEUnexpected), "get_CurrentProfile failed: 0x8000ffff\n",
         "WindowsFirewallInitialize failed: 0x8000ffff\n", -1, 1},
        {"no profile, one left behind", profileLeft, "get_CurrentProfile failed: 0x8000ffff\n",
         "WindowsFirewallInitialize failed: 0x8000ffff\n", -1, 1},
        {"profile: success without object", withProfile(kNoInterface),
         "get_CurrentProfile failed: 0x80004003\n",
         "WindowsFirewallInitialize failed: 0x80004003\n", -1, 1},
        {"enabled state unreadable", withEnabled(kEFail, 0),
         "get_FirewallEnabled failed: 0x80004005\n", nullptr, -1, 1},
        {"enabled state with S_FALSE", withEnabled(kComFalse, kVariantTrue),
         "The firewall is on.\n", nullptr, -1, 1},
        {"enabled state with another success", withEnabled(0x12345, 0), "The firewall is off.\n",
         nullptr, -1, 1},
        {"on, VARIANT_TRUE", withEnabled(kComOk, kVariantTrue), "The firewall is on.\n", nullptr, 1,
         1},
        {"on, any other non-zero", withEnabled(kComOk, 0x0100), "The firewall is on.\n", nullptr, 1,
         1},
        {"off", withEnabled(kComOk, 0), "The firewall is off.\n", nullptr, 0, 1},
        {"thread already apartment-threaded", withInit(kComFalse), "The firewall is on.\n", nullptr,
         1, 1},
        {"thread in a multithreaded apartment", withInit(kComChangedMode), "The firewall is on.\n",
         nullptr, 1, 0},
    };
    for (const Case& c : cases) {
        // Unloading the log and removing its file gives each case an empty start, so the
        // comparison below sees only that case's entry.
        logUnload();
        std::filesystem::remove("KelvoranLog.txt");
        const FakeCom com(c.script);
        // Nothing may leave the loop body between this and the matching GetCapturedStdout, hence
        // the checks come after the capture has ended.
        testing::internal::CaptureStdout();
        const int32_t result = QVRXIsFirewallEnabled();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(printed, c.printed) << c.what;
        EXPECT_EQ(log(), logWith(c.entry)) << c.what;
        EXPECT_EQ(FakeCom::live, 0) << c.what << ": a firewall object is still alive";
        EXPECT_EQ(FakeCom::initializeCalls, 1) << c.what;
        EXPECT_EQ(FakeCom::uninitializeCalls, c.uninitializations) << c.what;
        // 6 is apartment threading (2) combined with disabling OLE1 DDE (4).
        EXPECT_EQ(FakeCom::flagsPassed, 6u) << c.what;
        EXPECT_TRUE(FakeCom::argumentsRight) << c.what;
        // contextPassed stays 0 when the manager is never requested, so it is checked only after a
        // request; 1 is the in-process server context.
        if (FakeCom::createCalls) {
            EXPECT_EQ(FakeCom::contextPassed, 1u) << c.what;
        }
        // RPC_E_CHANGED_MODE is negative too, yet COM is usable on such a thread, so the manager
        // is expected there. For a code like 0x80004005 no request may be made.
        EXPECT_EQ(FakeCom::createCalls,
                  c.script.initialize < 0 && c.script.initialize != kComChangedMode ? 0 : 1)
            << c.what << ": the manager is created only on a usable thread";
    }
}

// Each of the 20 calls must do its own start and its own uninitialisation; a query that kept COM
// initialised between calls would show fewer than 20.
TEST_F(FirewallQuery, RepeatedCallsLeaveNoObjectAndBalanceCom) {
    const FakeCom com(Script{});
    testing::internal::CaptureStdout();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(QVRXIsFirewallEnabled(), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(FakeCom::live, 0);
    EXPECT_EQ(FakeCom::initializeCalls, 20);
    EXPECT_EQ(FakeCom::uninitializeCalls, 20);
    std::string expected;
    for (int i = 0; i < 20; ++i) expected += "The firewall is on.\n";
    EXPECT_EQ(printed, expected);
}

// The platform's own COM (the Linux stand-in, or the system's): on a thread
// already in a multithreaded apartment the query's start answers
// RPC_E_CHANGED_MODE, the query answers as on a fresh thread, and the
// thread keeps the one initialisation it had.
constexpr uint32_t kCoInitMultithreaded = 0;  // COINIT_MULTITHREADED

// Holds what a caller can observe of one query, so that two runs on different threads can be
// compared.
struct Answer {
    int32_t result;
    std::string printed;
};
Answer query() {
    testing::internal::CaptureStdout();
    const int32_t result = QVRXIsFirewallEnabled();
    // Members of a braced list are evaluated in order, and the query has already finished, so the
    // captured text is complete.
    return {result, testing::internal::GetCapturedStdout()};
}

TEST_F(FirewallQuery, QueryOnAThreadInTheOtherModeAnswersAndLeavesItsCount) {
    Answer fresh{};
    // A new thread has no COM initialisation of its own. Joining at once also guarantees that
    // `fresh` is written before the second thread reads it.
    std::thread([&fresh] { fresh = query(); }).join();

    std::thread([&fresh] {
        // A failed ASSERT returns from this lambda only, not from the test function, and so ends
        // the thread's work early.
        ASSERT_EQ(platform.CoInitializeEx(nullptr, kCoInitMultithreaded), kComOk);
        // Confirms that the platform really refuses the query's mode on this thread. A refused
        // start adds nothing to the thread's count, so no CoUninitialize belongs to it.
        EXPECT_EQ(
            platform.CoInitializeEx(nullptr, kCoInitApartmentThreaded | kCoInitDisableOle1Dde),
            kComChangedMode);
        const Answer inOtherMode = query();
        EXPECT_EQ(inOtherMode.result, fresh.result);
        EXPECT_EQ(inOtherMode.printed, fresh.printed);
        // One initialisation left, in the same mode: the next is counted.
        EXPECT_EQ(platform.CoInitializeEx(nullptr, kCoInitMultithreaded), kComFalse);
        // These two pair the first initialisation and the one just counted, bringing the thread
        // back to none before the other mode is requested.
        platform.CoUninitialize();
        platform.CoUninitialize();
        EXPECT_EQ(platform.CoInitializeEx(nullptr, kCoInitApartmentThreaded), kComOk)
            << "uninitialised once too often";
        platform.CoUninitialize();
    }).join();
    // The refused mode is not a failure to the query, so it must not have been logged as one.
    EXPECT_EQ(log().find("CoInitializeEx failed"), std::string::npos) << log();
}

}  // namespace
}  // namespace uvx::test
