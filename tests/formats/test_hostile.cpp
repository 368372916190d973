// Hostile headers for the three readers: each is refused with a message that first says what
// the file is not, and no reader allocates more than the file's size could justify.
#include "tests/support/filehelpers.h"

#include "engine/netfile.h"
#include "ocr/letterfile.h"
#include "patterns/patternfile.h"
#include "platform/errors.h"
#include "platform/memory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>

using namespace fmt_test;

namespace {
// Holds the largest single request since the last reset, not a running total, so many small
// allocations leave it low. It is atomic because the replaced operator new serves the whole
// program, whichever thread calls it.
std::atomic<std::size_t> largestRequest{0};
}

// Every allocation of this program goes through here, so a test can see the largest one.
void* operator new(std::size_t n) {
    // A failed exchange loads the current value into `seen`, and the loop tests again: with 100
    // stored and n = 500 it retries until 500 is stored or another thread has stored at least that
    // much. A smaller request leaves the maximum alone.
    for (std::size_t seen = largestRequest; n > seen && !largestRequest.compare_exchange_weak(seen, n);) {
    }
    // malloc(0) may return null, which would look like exhausted memory here, so a request for 0
    // bytes asks for 1.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Forwarding keeps array allocations in the same measurement as single objects.
void* operator new[](std::size_t n) { return operator new(n); }
// Memory from the operators above comes from malloc, so this form and the three below must all
// hand it to free. The sized forms ignore the size, which free does not need.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// One more than the largest 32-bit signed integer, 2147483647, and exactly representable as a
// double.
constexpr double k2to31 = 2147483648.0;

// One damaged file and the refusal expected for it. `opening` has to follow the file's name at
// once, while `says` may stand anywhere in the message.
struct Case {
    const char* name;
    QByteArray bytes;
    const char* opening; // what the message says after the file's name
    const char* says;    // and somewhere in its reason
};

// The reader's buffer and a little bookkeeping; anything larger must be paid for by records.
std::size_t justified(const QByteArray& file) { return (64u << 10) + 2 * static_cast<std::size_t>(file.size()); }

// Writes each case to a directory of its own, reads it with `read` and expects a qm::Error with
// the right text. An exception of another type is not caught here and ends the whole test, while a
// file that loads only records a failure and the remaining cases still run.
void expectRefused(const std::vector<Case>& cases, const std::function<void(const QString&)>& read) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString p = dir.filePath("hostile");
        writeBytes(p, c.bytes);
        // Reset after the file is written, so that only what happens from the read onwards counts.
        largestRequest = 0;
        try {
            read(p);
            ADD_FAILURE() << "read";
        } catch (const qm::Error& e) {
            const std::string what = e.what();
            // With a start position of 0, rfind can match only at the beginning, so a result of 0
            // means that the message starts with this text.
            EXPECT_EQ(what.rfind("File \"" + p.toStdString() + c.opening, 0), 0u) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
        }
        // For a 32-byte file the limit is 65536 + 64 = 65600 bytes. The strings built for the
        // message and its checks fall under the same limit, since they are allocated after the
        // reset.
        EXPECT_LE(largestRequest.load(), justified(c.bytes));
    }
}

// Returns the bytes without the last `cut` of them: 8 removes one whole record, and a smaller
// number leaves a broken record at the end.
QByteArray with(QByteArray b, qsizetype cut) { return b.left(b.size() - cut); }

// While alive, the memory check sees only `bytes` free beside the window's reserve.
struct Budget {
    // The budget is a setting of the whole process, so the destructor sets it back to 0 even when
    // the test leaves early through an exception.
    explicit Budget(std::uint64_t bytes) { qm::setMemoryBudgetForTests(kWindowReserve + bytes); }
    ~Budget() { qm::setMemoryBudgetForTests(0); }
};

// These begin with the quote that closes the file's name, because expectRefused puts them directly
// after the path.
const char* const notNet = "\" is not a Quillmark network file: ";
const char* const notPattern = "\" is not a Quillmark pattern file: ";
const char* const notLetter = "\" is not a Quillmark letter file: ";
const char* const damaged = "\" is damaged: ";
const char* const noRoom = "\" cannot be opened: ";
} // namespace

TEST(HostileHeaders, NetFile) {
    // A fixed budget makes the memory refusals below independent of the machine that runs the
    // test.
    const Budget budget(256u << 20);
    // Mode 0, three layers with counts 3, 3 and 2 (bias included), then 3 * 2 + 3 * 1 = 9 weights:
    // 14 records, 112 bytes.
    const QByteArray good = records({0, 3, 3, 3, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Mode, layer count and ten neuron counts. The first two layers alone need 10254 * 10253
    // weights, about 841 MB for one table of doubles, so the file must be refused although it has
    // only 96 bytes.
    std::vector<double> tenLayers{0, 10, 10254, 10254};
    tenLayers.resize(12, 1.0);
    // Halves round to even, so a layer count of 1.5 becomes 2 and 10.5 becomes 10. A layer's size
    // is its stored count less one, rounded afterwards: 0.5 gives -0.5 and then -0, which is
    // allowed, while -0.5 gives -1.5 and then -2, which is refused.
    expectRefused(
        {
            {"empty", {}, notNet, "too short"},
            {"mode only", records({0}), notNet, "too short"},
            {"layer count NaN", records({0, kNaN, 3, 3}), notNet, "layer count is not a whole number"},
            {"layer count infinite", records({0, kInf, 3, 3}), notNet, "layer count is not a whole number"},
            {"layer count -infinite", records({0, -kInf, 3, 3}), notNet, "layer count is not a whole number"},
            {"layer count 2^31", records({0, k2to31, 3, 3}), notNet, "layer count is not a whole number"},
            {"layer count 1e300", records({0, 1e300, 3, 3}), notNet, "layer count is not a whole number"},
            {"layer count -1", records({0, -1, 3, 3}), notNet, "is -1; a network has 2 to 10"},
            {"layer count 0", records({0, 0, 3, 3}), notNet, "is 0; a network has 2 to 10"},
            {"layer count 1.5 rounds to 2", records({0, 1.5, 3, 3}), damaged, "weights"},
            {"layer count 0.5 rounds to 0", records({0, 0.5, 3, 3}), notNet, "is 0;"},
            {"layer count 10.5 rounds to 10", records({0, 10.5, 3, 3}), damaged, "10 layer sizes"},
            {"layer count 11, one past the cap", records({0, 11, 3, 3}), notNet, "is 11;"},
            {"neuron count NaN", records({0, 2, kNaN, 3}), notNet, "neuron count of layer 0"},
            {"neuron count infinite", records({0, 2, 3, kInf}), notNet, "neuron count of layer 1"},
            {"neuron count 1e300", records({0, 2, 1e300, 3}), notNet, "neuron count of layer 0"},
            {"neuron count 2^31 + 1", records({0, 2, k2to31 + 1, 3}), notNet, "neuron count of layer 0"},
            {"neuron count -1", records({0, 2, -1, 3}), notNet, "negative size (-2)"},
            {"neuron count 0.5 rounds to size -0, then too few weights", records({0, 2, 0.5, 3}), damaged, "weights"},
            {"neuron count -0.5 rounds to size -2", records({0, 2, -0.5, 3}), notNet, "negative size (-2)"},
            {"neuron count 2^31: size 2^31 - 1", records({0, 2, k2to31, 1}), noRoom, "memory is free"},
            {"sizes whose tables overflow 64 bits", records({0, 10, 2e9, 2e9, 2e9, 2e9, 2e9, 2e9, 2e9, 2e9, 2e9, 2e9}),
             noRoom, "neurons needs"},
            {"32 bytes, huge tables", records({0, 2, 22929, 22929}), noRoom, "22928 neurons needs"},
            {"ten layers, huge tables", records(tenLayers), noRoom, "10253 neurons needs"},
            {"sizes cut", records({0, 3, 3, 3}), damaged, "3 layer sizes"},
            {"one record short", with(good, 8), damaged, "9 weights"},
            {"length not a multiple of 8", with(good, 1), damaged, "9 weights"},
            {"NaN weight", records({0, 2, 2, 2, 1, kNaN, 1}), damaged, "weight 1 is not a finite number"},
            {"infinite weight", records({0, 2, 2, 2, -kInf, 1}), damaged, "weight 0 is not a finite number"},
        },
        [](const QString& p) { readNetFile(p); });
}

TEST(HostileHeaders, PatternFile) {
    // Two pairs of two inputs and one target: three header records and six values. Cutting 8 bytes
    // leaves five values, one too few for the second pair.
    const QByteArray good = records({2, 2, 1, 1, 0, 1, 0, 1, 1});
    expectRefused(
        {
            {"empty", {}, notPattern, "too short"},
            {"two records", records({1, 2}), notPattern, "too short"},
            {"count NaN", records({kNaN, 2, 1}), notPattern, "number of pairs"},
            {"count infinite", records({kInf, 2, 1}), notPattern, "number of pairs"},
            {"count 2^31", records({k2to31, 2, 1}), notPattern, "number of pairs"},
            {"count 1e300", records({1e300, 2, 1}), notPattern, "number of pairs"},
            {"inputs -infinite", records({1, -kInf, 1}), notPattern, "number of inputs"},
            {"targets 2^31", records({1, 2, k2to31}), notPattern, "number of targets"},
            {"count 1000, the cap, without its pairs", records({1000, 2, 1, 0, 0, 0}), damaged, "1000 pattern pairs"},
            {"count 1000.5 rounds to 1000", records({1000.5, 2, 1}), damaged, "1000 pattern pairs"},
            {"count 2.5 rounds to 2", records({2.5, 2, 1, 0, 0, 0}), damaged, "2 pattern pairs"},
            {"one record short", with(good, 8), damaged, "2 pattern pairs"},
            {"length not a multiple of 8", with(good, 3), damaged, "2 pattern pairs"},
        },
        [](const QString& p) { readPatternFile(p, 2, 1); });

    // Counts no set can hold are a shape mismatch, not an error: nothing past the header is read.
    for (double count : {0.0, -1.0, 0.5, 1001.0, 1001.5, 1e9}) {
        // The count is rounded before it is judged, so 0.5 becomes 0 and 1001.5 becomes 1002, both
        // outside 1 to 1000. The result has no set and nothing is thrown, unlike 2^31 above, which
        // does not fit the integer type.
        QTemporaryDir dir;
        const QString p = dir.filePath("m.pat");
        writeBytes(p, records({count, 2, 1}));
        largestRequest = 0;
        EXPECT_FALSE(readPatternFile(p, 2, 1).set) << count;
        EXPECT_LE(largestRequest.load(), justified(records({count, 2, 1}))) << count;
    }
}

TEST(HostileHeaders, LetterFile) {
    // A complete file with one blank letter: record 0 is the count, record 1 the character code,
    // and the pixels start at record 2.
    std::vector<double> one(1 + CLetterSet::RecordsPerLetter, 0.0);
    one[0] = 1;
    one[1] = 65;
    const QByteArray good = records(one);
    // Changes one record in a copy and leaves `one` as it was, so each case differs from a good
    // file in a single value.
    auto at = [&](std::size_t i, double v) {
        std::vector<double> r = one;
        r[i] = v;
        return records(r);
    };
    expectRefused(
        {
            {"empty", {}, notLetter, "empty"},
            {"count NaN", at(0, kNaN), notLetter, "number of letters"},
            {"count infinite", at(0, kInf), notLetter, "number of letters"},
            {"count 2^31", at(0, k2to31), notLetter, "number of letters"},
            {"count 1e300", at(0, 1e300), notLetter, "number of letters"},
            {"count -1", at(0, -1), notLetter, "holds -1 letters"},
            {"count 0", at(0, 0), notLetter, "holds 0 letters"},
            {"count 0.5 rounds to 0", at(0, 0.5), notLetter, "holds 0 letters"},
            {"count 100, the cap, with one letter", at(0, 100), damaged, "100 letters"},
            {"count 100.5 rounds to 100", at(0, 100.5), damaged, "100 letters"},
            {"count 101, one past the cap", at(0, 101), notLetter, "holds 101 letters"},
            {"count 1.5 rounds to 2", at(0, 1.5), damaged, "2 letters"},
            {"one record short", with(good, 8), damaged, "1 letters"},
            {"length not a multiple of 8", with(good, 5), damaged, "1 letters"},
            {"character NaN", at(1, kNaN), damaged, "character of letter 0"},
            {"pixel infinite", at(2, kInf), damaged, "pixel of letter 0"},
            {"pixels too large to average", records([&] {
                 // Each pixel is finite and passes the check on single values, but two of them
                 // already add up to more than the largest double, about 1.8e308. The refusal must
                 // therefore come from averaging a window.
                 std::vector<double> r = one;
                 std::fill(r.begin() + 2, r.end(), 1.7e308);
                 return r;
             }()),
             damaged, "too large to be averaged"},
        },
        [](const QString& p) { readLetterFile(p); });
}
