/*
 * Runs one of three file readers on a file and checks the outcome against the file's raw bytes. A
 * reader may refuse with a qm::Error that carries a message; otherwise what it loaded must agree
 * with the file, and must survive being saved to a scratch file and read back. readLikeWindow
 * picks the reader, refusal() turns its error into text, and the check functions compare the
 * result with records that Bytes decodes on its own. A broken expectation leaves as a Violation.
 */
#include "readers.h"

#include "engine/netfile.h"
#include "ocr/letterfile.h"
#include "patterns/patternfile.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/numeric.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace qm::fuzz {

namespace {

// The file's bytes as the reader saw them, with its records decoded where asked for.
class Bytes {
public:
    // Holds the whole file in memory, so later writes to the path do not change what is compared.
    explicit Bytes(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) throw Violation("cannot read back " + path.toStdString());
        b_ = f.readAll();
    }
    // Bytes after the last full record do not count: 20 bytes are 2 records.
    std::int64_t records() const { return b_.size() / 8; }
    // Builds the value from its highest byte down, so files are read as little-endian on every
    // host. Nothing checks r here; it has to be below records(). The cast to unsigned char keeps a
    // byte of 0x80 or more from being sign-extended over the bytes already gathered.
    double record(std::int64_t r) const {
        std::uint64_t u = 0;
        for (int i = 7; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(b_[static_cast<qsizetype>(8 * r + i)]);
        return std::bit_cast<double>(u);
    }
    // Records [from, from + count) hold the same bytes in both files.
    bool sameRecords(const Bytes& other, std::int64_t from, std::int64_t otherFrom, std::int64_t count) const {
        // The lengths are tested first, as memcmp would otherwise read past the end. Comparing
        // bytes rather than doubles lets a NaN match itself and tells -0.0 from 0.0.
        return records() >= from + count && other.records() >= otherFrom + count &&
               std::memcmp(b_.constData() + 8 * from, other.b_.constData() + 8 * otherFrom,
                           static_cast<std::size_t>(8 * count)) == 0;
    }

private:
    QByteArray b_;
};

void require(bool ok, const std::string& what) {
    if (!ok) throw Violation(what);
}

// Our own errors end a read; one without a message would show the user an empty box.
template <class Read> std::optional<std::string> refusal(Read&& read) {
    // Only qm::Error counts as a refusal; an exception of an unrelated type goes on to the caller.
    // The require() in the handler gets out too, since a handler's throw is not caught by its own
    // try.
    try {
        read();
        return std::nullopt;
    } catch (const qm::Error& e) {
        require(std::strlen(e.what()) > 0, "an error without a message");
        return std::string(e.what());
    }
}

// Saving and reading back what was loaded is the user's next step; it must not fail.
template <class Step> void mustSucceed(const char* what, Step&& step) {
    try {
        step();
    } catch (const qm::Error& e) {
        throw Violation(std::string(what) + " failed: " + e.what());
    }
}

// A value that nearest() rejects becomes an empty optional, which equals no number, so the
// comparisons in the checks fail with their own message instead of ending in a RangeError.
std::optional<std::int32_t> wholeOrNone(double v) {
    try {
        return qm::nearest(v);
    } catch (const qm::RangeError&) {
        return std::nullopt;
    }
}

void checkNet(CNeuronet& net, const Bytes& in, const QString& scratch) {
    const std::int32_t L = net.LayerCount;
    // Comes first because the loops below index Layers and the file's size records by L.
    require(L >= 2 && L <= 10 && net.Layers.size() == static_cast<std::size_t>(L),
            "a net of an impossible layer count");
    require(net.Mode == (in.record(0) == 0.0 ? 'P' : 'O'), "the mode is not the file's");
    require(net.Matrix && net.Matrix->LayerCount == L, "a net without its matrix");
    std::int32_t side = 0;
    std::int64_t weights = 0;
    for (std::int32_t i = 0; i < L; ++i) {
        const std::int32_t count = net.Layers[static_cast<std::size_t>(i)].Count;
        // Count is one more than the rounded value, and the 1 comes off before rounding, so a
        // fractional size in the file is judged in that order.
        require(count >= 1 && wholeOrNone(in.record(2 + i) - 1.0) == count - 1, "a layer size that is not the file's");
        side = std::max(side, count);
        // Each neuron of a layer has a weight to all but one of the next layer's. Counts 3, 4, 2
        // give 3 * 3 + 4 * 1 = 13 weights; the last layer adds none. The product is taken in 64
        // bits.
        if (i + 1 < L)
            weights += static_cast<std::int64_t>(count) * (net.Layers[static_cast<std::size_t>(i) + 1].Count - 1);
    }
    require(net.Matrix->Size == side, "a matrix side that is not the largest size + 1");

    mustSucceed("saving the loaded net", [&] { writeNetFile(scratch, net); });
    const Bytes out(scratch);
    // An exact length, which also makes the record() calls below valid: mode, layer count, L
    // sizes, then the weights. With counts 3, 4, 2 that is 2 + 3 + 13 = 18 records.
    require(out.records() == 2 + L + weights, "the saved net has the wrong length");
    require(out.record(0) == (net.Mode == 'P' ? 0.0 : 1.0) && out.record(1) == L, "the saved header is not the net's");
    for (std::int32_t i = 0; i < L; ++i)
        require(out.record(2 + i) == net.Layers[static_cast<std::size_t>(i)].Count, "a saved size is not the net's");
    require(out.sameRecords(in, 2 + L, 2 + L, weights), "the saved weights are not the file's");
    mustSucceed("reading the saved net back", [&] { readNetFile(scratch); });

    // "Load Net" propagates and draws the new network at once, whatever weights it holds.
    qm::Canvas canvas(600, 350);
    // The result is dropped on purpose: a qm::Error is acceptable here as long as it has a
    // message.
    refusal([&] {
        net.Propagate();
        net.Draw(canvas);
    });
}

void checkPatterns(const PatternFileRead& read, std::int32_t inputs, std::int32_t targets, const Bytes& in,
                   const QString& scratch) {
    const PatternFileHeader& h = read.header;
    require(wholeOrNone(in.record(0)) == h.count && wholeOrNone(in.record(1)) == h.inputs &&
                wholeOrNone(in.record(2)) == h.targets,
            "the header read is not the file's");
    // The reader has to give a set exactly when the shape matches and the count is within 1 to
    // Capacity; a set too many fails just like a missing one. Without a set, only the header can
    // be checked.
    const bool fits = h.inputs == inputs && h.targets == targets && h.count >= 1 && h.count <= CMusterSatz::Capacity;
    require(fits == static_cast<bool>(read.set), fits ? "a matching file gave no set" : "a set of the wrong shape");
    if (!read.set) return;
    const CMusterSatz& set = *read.set;
    require(set.Count == h.count && set.InputCount == inputs && set.TargetCount == targets, "a set of the wrong shape");

    mustSucceed("saving the loaded patterns", [&] { writePatternFile(scratch, set); });
    const Bytes out(scratch);
    // Each pair holds its inputs and targets: 4 pairs of 2 inputs and 1 target make 12 values,
    // after 3 header records.
    const std::int64_t values = static_cast<std::int64_t>(h.count) * (static_cast<std::int64_t>(inputs) + targets);
    require(out.records() == 3 + values && out.record(0) == h.count && out.record(1) == inputs &&
                out.record(2) == targets,
            "the saved pattern header is not the set's");
    require(out.sameRecords(in, 3, 3, values), "the saved pattern values are not the file's");
    mustSucceed("reading the saved patterns back", [&] {
        require(static_cast<bool>(readPatternFile(scratch, inputs, targets).set), "the saved patterns do not load");
    });
}

void checkLetters(const LetterFileRead& read, std::int32_t outputs, const Bytes& in, const QString& scratch) {
    require(read.letters && read.patterns, "a letter file read without both sets");
    const CLetterSet& letters = *read.letters;
    const CMusterSatz& pairs = *read.patterns;
    const std::int32_t n = letters.Count;
    require(n >= 1 && n <= CLetterSet::Capacity && wholeOrNone(in.record(0)) == n, "a letter count not the file's");
    require(pairs.Count == n && pairs.InputCount == 225 && pairs.TargetCount == outputs,
            "the pattern set does not match the letters");
    // Letter k takes 4097 records from 1 + 4097 * k: its character, then 4096 pixels. For k = 1
    // the character is record 4098 and the pixels start at 4099.
    for (std::int32_t k = 0; k < n; ++k) {
        const CLetter& letter = letters.GetLetter(k);
        const CMusterPaar& pair = pairs.GetPair(k);
        require(letter.Character == qm::nearestLowByte(in.record(1 + 4097 * k)), "a character not the file's");
        for (std::int32_t m = 0; m < 225; ++m) require(std::isfinite(pair.GetInput(m)), "a grid value not finite");
        // Character 65 sets target 0 and 90 sets target 25; a character with no target of its own
        // must leave them all 0.
        for (std::int32_t t = 0; t < outputs; ++t)
            require(pair.GetTarget(t) == (letter.Character - 65 == t ? 1.0 : 0.0), "a target not the letter's");
    }

    mustSucceed("saving the loaded letters", [&] { writeLetterFile(scratch, letters); });
    const Bytes out(scratch);
    require(out.records() == 1 + 4097 * static_cast<std::int64_t>(n) && out.record(0) == n,
            "the saved letter file has the wrong length");
    // The character is compared with the loaded letter, not with the file, whose record may hold a
    // value that was reduced to a low byte on loading. The pixels must come back bit for bit.
    for (std::int32_t k = 0; k < n; ++k)
        require(out.record(1 + 4097 * k) == letters.GetLetter(k).Character &&
                    out.sameRecords(in, 2 + 4097 * k, 2 + 4097 * k, 4096),
                "the saved pixels are not the file's");
    // The grid is not stored in the file, so equal pixels must lead to the same grid again, down
    // to the last bit.
    mustSucceed("reading the saved letters back", [&] {
        const LetterFileRead again = readLetterFile(scratch, outputs);
        for (std::int32_t k = 0; k < n; ++k)
            for (std::int32_t m = 0; m < 225; ++m)
                require(std::bit_cast<std::uint64_t>(again.patterns->GetPair(k).GetInput(m)) ==
                            std::bit_cast<std::uint64_t>(pairs.GetPair(k).GetInput(m)),
                        "the saved letters give another grid");
    });
}

} // namespace

const char* folderName(Reader reader) {
    switch (reader) {
    case Reader::Net:
        return "net";
    case Reader::Pattern:
        return "pattern";
    case Reader::Letter:
        return "letter";
    }
    // Reached only for a value that is none of the readers above.
    return "";
}

// Gives true with no text for a file that was accepted and passed its checks, false with the
// message for one refused. The scratch file is overwritten and must not be path itself, which the
// Pattern case reads again after saving.
Outcome readLikeWindow(Reader reader, const QString& path, const QString& scratch) {
    std::optional<std::string> refused;
    switch (reader) {
    case Reader::Net: {
        std::unique_ptr<CNeuronet> net;
        refused = refusal([&] { net = readNetFile(path); });
        if (!refused) checkNet(*net, Bytes(path), scratch);
        break;
    }
    case Reader::Pattern: {
        // The network's shape decides whether the pairs are read at all: try the one the file
        // announces, so the pairs are reached, and a fixed one, so a mismatch is too.
        std::int32_t inputs = 2, targets = 1;
        {
            const Bytes in(path);
            // A file too short for a header, or one announcing negative or unusable sizes, keeps
            // the shape 2 and 1, and the reader decides what to make of it.
            if (in.records() >= 3) {
                const auto i = wholeOrNone(in.record(1)), t = wholeOrNone(in.record(2));
                if (i && t && *i >= 0 && *t >= 0) inputs = *i, targets = *t;
            }
        }
        struct Shape {
            std::int32_t inputs, targets;
        };
        // A file announcing 225 inputs and 26 targets is read with that shape first, then with 2
        // and 1, where no set may come back. A refusal ends the loop and becomes the outcome; a
        // file that announces 2 and 1 itself is read once.
        for (const Shape shape : {Shape{inputs, targets}, Shape{2, 1}}) {
            PatternFileRead read;
            refused = refusal([&] { read = readPatternFile(path, shape.inputs, shape.targets); });
            if (refused) break;
            checkPatterns(read, shape.inputs, shape.targets, Bytes(path), scratch);
            if (shape.inputs == 2 && shape.targets == 1) break;
        }
        break;
    }
    case Reader::Letter: {
        LetterFileRead read;
        // The 26 outputs fit the targets checkLetters expects, one for each character from 65 to
        // 90.
        refused = refusal([&] { read = readLetterFile(path, 26); });
        if (!refused) checkLetters(read, 26, Bytes(path), scratch);
        break;
    }
    }
    return refused ? Outcome{false, *refused} : Outcome{true, {}};
}

} // namespace qm::fuzz
