// The Linux stand-ins of the adapter walk, the firewall query and the echo
// against the real system. Rulesets and interfaces are only ever made inside
// a network namespace of the test's own: the test runs itself again under
// `unshare -n`.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adapter_delivery.h"
#include "log_fixture.h"
#include "platform/posix/nft_ruleset.h"
#include "probes/adapter_walk.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

// Carries the identity of the namespace the outer test runs in to the copy started under unshare.
// SetUp of the inner fixture compares it with its own namespace, and without a differing value no
// inner test goes on to change rules or interfaces.
constexpr char kOuterNamespaceVariable[] = "ULMAVEXA_TEST_OUTER_NETNS";

// Runs a program found on PATH with its arguments; true when it exits 0
// within `seconds`. No shell: nothing in the arguments is interpreted.
bool run(const std::vector<std::string>& command, int seconds = 60) {
    // execvp wants a null-terminated array of char pointers. They point into the strings of
    // `command`, which stays alive past the fork, and the child works on its own copy of that
    // memory.
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Writes out what stdio still holds, so that the test's earlier output stands before the
    // output of the program, which shares the same streams.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        execvp(argv[0], argv.data());
        // Reached only when execvp failed. _exit leaves without running the exit handlers the
        // child copied from the test process, and the nonzero status makes run() return false.
        _exit(127);
    }
    // The child is polled every 20 ms against a clock that changes of the system time do not move.
    // Past the deadline it is killed and then waited for once more, so that no zombie remains, and
    // the failure is recorded here as well as returned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << command[0] << " did not end within " << seconds << " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Tries each colon-separated directory in turn, with the two sbin directories added because a
// user's PATH often lacks them. For a PATH of "/bin" the string is 20 characters long and the
// pieces end at 4, 14 and 20. The last step sets start to 21, which ends the loop.
bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Asks through the platform table, so while a test has LoadLibraryA replaced, it is the
// replacement that answers. The library is released at once, since only its presence matters.
bool libnftablesPresent() {
    LibraryHandle library = platform.LoadLibraryA("libnftables.so.1");
    if (library) platform.FreeLibrary(library);
    return library != nullptr;
}

// Device and inode number of the namespace file together identify a network namespace, so two
// processes in the same one get the same text. An empty result for the outer process makes the
// inner fixture refuse to run.
std::string netNamespaceId() {
    struct stat info {};
    if (stat("/proc/self/ns/net", &info) != 0) return "";
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// --- Adapters of the machine ---------------------------------------------------------

struct SystemInterface {
    std::string name;
    // Stays empty when the interface has no link-layer entry or one whose address has length zero.
    std::vector<uint8_t> hardware;
    // The first IPv4 address getifaddrs lists for the interface, in dotted form; empty when there
    // is none.
    std::string ipv4;
};

// Non-loopback interfaces with an IPv4 or a hardware address, in index order.
std::vector<SystemInterface> systemInterfaces() {
    // Joins two system lists. if_nameindex gives the interfaces and their indexes, and getifaddrs
    // gives one entry per address, so an interface can occur there several times or with no
    // address at all. The expected order is that of the indexes, which is the order the walk is
    // checked against.
    std::vector<SystemInterface> found;
    struct if_nameindex* names = if_nameindex();
    ifaddrs* list = nullptr;
    if (!names || getifaddrs(&list) != 0) return found;
    std::vector<struct if_nameindex> ordered;
    // The array ends at the entry with index 0. The copies share their name pointers with it, so
    // if_freenameindex may be called only after the last use of `ordered`.
    for (struct if_nameindex* n = names; n->if_index != 0; ++n) ordered.push_back(*n);
    std::sort(ordered.begin(), ordered.end(),
              [](const struct if_nameindex& a, const struct if_nameindex& b) {
                  return a.if_index < b.if_index;
              });
    for (const struct if_nameindex& n : ordered) {
        SystemInterface interface { n.if_name, {}, "" };
        bool loopback = false;
        for (const ifaddrs* e = list; e; e = e->ifa_next) {
            if (!e->ifa_name || interface.name != e->ifa_name) continue;
            loopback = loopback || (e->ifa_flags & IFF_LOOPBACK);
            // An entry can come without an address. Its flags are read before this check, so such
            // an entry still marks a loopback interface.
            if (!e->ifa_addr) continue;
            if (e->ifa_addr->sa_family == AF_PACKET) {
                const auto* link = reinterpret_cast<const sockaddr_ll*>(e->ifa_addr);
                interface.hardware.assign(link->sll_addr, link->sll_addr + link->sll_halen);
            } else if (e->ifa_addr->sa_family == AF_INET && interface.ipv4.empty()) {
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(e->ifa_addr)->sin_addr,
                          text, sizeof text);
                interface.ipv4 = text;
            }
        }
        if (!loopback && (!interface.ipv4.empty() || !interface.hardware.empty()))
            found.push_back(interface);
    }
    freeifaddrs(list);
    if_freenameindex(names);
    return found;
}

// The description set with `ip link set ... alias`. When the file cannot be opened or is empty,
// getline leaves the string empty, and the caller falls back to the interface name.
std::string aliasOf(const std::string& name) {
    std::ifstream in("/sys/class/net/" + name + "/ifalias");
    std::string alias;
    std::getline(in, alias);
    return alias;
}

using PosixAdapters = RealAdapterWalk;

// Compares the walk with what systemInterfaces() found on the same machine. call(0) starts at the
// first adapter and each call(1) goes one further, so after the last expected interface one more
// call has to fail. A machine with loopback alone takes the first branch, where the failure must
// also be logged.
TEST_F(PosixAdapters, WalkMatchesTheSystemsInterfaces) {
    const std::vector<SystemInterface> expected = systemInterfaces();
    if (expected.empty()) {
        EXPECT_EQ(call(0).result, -1);
        EXPECT_NE(log().find("Call to GetAdaptersInfo failed."), std::string::npos);
        return;
    }
    const Delivery first = call(0);
    ASSERT_EQ(first.result, 0);
    const std::string alias = aliasOf(expected[0].name);
    EXPECT_EQ(first.label, alias.empty() ? expected[0].name : alias);
    EXPECT_EQ(first.address, expected[0].ipv4.empty() ? "0.0.0.0" : expected[0].ipv4);
    // From the second adapter on, the label is the plain name even if an alias is set, and the
    // address is a decimal number in place of a dotted one. WalkFollowsTheInterfaces below shows
    // such a number with its origin.
    for (size_t i = 1; i < expected.size(); ++i) {
        const Delivery next = call(1);
        ASSERT_EQ(next.result, 0) << expected[i].name;
        EXPECT_EQ(next.label, expected[i].name);
        EXPECT_TRUE(isAddressNumber(next.address)) << expected[i].name << ": " << next.address;
    }
    EXPECT_EQ(call(1).result, -1) << "more adapters than the system has";
    EXPECT_EQ(log(), "");
}

// --- Firewall stand-in ------------------------------------------------------------------

using PosixFirewall = LogTest;

// Put in place of LoadLibraryA: whatever library is asked for counts as absent.
LibraryHandle noLibrary(const char*) { return nullptr; }

// Hides a single function of a library that does load. The other names go to platformDefaults(),
// because platform.GetProcAddress is this very function while the replacement is installed and
// would call itself without end.
LibraryProc withoutRunCommand(LibraryHandle library, const char* name) {
    if (std::strcmp(name, "nft_run_cmd_from_buffer") == 0) return nullptr;
    return platformDefaults().GetProcAddress(library, name);
}

// A library that is absent and one that lacks a needed function must look the same from outside:
// result -1, the same line on standard output and the same log entry with code 0x80040154.
TEST_F(PosixFirewall, WithoutLibnftablesTheManagerClassIsNotRegistered) {
    const std::string entry = logHeader("Wed Jun 11 09:05:07 2008") +
                              "\r\nUlmavex 1.2.0 Wed Jun 11 09:05:07 2008\r\n\r\n" +
                              "\r\nWindowsFirewallInitialize failed: 0x80040154\r\n";
    {
        // The replacement lasts to the end of this block. The check for libnftables that follows
        // needs the real loader back, or it would skip the second half every time.
        Replace missing(platform.LoadLibraryA, noLibrary);
        testing::internal::CaptureStdout();
        EXPECT_EQ(QVRXIsFirewallEnabled(), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "CoCreateInstance failed: 0x80040154\n");
        EXPECT_EQ(log(), entry);
    }
    if (!libnftablesPresent()) GTEST_SKIP() << "libnftables.so.1 is not installed";
    // The second half is compared with the same full text, header included, so the log is unloaded
    // and its file removed to start again from nothing.
    logUnload();
    std::filesystem::remove("KelvoranLog.txt");
    Replace partial(platform.GetProcAddress, withoutRunCommand);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QVRXIsFirewallEnabled(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CoCreateInstance failed: 0x80040154\n");
    EXPECT_EQ(log(), entry);
}

// A user without CAP_NET_ADMIN: as root, a child that gave up root.
// The reading of nft's JSON itself, on texts nft would not write: only
// JSON is read, a zero byte is no white space.
TEST(PosixFirewallRuleset, ReadsNftsJsonAndNothingElse) {
    using namespace std::string_literals;
    // The start of a base chain on the input hook, cut off right after the policy key. Each case
    // that uses it appends the policy's value and the closing braces, so that "drop" and "accept"
    // variants share one prefix.
    const std::string chain =
        R"({"chain": {"family": "inet", "table": "t", "name": "in", "hook": "input", "policy": )";
    // Each text is paired with the answer expected: 1 when a drop or reject lies on the input
    // path, 0 when none does, -1 when the text must be turned down. The two texts with a zero byte
    // use the s suffix, which keeps the literal's full length; without it the string would end at
    // the zero and the case would test something else.
    const struct {
        std::string text;
        int filtered;  // -1: not read
    } cases[] = {
        {R"({"nftables": []})", 0},
        {R"({"nftables": [)" + chain + R"("drop"}}]})", 1},
        {R"({"nftables": [)" + chain + R"("accept"}},
           {"rule": {"family": "inet", "table": "t", "chain": "in", "expr": [{"reject": null}]}}]})",
         1},
        {R"({"nftables": [)" + chain + R"("accept"}},
           {"rule": {"family": "inet", "table": "t", "chain": "other", "expr": [{"drop": null}]}}]})",
         0},
        // The input path: jumps and gotos, at any depth, also from a verdict
        // map; only within the family and table; each chain once, so a loop ends.
        {R"({"nftables": [)" + chain + R"("accept"}},
           {"rule": {"family": "inet", "table": "t", "chain": "in", "expr": [{"jump": {"target": "a"}}]}},
           {"rule": {"family": "inet", "table": "t", "chain": "a", "expr": [{"goto": {"target": "b"}}]}},
           {"rule": {"family": "inet", "table": "t", "chain": "b", "expr": [{"drop": null}]}}]})",
         1},
        {R"({"nftables": [)" + chain + R"("accept"}},
           {"rule": {"family": "inet", "table": "t", "chain": "in", "expr": [{"vmap": {"data": {"set":
             [[53, {"jump": {"target": "a"}}]]}}}]}},
           {"rule": {"family": "inet", "table": "t", "chain": "a", "expr": [{"reject": null}]}}]})",
         1},
        {R"({"nftables": [)" + chain + R"("accept"}},
           {"rule": {"family": "inet", "table": "t", "chain": "in", "expr": [{"jump": {"target": "a"}}]}},
           {"rule": {"family": "ip", "table": "t", "chain": "a", "expr": [{"drop": null}]}},
           {"rule": {"family": "inet", "table": "u", "chain": "a", "expr": [{"drop": null}]}}]})",
         0},
        {R"({"nftables": [)" + chain + R"("accept"}},
           {"rule": {"family": "inet", "table": "t", "chain": "in", "expr": [{"jump": {"target": "a"}}]}},
           {"rule": {"family": "inet", "table": "t", "chain": "a", "expr": [{"jump": {"target": "b"}}]}},
           {"rule": {"family": "inet", "table": "t", "chain": "b", "expr": [{"goto": {"target": "a"}}]}},
           {"rule": {"family": "inet", "table": "t", "chain": "b", "expr": [{"jump": {"target": "in"}}]}},
           {"rule": {"family": "inet", "table": "t", "chain": "c", "expr": [{"drop": null}]}}]})",
         0},
        {R"({"nftables": [)" + chain + R"("accept"}},
           {"rule": {"family": "inet", "table": "t", "chain": "in", "expr": [{"jump": {"target": "in"}}]}},
           {"rule": {"family": "inet", "table": "t", "chain": "in", "expr": [{"jump": {"target": "a"}}]}},
           {"rule": {"family": "inet", "table": "t", "chain": "a", "expr": [{"jump": {"target": "a"}}, {"drop": null}]}}]})",
         1},
        {R"({"nftables": [)" + chain + R"("accept"}},
           {"rule": {"family": "inet", "table": "t", "chain": "in", "expr": [{"jump": "a"}, {"goto": {"target": 1}}]}},
           {"rule": {"family": "inet", "table": "t", "chain": "a", "expr": [{"drop": null}]}}]})",
         0},
        {R"({"nftables": {}})", -1},
        {R"([{"nftables": []}])", -1},
        {R"({"nftables": [})", -1},
        {R"({"nftables": []} x)", -1},
        {"{\"nftables\":\0[]}"s, -1},
        {"{\"nftables\": []}\0"s, -1},
        {"", -1},
        {std::string(100, '[') + std::string(100, ']'), -1},  // deeper than nft nests
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool filtered = false;
        // The return value tells whether the text was read at all. The answer in `filtered` is
        // compared only then, as the cases with -1 expect no answer.
        const bool read = posix::readInputFilter(c.text, &filtered);
        EXPECT_EQ(read, c.filtered >= 0);
        if (read) {
            EXPECT_EQ(filtered, c.filtered == 1);
        }
    }
}

// Creating the firewall manager without the right to read the ruleset must give the access-denied
// code, distinct from the code for a class that is not registered. A user other than root is
// tested directly. Root is given up in a forked child, because a process that has done so cannot
// take it back and the later tests need it.
TEST(PosixFirewallRights, WithoutTheRightToReadTheRulesetAccessIsDenied) {
    if (!libnftablesPresent()) GTEST_SKIP() << "libnftables.so.1 is not installed";
    auto createManager = [] {
        const uint32_t flags = kCoInitApartmentThreaded | kCoInitDisableOle1Dde;
        const int32_t initialized = platform.CoInitializeEx(nullptr, flags);
        void* object = nullptr;
        const int32_t code =
            platform.CoCreateInstance(kFirewallManagerClass, nullptr, kClsctxInprocServer,
                                      kFirewallManagerInterface, &object);
        if (object) platform.IUnknown_Release(object);
        // Every successful initialisation, including one that reports the library was already
        // initialised, needs its own CoUninitialize. A failed one, with a negative code, must not
        // get any.
        if (initialized >= 0) platform.CoUninitialize();
        return code;
    };
    if (getuid() != 0) {
        EXPECT_EQ(createManager(), kComAccessDenied);
        return;
    }
    // The code travels through a pipe because an exit status keeps only eight bits, too few for a
    // 32-bit result.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int32_t code = 0;
        // The order matters: after setuid the process may no longer change its groups, so the
        // group list and the group id go first. If a step fails, code stays 0 and the comparison
        // in the parent fails, so an incomplete change of user cannot pass as a denial.
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0)
            code = createManager();
        const ssize_t written = write(pipeEnds[1], &code, sizeof code);
        _exit(written == sizeof code ? 0 : 1);
    }
    // With the parent's copy of the write end closed, the read returns 0 if the child ends without
    // writing. Left open, it would keep the read waiting for good.
    close(pipeEnds[1]);
    int32_t code = 0;
    const ssize_t got = read(pipeEnds[0], &code, sizeof code);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof code));
    // Compared as unsigned, since 0x80070005 does not fit a positive int32_t and the code itself
    // is negative.
    EXPECT_EQ(static_cast<uint32_t>(code), 0x80070005u);
}

// --- In a network namespace of the test's own --------------------------------------------

TEST(PosixNetworkNamespace, RulesetsAndInterfacesInANamespaceOfItsOwn) {
    // The conditions go from cheap to costly. The last one really makes a namespace, because root
    // inside a container may still be refused.
    if (getuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
    for (const char* program : {"unshare", "nft", "ip"})
        if (!onPath(program)) GTEST_SKIP() << program << " is not installed";
    if (!libnftablesPresent()) GTEST_SKIP() << "libnftables.so.1 is not installed";
    if (!run({"unshare", "-n", "true"})) GTEST_SKIP() << "unshare -n is not permitted here";

    // readlink adds no terminator. The zeroed array and the one byte held back keep the path a
    // valid string even when it fills the buffer.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // Has to be set before run(), as the started program inherits the environment of this moment.
    // It is removed afterwards so that it does not reach programs started later.
    setenv(kOuterNamespaceVariable, netNamespaceId().c_str(), 1);
    // Runs this same binary in a new namespace with only the inner tests chosen. Their DISABLED_
    // prefix keeps them out of an ordinary run, and the extra flag lifts it here. They share one
    // limit of 240 seconds, and the outer test passes only if that whole run exits with 0.
    const bool passed = run({"unshare", "-n", "--", self, "--gtest_also_run_disabled_tests",
                             "--gtest_filter=InNetworkNamespace.DISABLED_*"},
                            240);
    unsetenv(kOuterNamespaceVariable);
    EXPECT_TRUE(passed) << "the tests inside the namespace failed (their output is above)";
}

// Run only by the test above, inside the new namespace.
class InNetworkNamespace : public LogTest {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body. It fails when the
    // variable is unset, when it is empty, and when it names the namespace this process is in,
    // which covers someone starting the disabled tests by hand.
    void SetUp() override {
        const char* outer = std::getenv(kOuterNamespaceVariable);
        // Never touch the packet filter or interfaces of the machine itself.
        ASSERT_TRUE(outer && *outer && netNamespaceId() != outer)
            << "not inside a network namespace of the test's own; refusing to go on";
    }
    // Replaces the whole ruleset of the namespace: the flush comes first so that no rule of an
    // earlier case remains, and an empty text stops there. The ASSERT macros leave only this
    // helper, so after a failure the calling test is marked as failed but goes on.
    void ruleset(const std::string& text) {
        ASSERT_TRUE(run({"nft", "flush", "ruleset"}));
        if (text.empty()) return;
        writeFile("ruleset.nft", text);
        ASSERT_TRUE(run({"nft", "-f", "ruleset.nft"})) << text;
    }
};

TEST_F(InNetworkNamespace, DISABLED_FirewallFollowsTheInputPath) {
    const std::string table = "add table inet uvx\n";
    const std::string inputDrop =
        "add chain inet uvx input { type filter hook input priority 0; policy drop; }\n";
    const std::string inputAccept =
        "add chain inet uvx input { type filter hook input priority 0; policy accept; }\n";
    // As ufw (through iptables-nft) and firewalld build theirs: the input
    // chain accepts by policy and leaves the filtering to chains it jumps
    // or goes to.
    const std::string ufwShaped =
        "add table ip filter\n"
        "add chain ip filter INPUT { type filter hook input priority 0; policy accept; }\n"
        "add chain ip filter ufw-before-input\nadd chain ip filter ufw-user-input\n"
        "add chain ip filter ufw-after-input\n"
        "add rule ip filter INPUT counter jump ufw-before-input\n"
        "add rule ip filter INPUT counter jump ufw-after-input\n"
        "add rule ip filter ufw-before-input iifname \"lo\" counter accept\n"
        "add rule ip filter ufw-before-input ct state related,established counter accept\n"
        "add rule ip filter ufw-before-input counter jump ufw-user-input\n"
        "add rule ip filter ufw-after-input udp dport 137 counter return\n";
    // Here the input chain reaches its rules through a jump to the zones chain, a goto to the
    // public chain and a further jump to the deny or allow chain. A drop added to the deny chain
    // is therefore three steps away from the hook.
    const std::string firewalldShaped =
        "add table inet firewalld\n"
        "add chain inet firewalld filter_INPUT"
        " { type filter hook input priority filter + 10; policy accept; }\n"
        "add chain inet firewalld filter_INPUT_ZONES\nadd chain inet firewalld filter_IN_public\n"
        "add chain inet firewalld filter_IN_public_deny\n"
        "add chain inet firewalld filter_IN_public_allow\n"
        "add rule inet firewalld filter_INPUT ct state established,related accept\n"
        "add rule inet firewalld filter_INPUT iifname \"lo\" accept\n"
        "add rule inet firewalld filter_INPUT jump filter_INPUT_ZONES\n"
        "add rule inet firewalld filter_INPUT_ZONES goto filter_IN_public\n"
        "add rule inet firewalld filter_IN_public jump filter_IN_public_deny\n"
        "add rule inet firewalld filter_IN_public jump filter_IN_public_allow\n"
        "add rule inet firewalld filter_IN_public_allow tcp dport 22 accept\n";
    // The result is 1 when a drop policy, or a drop or reject rule, can be reached from a chain on
    // the input hook, and 0 otherwise. The cases with 0 include drops that do exist but sit on the
    // output hook or in a chain the input path does not enter.
    const struct {
        const char* what;
        std::string ruleset;
        int32_t result;
    } cases[] = {
        {"empty ruleset", "", 0},
        {"input chain, policy drop", table + inputDrop, 1},
        {"input chain accepting all",
         table + inputAccept + "add rule inet uvx input counter accept\n", 0},
        {"input chain with a reject rule",
         table + inputAccept + "add rule inet uvx input tcp dport 9 reject\n", 1},
        {"input chain with a drop rule, ip family",
         "add table ip uvx4\nadd chain ip uvx4 in { type filter hook input priority 0; }\n"
         "add rule ip uvx4 in udp dport 9 drop\n",
         1},
        {"input chain with a drop in a verdict map",
         table + inputAccept + "add rule inet uvx input tcp dport vmap { 22 : drop }\n", 1},
        {"output chain, policy drop",
         table + "add chain inet uvx out { type filter hook output priority 0; policy drop; }\n",
         0},
        {"drop rule in a regular chain",
         table + inputAccept + "add chain inet uvx other\nadd rule inet uvx other drop\n", 0},
        {"ufw's shape: the drop two jumps away",
         ufwShaped + "add rule ip filter ufw-user-input udp dport 9 drop\n", 1},
        {"ufw's shape: nothing dropped", ufwShaped, 0},
        {"firewalld's shape: the drop behind a goto and jumps",
         firewalldShaped + "add rule inet firewalld filter_IN_public_deny udp dport 9 drop\n", 1},
        {"firewalld's shape: nothing dropped", firewalldShaped, 0},
        {"a drop in a chain that only the output chain jumps to",
         table + inputAccept +
             "add chain inet uvx out { type filter hook output priority 0; policy accept; }\n"
             "add chain inet uvx other\nadd rule inet uvx out jump other\n"
             "add rule inet uvx other drop\n",
         0},
    };
    // Every case replaces the rules of the one before and then asks once. The returned number and
    // the printed sentence must agree.
    for (const auto& c : cases) {
        ruleset(c.ruleset);
        testing::internal::CaptureStdout();
        const int32_t result = QVRXIsFirewallEnabled();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(printed, c.result ? "The firewall is on.\n" : "The firewall is off.\n") << c.what;
    }
    // None of the cases may write to the log, whether the answer was on or off.
    EXPECT_EQ(log(), "");
    // The namespace is shared by the inner tests of this run, and a leftover input rule could
    // filter the echo traffic of the later ones.
    ruleset("");
}

TEST_F(InNetworkNamespace, DISABLED_WalkFollowsTheInterfaces) {
    // Only loopback: the fetch finds no adapter.
    EXPECT_EQ(call(0), (Delivery{-1, "untouched", "untouched", "untouched", -99}));
    EXPECT_EQ(log(), logHeader("Wed Jun 11 09:05:07 2008") +
                         "\r\nUlmavex 1.2.0 Wed Jun 11 09:05:07 2008\r\n\r\n" +
                         "\r\nCall to GetAdaptersInfo failed.\r\n");

    // uvx1 (index 20) with a description and an address set by hand (octets of
    // one, two and three digits); uvx0 (index 21) with an address that has a
    // lease's lifetime and a default route.
    const std::vector<std::vector<std::string>> setUp = {
        {"ip", "link", "add", "uvx0", "index", "21", "type", "veth", "peer", "name", "uvx1",
         "index", "20"},
        {"ip", "link", "set", "uvx0", "address", "02:11:22:33:44:55"},
        {"ip", "link", "set", "uvx1", "address", "0a:00:00:00:00:02"},
        {"ip", "link", "set", "uvx1", "alias", "Ulmavex test adapter"},
        {"ip", "addr", "add", "10.78.200.254/24", "dev", "uvx1"},
        {"ip", "addr", "add", "10.77.0.2/24", "dev", "uvx0", "valid_lft", "3600", "preferred_lft",
         "3600"},
        {"ip", "link", "set", "uvx0", "up"},
        {"ip", "link", "set", "uvx1", "up"},
        {"ip", "route", "add", "default", "via", "10.77.0.1", "dev", "uvx0"},
    };
    // The order counts: the links must exist before they get addresses, and uvx0 must be up with
    // its address before a route through its gateway is accepted.
    for (const auto& command : setUp) ASSERT_TRUE(run(command)) << command[2] << " " << command[3];

    // uvx1 comes first because of its lower index, 20 against 21. For uvx0 the address is a
    // number: the first four bytes of its hardware address, 02 11 22 33, read with the lowest byte
    // first give 0x33221102, which is 857870594. Its last field is 1 because its address has a
    // limited lifetime. After the end of the list, call(3) begins at uvx1 again.
    EXPECT_EQ(call(0), (Delivery{0, "10.78.200.254", "0.0.0.0", "Ulmavex test adapter", 0}));
    EXPECT_EQ(call(1), (Delivery{0, "857870594", "10.77.0.1", "uvx0", 1}));  // 0x33221102
    EXPECT_EQ(call(1).result, -1);
    EXPECT_EQ(call(3), (Delivery{0, "10.78.200.254", "0.0.0.0", "Ulmavex test adapter", 0}));
    // Deleting one end of a veth pair removes the other with it.
    run({"ip", "link", "del", "uvx0"});
}

// A restart's two calls see one fetch: the size the first is told is the
// size the second is filled to, even with an adapter added between them;
// the call after that fetches anew.
TEST_F(InNetworkNamespace, DISABLED_SizeAnswerAndTheCallAfterItShareOneFetch) {
    ASSERT_TRUE(run({"ip", "link", "add", "uvx2", "type", "bridge"}));
    uint32_t size = 0;
    // A null buffer asks for the size only. The bridge just made is the one adapter there is, so
    // the answer is one record.
    ASSERT_EQ(platformDefaults().GetAdaptersInfo(nullptr, &size), kAdaptersBufferOverflow);
    ASSERT_EQ(size, kAdapterRecordSize);
    ASSERT_TRUE(run({"ip", "link", "add", "uvx3", "type", "bridge"}));
    // There is room for two records, while `size` still offers one. The fill must therefore keep
    // to the earlier fetch, and a null Next shows that uvx3 is not in it.
    std::vector<AdapterRecord> block(2);
    ASSERT_EQ(platformDefaults().GetAdaptersInfo(block.data(), &size), kAdaptersOk);
    EXPECT_STREQ(block[0].AdapterName, "uvx2");
    EXPECT_EQ(block[0].Next, nullptr);
    // This call fetches again and finds two adapters for a room of one, so it fails and raises the
    // size to two records. The next call, given that size, delivers both.
    EXPECT_EQ(platformDefaults().GetAdaptersInfo(block.data(), &size), kAdaptersBufferOverflow);
    EXPECT_EQ(size, 2 * kAdapterRecordSize);
    ASSERT_EQ(platformDefaults().GetAdaptersInfo(block.data(), &size), kAdaptersOk);
    EXPECT_STREQ(block[1].AdapterName, "uvx3");
    run({"ip", "link", "del", "uvx2"});
    run({"ip", "link", "del", "uvx3"});
}

// A default route over two next hops gives its gateway to the first hop's
// adapter only, as /proc/net/route shows such a route.
TEST_F(InNetworkNamespace, DISABLED_RouteOverTwoHopsIsTheFirstHopsGateway) {
    const std::vector<std::vector<std::string>> setUp = {
        {"ip", "link", "add", "uvx4", "type", "veth", "peer", "name", "uvx5"},
        {"ip", "addr", "add", "10.81.0.2/24", "dev", "uvx4"},
        {"ip", "addr", "add", "10.82.0.2/24", "dev", "uvx5"},
        {"ip", "link", "set", "uvx4", "up"},
        {"ip", "link", "set", "uvx5", "up"},
        {"ip", "route", "add", "default", "nexthop", "via", "10.81.0.1", "dev", "uvx4", "nexthop",
         "via", "10.82.0.1", "dev", "uvx5"},
    };
    for (const auto& command : setUp) ASSERT_TRUE(run(command)) << command[2] << " " << command[3];
    uint32_t size = 0;
    ASSERT_EQ(platformDefaults().GetAdaptersInfo(nullptr, &size), kAdaptersBufferOverflow);
    std::vector<AdapterRecord> block(size / kAdapterRecordSize);
    ASSERT_EQ(platformDefaults().GetAdaptersInfo(block.data(), &size), kAdaptersOk);
    // Keyed by name because the kernel chooses the indexes here, so the test does not depend on
    // which end of the pair is listed first.
    std::map<std::string, std::string> gateways;
    for (const AdapterRecord& record : block)
        gateways[record.AdapterName] = record.GatewayList.IpAddress;
    EXPECT_EQ(gateways["uvx4"], "10.81.0.1");
    EXPECT_EQ(gateways["uvx5"], "0.0.0.0");
    run({"ip", "link", "del", "uvx4"});
}

// An ICMP error about the echo's request ends its wait at once, stored as
// IcmpSendEcho stores one: the reporting host, the error's status, no data.
// Over a raw socket (root, while net.ipv4.ping_group_range admits no group),
// which receives the error as it receives replies, and over a datagram
// socket, which hears of it only through its error queue.
TEST_F(InNetworkNamespace, DISABLED_EchoEndsAtAnIcmpErrorAboutItsRequest) {
    ASSERT_TRUE(run({"ip", "link", "set", "lo", "up"}));
    // Ends just before the name of the ICMP error; each round appends one, so the kernel itself
    // answers the echo request with that error.
    const std::string rejectChain =
        "add table inet uvx\n"
        "add chain inet uvx input { type filter hook input priority 0; policy accept; }\n"
        "add rule inet uvx input icmp type echo-request reject with icmp type ";
    const struct {
        const char* error;
        uint32_t status;  // IP_DEST_..._UNREACHABLE
    } errors[] = {
        {"net-unreachable", 11002},
        {"host-unreachable", 11003},
        {"prot-unreachable", 11004},
        {"port-unreachable", 11005},
    };
    const char* const kRange = "/proc/sys/net/ipv4/ping_group_range";
    const uint32_t loopback = platform.inet_addr("127.0.0.1");
    // The first range has its lower bound above its upper one and so admits no group, which leaves
    // the raw socket. The second admits every group and allows the datagram socket. All errors are
    // tried over both.
    for (const char* range : {"1 0", "0 2147483647"}) {
        // The stream is a temporary that is closed at the end of this statement, so the new range
        // is in force before the library is loaded and the handle made.
        std::ofstream(kRange) << range << "\n";
        const LibraryHandle library = platform.LoadLibraryA("ICMP.DLL");
        ASSERT_TRUE(library) << range;
        const auto create = reinterpret_cast<IcmpCreateFileProc>(
            platform.GetProcAddress(library, "IcmpCreateFile"));
        const auto close = reinterpret_cast<IcmpCloseHandleProc>(
            platform.GetProcAddress(library, "IcmpCloseHandle"));
        const auto send =
            reinterpret_cast<IcmpSendEchoProc>(platform.GetProcAddress(library, "IcmpSendEcho"));
        ASSERT_TRUE(create && close && send);
        const EchoHandle handle = create();
        ASSERT_NE(handle, invalidEchoHandle()) << range;
        uint8_t request[64];
        std::memset(request, 0xAA, sizeof request);
        uint8_t reply[100];
        for (const auto& e : errors) {
            ruleset(rejectChain + e.error + "\n");
            // Filled with a pattern so that values left from the previous round cannot pass for
            // the fields of this one.
            std::memset(reply, 0x55, sizeof reply);
            // An error counts as one stored reply, so the result is 1 as for a success. Only the
            // status in the record tells them apart.
            ASSERT_EQ(send(handle, loopback, request, 64, nullptr, reply, 100, 5000), 1u)
                << range << ", " << e.error;
            EchoReply stored;
            std::memcpy(&stored, reply, sizeof stored);
            EXPECT_EQ(stored.status, e.status) << range << ", " << e.error;
            EXPECT_EQ(stored.address, loopback) << range << ", " << e.error;
            EXPECT_EQ(stored.dataSize, 0) << range << ", " << e.error;
            // A start value that no check expects shows that the ping really wrote its output. All
            // four errors end in the same result, 7, with a round trip of 255.
            uint32_t roundTrip = 4242;
            EXPECT_EQ(QVRXPing("127.0.0.1", &roundTrip), 7) << range << ", " << e.error;
            EXPECT_EQ(roundTrip, 255u) << range << ", " << e.error;
        }
        // The same handle, past the errors it heard of, gets the next reply.
        ruleset("");
        ASSERT_EQ(send(handle, loopback, request, 64, nullptr, reply, 100, 5000), 1u) << range;
        EchoReply stored;
        std::memcpy(&stored, reply, sizeof stored);
        EXPECT_EQ(stored.status, kIpSuccess) << range;
        EXPECT_EQ(stored.dataSize, 64) << range;
        EXPECT_EQ(std::memcmp(reply + sizeof stored, request, 64), 0) << range;
        EXPECT_EQ(close(handle), 1);
        platform.FreeLibrary(library);
    }
    // Leaves the range admitting no group, since the last round of the loop had opened it to all.
    std::ofstream(kRange) << "1 0\n";
    EXPECT_EQ(log(), "");
}

// Answers the echo requests to loopback in the kernel's place (told to
// ignore them meanwhile) from a raw socket of its own: each request once,
// `delay` after it came, with one reply of each kind asked for.
class EchoResponder {
public:
    // `right` repeats the request's identifier and sequence number. Each of the other two changes
    // one of them and keeps the other, so a receiver that compares only one field would take a
    // wrong reply for its own.
    enum class Reply { right, otherIdentifier, otherSequence };

    // The kernel is silenced before the socket is opened, so a request sent once the constructor
    // is done gets no answer but this one's. The thread starts only if the socket could be opened,
    // and a test must check ready() before it relies on replies.
    EchoResponder(std::vector<Reply> replies, std::chrono::milliseconds delay)
        : replies_(std::move(replies)), delay_(delay) {
        std::ofstream(kIgnoreEchoes) << "1\n";
        fd_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ >= 0) thread_ = std::thread([this] { answer(); });
    }
    // The thread has to end before the descriptor is closed, because it polls and reads it. The
    // kernel's own echo replies are switched on again last.
    ~EchoResponder() {
        finish();
        if (fd_ >= 0) close(fd_);
        std::ofstream(kIgnoreEchoes) << "0\n";
    }
    // The object owns a descriptor and a thread that holds a pointer to it, so a copy would close
    // the one twice and leave the other pointing at the wrong object.
    EchoResponder(const EchoResponder&) = delete;
    EchoResponder& operator=(const EchoResponder&) = delete;

    bool ready() const { return fd_ >= 0; }
    // Answers what has come so far, then stops: the replies it sent. The
    // echo call may return before the thread has counted the reply it
    // received, so the count is only read once the thread has ended.
    int finish() {
        stop_ = true;
        // After the first join the thread is no longer joinable, so the destructor may call
        // finish() again after a test has done so.
        if (thread_.joinable()) thread_.join();
        return sent_;
    }

private:
    static constexpr const char* kIgnoreEchoes = "/proc/sys/net/ipv4/icmp_echo_ignore_all";

    // The Internet checksum: 16-bit words, high byte first, are added up, with a zero byte filling
    // up an odd end. The carries above 16 bits are then folded back in and the sum is inverted.
    // For FF FF 00 02 the sum is 0x10001, folded 0x0002, and the result 0xFFFD.
    static uint16_t checksum(const std::vector<uint8_t>& bytes) {
        uint32_t sum = 0;
        for (size_t i = 0; i < bytes.size(); i += 2)
            sum += static_cast<uint32_t>(bytes[i] << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0));
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        return static_cast<uint16_t>(~sum);
    }

    void answer() {
        // insert() reports whether the key is new, and a request seen before gets no second set of
        // replies.
        std::set<uint32_t> answered;  // identifier and sequence number of each request
        for (;;) {
            // Once told to stop, it still answers what already came.
            const bool stopping = stop_;
            pollfd entry{fd_, POLLIN, 0};
            // The wait of 50 ms bounds how long a quiet socket can delay finish(). Once stopping,
            // the poll does not wait at all and the loop ends as soon as nothing is left to read.
            if (poll(&entry, 1, stopping ? 0 : 50) <= 0) {
                if (stopping) return;
                continue;
            }
            uint8_t packet[2048];
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            const ssize_t got = recvfrom(fd_, packet, sizeof packet, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromSize);
            // A raw IPv4 socket delivers the IP header too, and that is at least 20 bytes long.
            if (got < 20) continue;
            // The low four bits of the first byte give the header length in 4-byte words: 0x45
            // means 5 words, so the ICMP message starts at byte 20.
            const size_t header = static_cast<size_t>(packet[0] & 0x0F) * 4;
            // Type 8 is an echo request. Replies sent over loopback arrive at this socket as well,
            // with type 0, and are passed over here; without the check the thread would answer
            // itself.
            if (static_cast<size_t>(got) < header + 8 || packet[header] != 8) continue;
            std::vector<uint8_t> request(packet + header, packet + got);
            // Bytes 4 and 5 hold the identifier, 6 and 7 the sequence number. Identifier 0x1234
            // with sequence 1 becomes the key 0x12340001.
            const uint32_t which = static_cast<uint32_t>(request[4] << 24 | request[5] << 16 |
                                                         request[6] << 8 | request[7]);
            if (!answered.insert(which).second) continue;
            std::this_thread::sleep_for(delay_);
            for (const Reply kind : replies_) {
                // A copy of the request already has the identifier, sequence number and data that
                // a right reply must return, so only the type, the checksum and the altered field
                // change.
                std::vector<uint8_t> reply = request;
                reply[0] = 0;  // echo reply
                // The checksum is computed over the message with its own field at zero.
                reply[2] = reply[3] = 0;
                // Flipping one bit is sure to give a different number: a low byte of 0x34 becomes
                // 0x35.
                if (kind == Reply::otherIdentifier) reply[5] ^= 0x01;
                if (kind == Reply::otherSequence) reply[7] ^= 0x01;
                // Computed after the change above, so that the wrong replies are still valid ICMP
                // messages and are turned down for their numbers, not for a bad checksum.
                const uint16_t sum = checksum(reply);
                reply[2] = static_cast<uint8_t>(sum >> 8);
                reply[3] = static_cast<uint8_t>(sum);
                if (sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                           sizeof from) == static_cast<ssize_t>(reply.size()))
                    ++sent_;
            }
        }
    }

    std::vector<Reply> replies_;
    std::chrono::milliseconds delay_;
    int fd_ = -1;
    // Atomic because the test's thread sets it while the answering thread reads it.
    std::atomic<bool> stop_{false};
    int sent_ = 0;  // by the thread, read once it has ended
    std::thread thread_;
};

// Over a raw socket, which hears all ICMP traffic: replies that carry the
// request's sequence number but another identifier, or its identifier and
// another sequence number, answer some other request. Loopback, the
// kernel ignoring echoes, never answers this one.
TEST_F(InNetworkNamespace, DISABLED_EchoPassesOverRepliesToAnotherRequest) {
    ASSERT_TRUE(run({"ip", "link", "set", "lo", "up"}));
    // With no group admitted the echo uses the raw socket, where the wrong replies reach the code
    // under test. On a datagram socket the kernel sorts replies by identifier itself.
    std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "1 0\n";
    EchoResponder responder(
        {EchoResponder::Reply::otherIdentifier, EchoResponder::Reply::otherSequence},
        std::chrono::milliseconds(0));
    ASSERT_TRUE(responder.ready());
    uint32_t roundTrip = 4242;
    // Neither reply may end the wait, so the ping fails as it does for an unanswered request.
    EXPECT_EQ(QVRXPing("127.0.0.1", &roundTrip), 7);
    EXPECT_EQ(roundTrip, 255u);
    // The failure above proves something only if both replies were really sent, one of each kind.
    EXPECT_EQ(responder.finish(), 2) << "the replies were not sent";
}

// The reply comes a known time after the request: the round trip is that
// many milliseconds, and less than the echo's 5000 ms of waiting.
TEST_F(InNetworkNamespace, DISABLED_EchoRoundTripIsInMilliseconds) {
    ASSERT_TRUE(run({"ip", "link", "set", "lo", "up"}));
    // The responder holds the reply back for 300 ms, which sets the least round trip the ping can
    // measure.
    EchoResponder responder({EchoResponder::Reply::right}, std::chrono::milliseconds(300));
    ASSERT_TRUE(responder.ready());
    uint32_t roundTrip = 4242;
    EXPECT_EQ(QVRXPing("127.0.0.1", &roundTrip), 0);
    // The two bounds settle the unit: the same delay in seconds would be 0 and fail the first, in
    // microseconds 300000 and fail the second.
    EXPECT_GE(roundTrip, 300u);
    EXPECT_LT(roundTrip, 5000u);
    EXPECT_EQ(responder.finish(), 1);
}

}  // namespace
}  // namespace uvx::test
