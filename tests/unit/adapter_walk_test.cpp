// The adapter walk through the seam: a scripted adapter list stands in for
// GetAdaptersInfo and a counting heap for the list's blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "adapter_delivery.h"
#include "log_fixture.h"
#include "probes/adapter_walk.h"
#include "target_records.h"
#include "ulmavexa.h"

namespace uvx::test {
namespace {

// One scripted adapter as plain values, which getAdaptersInfo turns into a platform record. The
// strings may be longer than the record's fields, since fill cuts them, but address is copied at
// its full length and so must fit the record's Address array.
struct FakeAdapter {
    std::string name;
    std::string description;
    // May be shorter than four bytes or even empty. The record's address is zeroed first, so
    // missing bytes count as 0.
    std::vector<uint8_t> address;
    std::string ip;
    std::string gateway;
    uint32_t dhcp;
};

// The list GetAdaptersInfo answers with, and what it was asked; at first
// the adapters A, B and C, answered in full.
class FakeAdapters {
public:
    // Puts the static script back to its starting state for each test, as statics outlive the
    // fixture object.
    FakeAdapters();
    static std::vector<FakeAdapter> adapters;
    // When set, every call answers this without touching the block.
    static bool failing;
    // Read only while failing is set, so a test that sets failing chooses this too. The
    // constructor leaves it alone.
    static uint32_t failure;
    // Holds the size as the caller passed it, noted before an overflow answer overwrites it. There
    // is one entry per call, so its length is also the number of fetches.
    static std::vector<uint32_t> sizesPassed;
    static std::vector<const void*> blocksPassed;

    // Follows the platform's two-step protocol. With three adapters and a block for one record,
    // the first call writes 3 * sizeof(AdapterRecord) into *size and answers overflow; a second
    // call with a block of that size gets the linked records.
    static uint32_t getAdaptersInfo(AdapterRecord* block, uint32_t* size) {
        sizesPassed.push_back(*size);
        blocksPassed.push_back(block);
        // Comes after the recording, so failed calls are counted too, and before any write, so
        // *size and the block stay as they were.
        if (failing) return failure;
        const uint32_t needed = static_cast<uint32_t>(adapters.size() * sizeof(AdapterRecord));
        // A null block gets the overflow answer whatever its size, which is what a caller sees
        // when its heap refuses.
        if (!block || *size < needed) {
            *size = needed;
            return kAdaptersBufferOverflow;
        }
        std::memset(block, 0x5A, *size);  // as untidy as a real block may be
        for (size_t i = 0; i < adapters.size(); ++i) {
            AdapterRecord& record = block[i];
            const FakeAdapter& adapter = adapters[i];
            // The links point into the caller's own block, so the list lives exactly as long as
            // that block. The last record's null is the walk's sole sign of the end.
            record.Next = i + 1 < adapters.size() ? &block[i + 1] : nullptr;
            fill(record.AdapterName, adapter.name);
            fill(record.Description, adapter.description);
            std::memset(record.Address, 0, sizeof record.Address);
            std::memcpy(record.Address, adapter.address.data(), adapter.address.size());
            record.AddressLength = static_cast<uint32_t>(adapter.address.size());
            fill(record.IpAddressList.IpAddress, adapter.ip);
            fill(record.GatewayList.IpAddress, adapter.gateway);
            record.DhcpEnabled = adapter.dhcp;
        }
        return kAdaptersOk;
    }

    // Terminated when it fits, as the platform writes it; a text of the
    // field's full size is left without terminator.
    template <size_t Size>
    static void fill(char (&field)[Size], const std::string& text) {
        // The terminator comes from this clearing: in a 16-byte field a text of 15 characters
        // keeps one zero behind it, one of 16 keeps none.
        std::memset(field, 0, Size);
        std::memcpy(field, text.data(), std::min(text.size(), Size));
    }

private:
    Replace<decltype(Platform::GetAdaptersInfo)> fetch_;
};
std::vector<FakeAdapter> FakeAdapters::adapters;
bool FakeAdapters::failing = false;
uint32_t FakeAdapters::failure = 0;
std::vector<uint32_t> FakeAdapters::sizesPassed;
std::vector<const void*> FakeAdapters::blocksPassed;

// The heap behind the list: every block handed out and not yet freed.
class CountingHeap {
public:
    // Drops the records of an earlier test without freeing anything. The replacements are members
    // of the fixture, so they are still in place when TearDown unloads the library.
    CountingHeap() : malloc_(platform.malloc, allocate), free_(platform.free, release) {
        live.clear();
        sizesAsked.clear();
        refusing = false;
    }
    static std::set<void*> live;
    // Includes the requests that were refused, as the size is noted before refusing is looked at.
    static std::vector<uint32_t> sizesAsked;
    static bool refusing;

    static void* allocate(uint32_t size) {
        sizesAsked.push_back(size);
        if (refusing) return nullptr;
        void* block = std::malloc(size);
        live.insert(block);
        return block;
    }
    static void release(void* block) {
        // Erasing gives 1 for a block that is still out. A second release gives 0, and so does a
        // null pointer that was never handed out, so freeing an absent list is caught as well.
        EXPECT_EQ(live.erase(block), 1u) << "a block freed twice or never handed out";
        std::free(block);
    }

private:
    Replace<decltype(Platform::malloc)> malloc_;
    Replace<decltype(Platform::free)> free_;
};
std::set<void*> CountingHeap::live;
std::vector<uint32_t> CountingHeap::sizesAsked;
bool CountingHeap::refusing = false;

const FakeAdapter kA{"{A-NAME}", "Adapter A",  {0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
                     "10.0.0.1", "10.0.0.254", 1};
// The bytes 0x99 after the fourth would change the number if they were read; without them 10 00 00
// 00 is 16.
const FakeAdapter kB{"{B-NAME}", "Adapter B",  {0x10, 0x00, 0x00, 0x00, 0x99, 0x99},
                     "10.0.1.1", "10.0.1.254", 0};
// Four 0xFF bytes show that the number is signed. The dhcp value 7 shows that the field is passed
// on as it is and not reduced to 0 or 1.
const FakeAdapter kC{"{C-NAME}", "Adapter C", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00},
                     "10.0.2.1", "0.0.0.0",   7};

// What a call that delivers nothing must compare equal to: status -1 and marker values in the
// outputs, so a stray write shows up as well as a wrong status.
const Delivery kNothing{-1, "untouched", "untouched", "untouched", -99};

// Defined here because it copies the three adapters above, which have to be declared first.
FakeAdapters::FakeAdapters() : fetch_(platform.GetAdaptersInfo, getAdaptersInfo) {
    adapters = {kA, kB, kC};
    failing = false;
    sizesPassed.clear();
    blocksPassed.clear();
}

// A restart and a step fill the same outputs from different fields: here the address is the IP
// text and the label the description.
Delivery restartOf(const FakeAdapter& a) {
    return {0, a.ip, a.gateway, a.description, static_cast<int32_t>(a.dhcp)};
}
// After a step the address output carries the number made from the address bytes, and the label is
// the adapter's name.
Delivery stepOf(const FakeAdapter& a, const std::string& number) {
    return {0, number, a.gateway, a.name, static_cast<int32_t>(a.dhcp)};
}
// The numbers of the first four address bytes, little-endian.
const char kNumberA[] = "67305985";  // 0x04030201
const char kNumberB[] = "16";
const char kNumberC[] = "-1";

class AdapterWalk : public LogTest {
protected:
    // The library's unload frees the list with the heap it came from.
    void TearDown() override {
        // Has to run before the check below, and while heap_ is still installed, so that the
        // library's last block comes back through release and leaves the set.
        resetLibrary();
        EXPECT_TRUE(CountingHeap::live.empty()) << "the unload left a block behind";
        LogTest::TearDown();
    }
    size_t fetchCalls() const { return FakeAdapters::sizesPassed.size(); }

    FakeAdapters adapters_;
    CountingHeap heap_;
};

// The restart costs two fetches, one to learn the size and one to fill the block; steps walk the
// list already held. The step past C frees it and arms a restart, so the 200 that follows is not
// counted as a distance.
TEST_F(AdapterWalk, RestartThenStepsThenPastTheEndStartsOver) {
    EXPECT_EQ(call(0), restartOf(kA));
    EXPECT_EQ(call(1), stepOf(kB, kNumberB));
    EXPECT_EQ(call(1), stepOf(kC, kNumberC));
    EXPECT_EQ(fetchCalls(), 2u);
    EXPECT_EQ(CountingHeap::live.size(), 1u);

    EXPECT_EQ(call(1), kNothing);
    EXPECT_TRUE(CountingHeap::live.empty()) << "running past the end releases the list";
    // Armed again: any step starts over with a fresh fetch.
    EXPECT_EQ(call(200), restartOf(kA));
    EXPECT_EQ(fetchCalls(), 4u);
    EXPECT_EQ(call(2), stepOf(kC, kNumberC));
    EXPECT_EQ(log(), "") << "nothing here writes to the log";
}

// A process that is ending takes its heap along: its unload only forgets
// the list, and a walk after it starts over.
TEST_F(AdapterWalk, ProcessEndingForgetsTheListWithoutFreeingIt) {
    ASSERT_EQ(call(0), restartOf(kA));
    ASSERT_EQ(CountingHeap::live.size(), 1u);
    // Kept by hand because the library forgets the block, and after the next restart the set holds
    // two.
    void* const held = *CountingHeap::live.begin();
    unloadLibrary(true);
    EXPECT_EQ(CountingHeap::live.count(held), 1u) << "freed while the process ends";
    EXPECT_EQ(call(1), restartOf(kA));
    // Does the freeing the library left out; otherwise the check in TearDown would find this
    // block.
    CountingHeap::release(held);
}

// A step is added to the cursor's place, not to the list's start: 0, 1, 2 goes from A to B and
// then past C, while 0, 2 lands on C.
TEST_F(AdapterWalk, StepsCountFromTheAdapterLastDelivered) {
    struct Case {
        std::vector<int32_t> steps;
        std::vector<Delivery> expected;
    };
    const Case cases[] = {
        {{0, 1, 1, 1, 0},
         {restartOf(kA), stepOf(kB, kNumberB), stepOf(kC, kNumberC), kNothing, restartOf(kA)}},
        {{0, 2}, {restartOf(kA), stepOf(kC, kNumberC)}},
        {{0, 1, 2}, {restartOf(kA), stepOf(kB, kNumberB), kNothing}},
        {{0, 3}, {restartOf(kA), kNothing}},
        {{0, 255}, {restartOf(kA), kNothing}},
        // The largest step is taken, runs past the end and arms the restart.
        {{0, 255, 1}, {restartOf(kA), kNothing, restartOf(kA)}},
        {{0, 1, 255, 1}, {restartOf(kA), stepOf(kB, kNumberB), kNothing, restartOf(kA)}},
        {{0, 0, 1}, {restartOf(kA), restartOf(kA), stepOf(kB, kNumberB)}},
        {{0, 2, 1, 5}, {restartOf(kA), stepOf(kC, kNumberC), kNothing, restartOf(kA)}},
    };
    for (const Case& c : cases) {
        // Drops the list and cursor of the case before, so each sequence starts like the first
        // call of a process.
        adapterWalkUnload();
        std::string sequence;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            sequence += std::to_string(c.steps[i]) + " ";
            EXPECT_EQ(call(c.steps[i]), c.expected[i]) << "steps " << sequence;
        }
    }
}

// Counted as a distance, 7 would run past the three adapters and deliver nothing. Getting A shows
// that the restart is armed from the start.
TEST_F(AdapterWalk, FirstCallOfTheProcessIsARestartWhateverItsStep) {
    EXPECT_EQ(call(7), restartOf(kA));
    EXPECT_EQ(FakeAdapters::sizesPassed.size(), 2u);
    EXPECT_EQ(call(1), stepOf(kB, kNumberB));
}

// Both ends are tested just outside the range. A refused step neither fetches nor moves the
// cursor, so after A and two refusals a step of 1 still gives B.
TEST_F(AdapterWalk, StepOutsideZeroTo255ChangesNothing) {
    EXPECT_EQ(call(-1), kNothing);
    EXPECT_EQ(call(256), kNothing);
    EXPECT_EQ(call(INT32_MIN), kNothing);
    EXPECT_EQ(fetchCalls(), 0u) << "a refused step fetches nothing";

    EXPECT_EQ(call(0), restartOf(kA));
    EXPECT_EQ(call(-1), kNothing);
    EXPECT_EQ(call(256), kNothing);
    EXPECT_EQ(call(1), stepOf(kB, kNumberB)) << "the cursor stays where it was";
    EXPECT_EQ(fetchCalls(), 2u);
}

TEST_F(AdapterWalk, NullOutputIsRefusedAndStepZeroStillArmsTheRestart) {
    char address[16] = {}, gateway[16] = {}, label[260] = {};
    int32_t dhcp = 0;
    int reserved = 0;
    // Each of the five pointers null in turn, the others valid.
    for (int nullOne = 0; nullOne < 5; ++nullOne) {
        adapterWalkUnload();
        auto callWithNull = [&](int32_t step) {
            return QVRXGetAdapterInfo(
                step, nullOne == 0 ? nullptr : address, nullOne == 1 ? nullptr : gateway,
                nullOne == 2 ? nullptr : &reserved, nullOne == 3 ? nullptr : label,
                nullOne == 4 ? nullptr : &dhcp);
        };
        ASSERT_EQ(call(0), restartOf(kA));
        ASSERT_EQ(call(1), stepOf(kB, kNumberB));
        // The counters run on through all five rounds, so the refused calls are measured against
        // this count and not against a fixed number.
        const size_t fetched = fetchCalls();

        EXPECT_EQ(callWithNull(1), -1) << "null pointer " << nullOne;
        // The cursor stood on B. Had the refused step moved it to C, this one would run past the
        // end.
        EXPECT_EQ(call(1), stepOf(kC, kNumberC)) << "a refused step moves nothing, " << nullOne;

        EXPECT_EQ(callWithNull(0), -1) << "null pointer " << nullOne;
        EXPECT_EQ(fetchCalls(), fetched) << "a refused call fetches nothing";
        // The cursor now stands on C, so without the armed restart a step of 1 would deliver
        // nothing. A step 0 is thus noted even when the call itself is refused.
        EXPECT_EQ(call(1), restartOf(kA)) << "step 0 armed the restart, " << nullOne;
    }
}

// A failed fetch uses up the restart, unlike running past the end, which arms it. Steps then
// deliver nothing until a step 0 asks for a new fetch.
TEST_F(AdapterWalk, FailedFetchLogsAndReturnsMinusOneUntilTheNextRestart) {
    FakeAdapters::failing = true;
    FakeAdapters::failure = kAdaptersNoData;
    EXPECT_EQ(call(0), kNothing);
    EXPECT_EQ(fetchCalls(), 2u) << "the second call is made after any first answer";
    EXPECT_EQ(CountingHeap::live.size(), 1u) << "the failed fetch's block is kept";

    // Spent: stepping calls find no cursor and fetch nothing.
    EXPECT_EQ(call(1), kNothing);
    EXPECT_EQ(call(255), kNothing);
    EXPECT_EQ(fetchCalls(), 2u);

    // Two calls failed but one entry is expected: the second answer decides, and a first answer of
    // 111 is an ordinary part of the fetch.
    const std::string entry = std::string("\r\nUlmavex 1.2.0 Wed Jun 11 09:05:07 2008\r\n\r\n") +
                              "\r\nCall to GetAdaptersInfo failed.\r\n";
    EXPECT_EQ(log(), logHeader("Wed Jun 11 09:05:07 2008") + entry);

    FakeAdapters::failing = false;
    EXPECT_EQ(call(0), restartOf(kA));
    EXPECT_EQ(CountingHeap::live.size(), 1u) << "the restart released the failed fetch's block";
    EXPECT_EQ(call(1), stepOf(kB, kNumberB));
    EXPECT_EQ(log(), logHeader("Wed Jun 11 09:05:07 2008") + entry) << "one entry only";
}

TEST_F(AdapterWalk, NoBlockAtAllDeliversNothing) {
    // The heap refuses: the platform is asked with no block and says 111.
    CountingHeap::refusing = true;
    EXPECT_EQ(call(0), kNothing);
    // Both the one-record block and the resized one were refused, so each fetch passed null.
    ASSERT_EQ(FakeAdapters::blocksPassed.size(), 2u);
    EXPECT_EQ(FakeAdapters::blocksPassed[0], nullptr);
    EXPECT_EQ(FakeAdapters::blocksPassed[1], nullptr);
    EXPECT_NE(log().find("\r\nCall to GetAdaptersInfo failed.\r\n"), std::string::npos);
    EXPECT_EQ(call(1), kNothing);

    // A platform that reports success into no block: still nothing to deliver.
    const std::string logBefore = log();
    // The heap still refuses here, so the block is null while the answer is success. The walk must
    // look at the block as well as the status before it reads a record.
    FakeAdapters::failing = true;
    FakeAdapters::failure = kAdaptersOk;
    EXPECT_EQ(call(0), kNothing);
    EXPECT_EQ(call(1), kNothing);
    EXPECT_EQ(log(), logBefore) << "the platform reported no failure";
}

// 640 bytes on 32-bit Windows and Linux, 704 on x64: one record of the target.
TEST_F(AdapterWalk, FirstBlockHoldsOneRecordAndA111AnswerResizes) {
    constexpr uint32_t one = kExpectedAdapterRecordSize;
    FakeAdapters::adapters = {kA, kB, kC, kA, kB};
    EXPECT_EQ(call(0), restartOf(kA));
    // The first request is made before the number of adapters is known. The 111 answer then asks
    // for five records, and the one-record block is replaced.
    EXPECT_EQ(CountingHeap::sizesAsked, (std::vector<uint32_t>{one, 5 * one}));
    EXPECT_EQ(FakeAdapters::sizesPassed, (std::vector<uint32_t>{one, 5 * one}));
    EXPECT_EQ(CountingHeap::live.size(), 1u) << "the first block was released";
    EXPECT_EQ(call(4), stepOf(kB, kNumberB));
    // Also releases the five-record list, so the part below starts with no block held.
    EXPECT_EQ(call(1), kNothing);

    // A list that fits: the same block is passed twice.
    FakeAdapters::adapters = {kC};
    CountingHeap::sizesAsked.clear();
    FakeAdapters::sizesPassed.clear();
    FakeAdapters::blocksPassed.clear();
    EXPECT_EQ(call(0), restartOf(kC));
    // One adapter fits the first block, so there is no second allocation, though the platform is
    // still called twice.
    EXPECT_EQ(CountingHeap::sizesAsked, (std::vector<uint32_t>{one}));
    EXPECT_EQ(FakeAdapters::sizesPassed, (std::vector<uint32_t>{one, one}));
    EXPECT_EQ(FakeAdapters::blocksPassed[0], FakeAdapters::blocksPassed[1]);
}

// Four records never fit the first block, so each restart allocates twice and fetches twice: 50
// restarts give 100 of both, with all but the last block freed on the way.
TEST_F(AdapterWalk, RepeatedRestartsKeepOneBlock) {
    FakeAdapters::adapters = {kA, kB, kC, kA};  // needs a resize each time
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(call(0), restartOf(kA)) << i;
        ASSERT_EQ(CountingHeap::live.size(), 1u) << "blocks pile up after " << i + 1 << " calls";
    }
    EXPECT_EQ(fetchCalls(), 100u);
    EXPECT_EQ(CountingHeap::sizesAsked.size(), 100u);
}

TEST_F(AdapterWalk, TextsAreCutToTheirFieldAndAlwaysTerminated) {
    // The texts fill or exceed their fields, so fill leaves them without a terminator and a copy
    // that trusted one would run on into the next field. Two equal records are needed because the
    // description comes with a restart and the name with a step.
    const FakeAdapter full{std::string(300, 'n'), std::string(200, 'd'), {0, 0, 0, 0x80},
                           std::string(16, '1'),  std::string(16, '2'),  1};
    FakeAdapters::adapters = {full, full};
    // Buffers of exactly the documented sizes, followed by guard bytes.
    struct Buffers {
        char address[16];
        char addressGuard[8];
        char gateway[16];
        char gatewayGuard[8];
        char label[260];
        char labelGuard[8];
    } b;
    // The struct holds only char arrays, so each guard follows its buffer directly and a write one
    // byte too far changes a G.
    std::memset(&b, 'G', sizeof b);
    int32_t dhcp = 0;
    ASSERT_EQ(QVRXGetAdapterInfo(0, b.address, b.gateway, kUntouchable, b.label, &dhcp), 0);
    EXPECT_EQ(std::string(b.address), std::string(15, '1'));
    EXPECT_EQ(std::string(b.gateway), std::string(15, '2'));
    // 131 characters, although the label buffer has room for 259: this cut comes from the record's
    // description field, while the name below is cut at 259.
    EXPECT_EQ(std::string(b.label), std::string(131, 'd'));
    ASSERT_EQ(QVRXGetAdapterInfo(1, b.address, b.gateway, kUntouchable, b.label, &dhcp), 0);
    EXPECT_EQ(std::string(b.address), "-2147483648");
    EXPECT_EQ(std::string(b.label), std::string(259, 'n'));
    EXPECT_EQ(std::string(b.addressGuard, 8), std::string(8, 'G'));
    EXPECT_EQ(std::string(b.gatewayGuard, 8), std::string(8, 'G'));
    EXPECT_EQ(std::string(b.labelGuard, 8), std::string(8, 'G'));
}

TEST_F(AdapterWalk, AddressTextIsTheFirstFourAddressBytesAsALittleEndianNumber) {
    const struct {
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB}, "67305985"},
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "1009457664"},
        {{0xFF, 0xFF, 0xFF, 0x7F}, "2147483647"},
        {{0x00, 0x00, 0x00, 0x80}, "-2147483648"},
        {{0xFE, 0xFF, 0xFF, 0xFF}, "-2"},
        {{}, "0"},
    };
    for (const auto& c : cases) {
        // The tested bytes sit in the second adapter because a restart delivers the IP text; the
        // number appears after a step. For 00 1A 2B 3C it is 0x3C2B1A00, or 1009457664.
        FakeAdapter second = kB;
        second.address = c.bytes;
        FakeAdapters::adapters = {kA, second};
        adapterWalkUnload();
        ASSERT_EQ(call(0), restartOf(kA));
        EXPECT_EQ(call(1), stepOf(second, c.text));
    }
}

}  // namespace
}  // namespace uvx::test
