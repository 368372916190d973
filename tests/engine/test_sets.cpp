// Pattern sets and letter sets as the engine uses them: capacity, in-place access, copies.
#include "ocr/letterset.h"
#include "patterns/mustersatz.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PatternSet, NewSetAndInPlaceAccess) {
    CMusterSatz set(1, 2, 1);
    EXPECT_EQ(set.Count, 1);
    EXPECT_EQ(set.InputCount, 2);
    EXPECT_EQ(set.TargetCount, 1);
    const CMusterPaar& p = set.GetPair(0);
    EXPECT_EQ(p.Inputs, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(p.Targets, (std::vector<double>{0.0}));
    set.GetPair(0).SetInput(1, 0.75);
    EXPECT_EQ(set.GetPair(0).GetInput(1), 0.75);
    // Comparing addresses shows that GetPair hands out the set's own pair, so a reference taken
    // before a write still names that pair afterwards.
    EXPECT_EQ(&set.GetPair(0), &p);
}

TEST(PatternSet, CapacityAndMissingPairs) {
    // Starting one below the capacity of 1000 lets the first AddPair take the last slot, index
    // 999, whose input reads 0.
    CMusterSatz set(999, 1, 1);
    set.AddPair();
    EXPECT_EQ(set.Count, 1000);
    EXPECT_EQ(set.GetPair(999).GetInput(0), 0.0);
    // A full set ignores AddPair without throwing and Count stays 1000, whereas asking the
    // constructor for 1001 pairs throws.
    set.AddPair();
    EXPECT_EQ(set.Count, 1000);
    EXPECT_THROW(CMusterSatz(1001, 1, 1), qm::RangeError);

    CMusterSatz few(3, 1, 1);
    CMusterPaar source(1, 1);
    // Indices from Count up to the capacity name no pair: no empty slot is handed out.
    for (std::int32_t i : {-1, 3, 4, 999, 1000}) {
        SCOPED_TRACE(i);
        EXPECT_THROW(few.GetPair(i), qm::RangeError);
        EXPECT_THROW(few.CopyPair(i, source), qm::RangeError);
    }
    // A set of no pairs can be built, but then even index 0 is out of range.
    CMusterSatz none(0, 2, 1);
    EXPECT_THROW(none.GetPair(0), qm::RangeError);
}

TEST(PatternSet, CopyPairCopiesValuesWithTheSetsCounts) {
    CMusterSatz set(2, 2, 1);
    CMusterPaar source(3, 2); // larger than the set's shape: the set's counts decide
    source.SetInput(0, 0.5);
    source.SetInput(1, 0.25);
    // This third input lies beyond the set's two, so the 9 must not turn up in the copy.
    source.SetInput(2, 9);
    source.SetTarget(0, 1);
    set.CopyPair(1, source);
    // Changing the source after the copy proves that the set holds its own values: input 0 must
    // still read 0.5.
    source.SetInput(0, -1);
    EXPECT_EQ(set.GetPair(1).Inputs, (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(set.GetPair(1).Targets, (std::vector<double>{1.0}));
    CMusterPaar small(1, 1);
    EXPECT_THROW(set.CopyPair(0, small), qm::RangeError);
}

TEST(PatternPair, CreateFromValuesShortfalls) {
    std::vector<double> three{0.1, 0.2, 0.3}, one{0.1}, t{1};
    // Surplus values are dropped, here the 0.3, while too few inputs or too few targets throw.
    CMusterPaar p = CMusterPaar::CreateFromValues(2, 1, three, t);
    EXPECT_EQ(p.Inputs, (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(p.Targets, t);
    EXPECT_THROW(CMusterPaar::CreateFromValues(2, 1, one, t), qm::RangeError);
    EXPECT_THROW(CMusterPaar::CreateFromValues(1, 2, one, t), qm::RangeError);
    for (std::int32_t i : {-1, 2}) {
        EXPECT_THROW(p.GetInput(i), qm::RangeError);
        EXPECT_THROW(p.SetInput(i, 0), qm::RangeError);
    }
}

TEST(LetterSet, CapacityAndMissingLetters) {
    CLetterSet set(99);
    set.AddLetter();
    EXPECT_EQ(set.Count, 100);
    EXPECT_EQ(set.PixelCount, 4096);
    set.AddLetter();
    EXPECT_EQ(set.Count, 100);
    EXPECT_THROW(CLetterSet(101), qm::RangeError);

    CLetterSet few(1);
    EXPECT_EQ(few.GetLetter(0).Character, 0);
    EXPECT_EQ(few.GetLetter(0).GetPixel(4095), 0.0);
    CLetter source;
    // With Count 1 only index 0 is valid; 1, 50 and 99 lie within the capacity of 100 but name no
    // letter.
    for (std::int32_t i : {-1, 1, 50, 99, 100}) {
        SCOPED_TRACE(i);
        EXPECT_THROW(few.GetLetter(i), qm::RangeError);
        EXPECT_THROW(few.CopyLetter(i, source), qm::RangeError);
    }
}

TEST(LetterSet, CopyLetterTakesPixelsAndCharacter) {
    CLetterSet set(3);
    CLetter source;
    // The index is 2 * 64 + 5 = 133, the one read back from Pixels below.
    source.SetPixel(2 * 64 + 5, 1.0);
    source.Character = 'Q';
    set.CopyLetter(2, source);
    source.SetPixel(2 * 64 + 5, 0.0);
    source.Character = 'R';
    EXPECT_EQ(set.GetLetter(2).Pixels[133], 1.0);
    EXPECT_EQ(set.GetLetter(2).Character, 'Q');
    set.GetLetter(2).SetPixel(0, 0.5); // in place
    EXPECT_EQ(set.GetLetter(2).GetPixel(0), 0.5);

    // One value more and one fewer than the 4096 pixels: the longer list is accepted, the shorter
    // one throws.
    std::vector<double> values(4097, 1.0), short_(4095, 1.0);
    EXPECT_EQ(CLetter::CreateFromValues(values).GetPixel(4095), 1.0);
    EXPECT_THROW(CLetter::CreateFromValues(short_), qm::RangeError);
}

} // namespace
