/*
 * Loads and saves pattern pairs as a flat run of records: three header numbers, then for each pair
 * its inputs followed by its targets. Reading compares the header with the shape the caller wants
 * and checks the remaining length before allocating the set. The writer must keep the same order.
 */
#include "patternfile.h"

#include "platform/errors.h"
#include "platform/numeric.h"
#include "platform/recordfile.h"

#include <string>

PatternFileRead readPatternFile(const QString& path, std::int32_t inputs, std::int32_t targets) {
    qm::RecordReader r(path, "Quillmark pattern file");
    if (r.recordCount() < 3) r.failNotOfKind("it is too short (a pattern file starts with three header records).");
    PatternFileRead out;
    out.header.count = r.readWhole("the number of pairs in its header");
    out.header.inputs = r.readWhole("the number of inputs in its header");
    out.header.targets = r.readWhole("the number of targets in its header");
    // Refers into the result, so an early return still hands the caller the header that was read,
    // with no set assigned.
    const PatternFileHeader& h = out.header;

    // A set of another shape, or a count no set can hold, is not loaded; the caller makes a
    // fresh set for the network instead.
    if (h.inputs != inputs || h.targets != targets || h.count < 1 || h.count > CMusterSatz::Capacity) return out;

    // Widened before adding and multiplying: 1000 pairs of 3,000,000 inputs need over
    // 3,000,000,000 records, more than 32 signed bits hold.
    const std::int64_t needed = static_cast<std::int64_t>(h.count) * (static_cast<std::int64_t>(h.inputs) + h.targets);
    if (r.remaining() < needed)
        r.failDamaged("it ends before all " + std::to_string(h.count) + " pattern pairs it announces were read.");

    auto set = std::make_unique<CMusterSatz>(h.count, h.inputs, h.targets);
    for (std::int32_t p = 0; p < h.count; ++p) {
        CMusterPaar& pair = set->GetPair(p);
        r.read(pair.Inputs);
        r.read(pair.Targets);
    }
    out.set = std::move(set);
    return out;
}

void writePatternFile(const QString& path, const CMusterSatz& set) {
    qm::RecordWriter w(path);
    w.write(set.Count);
    w.write(set.InputCount);
    w.write(set.TargetCount);
    for (std::int32_t p = 0; p < set.Count; ++p) {
        const CMusterPaar& pair = set.GetPair(p);
        for (std::int32_t i = 0; i < set.InputCount; ++i) w.write(pair.GetInput(i));
        for (std::int32_t j = 0; j < set.TargetCount; ++j) w.write(pair.GetTarget(j));
    }
    w.commit();
}
