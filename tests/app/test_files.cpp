// Pattern files and net files through the window: exact bytes, round trips, and loads that
// fail leaving everything as it was.
#include "tests/support/form_fixture.h"

#include "engine/netfile.h"
#include "platform/memory.h"
#include "platform/savefile.h"
#include "tests/support/filehelpers.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace {
constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_ = std::numeric_limits<double>::infinity();
} // namespace

// Drives the open and save buttons with scripted answers. Each helper queues its path before the
// click, because the dialog is answered during the click and an empty queue would mean "cancel".
class Files : public FormFixture {
protected:
    // Everything a failed command must leave alone.
    struct Everything {
        // Net and set are compared by address and not owned, so putting another object in their
        // place counts as a change even when its numbers are equal.
        CNeuronet* net;
        CMusterSatz* set;
        // Inputs and targets pair by pair, then the weights of the network.
        std::vector<double> values;
        std::map<std::string, std::pair<bool, bool>> states;
        QString patNr, range;
        int stripWidth;
        // Compares member by member. The doubles go by ==, so a NaN among the values would make a
        // state differ from itself, and -0.0 equals 0.0; the round trip tests compare bits
        // instead.
        bool operator==(const Everything&) const = default;
    };
    Everything everything() const {
        Everything e{
            form->CurrentNet.get(),       nullptr, {}, snapshot(), form->PatNr->text(), form->LabAnzPat->text(),
            form->ImagePat->clientWidth()};
        // Without a network only the widgets are recorded, and without a pattern set the weights
        // still are.
        if (e.net && e.net->Patterns) {
            e.set = e.net->Patterns.get();
            for (int p = 0; p < e.set->Count; ++p) {
                for (double v : e.set->GetPair(p).Inputs) e.values.push_back(v);
                for (double v : e.set->GetPair(p).Targets) e.values.push_back(v);
            }
        }
        if (e.net) {
            const std::vector<double> w = e.net->Matrix->Weights.values();
            e.values.insert(e.values.end(), w.begin(), w.end());
        }
        return e;
    }
    void openPatterns(const QString& path) {
        dialogs->fileAnswers.push_back(path);
        click(form->ButOpen);
    }
    void savePatterns(const QString& path) {
        dialogs->fileAnswers.push_back(path);
        click(form->ButSavPat);
    }
    void loadNet(const QString& path) {
        dialogs->fileAnswers.push_back(path);
        click(form->Button10);
    }
    void saveNet(const QString& path) {
        dialogs->fileAnswers.push_back(path);
        click(form->ButSavNet);
    }
    // The pattern file's records as a set holds them, bit for bit.
    static std::vector<std::uint64_t> bits(const std::vector<double>& v) {
        // As integers, -0.0 and 0.0 differ and equal NaN patterns match, neither of which holds
        // for doubles.
        std::vector<std::uint64_t> out;
        for (double d : v) out.push_back(bitsOf(d));
        return out;
    }
};

// --- pattern files ---

TEST_F(Files, OneZeroPairSavesAs48Bytes) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    savePatterns(file("one")); // no extension added
    // Six records of 8 bytes: pair count, input count and target count, then two inputs and one
    // target, all 0.
    EXPECT_EQ(bytes(file("one")).size(), 48);
    EXPECT_EQ(records(file("one")), (std::vector<double>{1, 2, 1, 0, 0, 0}));
    EXPECT_EQ(dialogs->fileDialogsShown.back().filter, "Pattern-Files (*.pat)");
}

TEST_F(Files, TwoClickedPairsSaveAs72Bytes) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    click(form->ButAddPat);
    // The strip has three cells of about 83 pixels here, so x = 10 falls in input 0, x = 100 in
    // input 1 and x = 200 in the target.
    mouseDown(form->ImagePat, 10, 20);  // pair 0: input 0
    mouseDown(form->ImagePat, 200, 20); // pair 0: target
    type(form->PatNr, "1");
    mouseDown(form->ImagePat, 100, 20); // pair 1: input 1
    savePatterns(file("two.pat"));
    QByteArray b = bytes(file("two.pat"));
    // Three header records and two pairs of three values make 9 records of 8 bytes.
    ASSERT_EQ(b.size(), 72);
    // The header 2, 2, 1 as little-endian doubles: 1.0 is 3FF0000000000000 in hex, so its bytes f0
    // 3f come last. This pins the byte order on disk.
    EXPECT_EQ(b.left(24).toHex(), QByteArray("0000000000000040"
                                             "0000000000000040"
                                             "000000000000f03f"));
    EXPECT_EQ(records(file("two.pat")), (std::vector<double>{2, 2, 1, 1, 0, 1, 0, 1, 0}));
}

TEST_F(Files, PatternsRoundTripBitForBitFromAWriteProtectedFile) {
    newNet({2, 2, 1});
    // Three header records, nine values for three pairs, and two records beyond them. The values
    // include the smallest positive double, 5e-324, and a negative zero, which a detour through
    // text or a narrower type could lose.
    const std::vector<double> values = {3, 2, 1, 0.3, -1e300, 5e-324, 0.5, -0.0, 1, 2, 3, 4.75, 99, 98}; // 2 extra
    writeRecords(file("in.pat"), values);
    // Opening must need no write access to the file.
    QFile::setPermissions(file("in.pat"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    openPatterns(file("in.pat"));
    ASSERT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();
    EXPECT_EQ(form->CurrentNet->Patterns->Count, 3);
    EXPECT_EQ(form->LabAnzPat->text(), "0-2");
    savePatterns(file("out.pat"));
    // The surplus records are ignored on loading and so are missing from the saved file, which
    // holds 12 records instead of 14.
    EXPECT_EQ(bits(records(file("out.pat"))), bits(std::vector<double>(values.begin(), values.end() - 2)));
}

TEST_F(Files, PairCountsRoundHalvesToEvenAndAShorterSetReplacesALongerOne) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    for (int i = 0; i < 4; ++i) click(form->ButAddPat);
    // Selects the last of five pairs, a number that none of the loaded sets has; the selection
    // must therefore fall back to 0 after the load.
    type(form->PatNr, "4");
    const struct {
        double header;
        int pairs;
    } cases[] = {{2.5, 2}, {3.5, 4}, {3, 3}};
    // The halves tell the rounding rules apart: 2.5 becomes 2 and 3.5 becomes 4, whereas rounding
    // halves up would make 3 of the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        std::vector<double> v = {c.header, 2, 1};
        // Values for four pairs, enough for the largest count among the cases; the smaller counts
        // leave some unread.
        v.resize(3 + 4 * 3, 1.0);
        writeRecords(file("n.pat"), v);
        openPatterns(file("n.pat"));
        EXPECT_EQ(form->CurrentNet->Patterns->Count, c.pairs);
        EXPECT_EQ(form->LabAnzPat->text(), "0-" + QString::number(c.pairs - 1));
        EXPECT_EQ(form->PatNr->text(), "0");
    }
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(Files, MismatchAsksAndOkMakesAFreshSetWhileCancelKeepsEverything) {
    newNet({3, 2, 1});
    click(form->ButPatternsSetNew);
    click(form->ButAddPat);
    // Sets an input, so that a set wrongly replaced by zeros would show in the comparison.
    mouseDown(form->ImagePat, 10, 20);
    // A shape that does not fit, and pair counts outside 1 to 1000.
    const std::vector<std::vector<double>> files = {{1, 2, 1, 0, 0, 0}, {0, 3, 1}, {1001, 3, 1}};
    // The first file has 2 inputs where the network has 3; the other two fit its shape but
    // announce 0 and 1001 pairs.
    for (const auto& content : files) {
        SCOPED_TRACE(content[0]);
        writeRecords(file("odd.pat"), content);
        auto before = everything();
        dialogs->okCancelAnswers.push_back(false);
        openPatterns(file("odd.pat"));
        ASSERT_EQ(dialogs->boxesShown.size(), 1u);
        EXPECT_EQ(dialogs->boxesShown[0].first, "Illegal Patternset! Creating a new one...");
        EXPECT_EQ(dialogs->boxesShown[0].second, "caption");
        EXPECT_TRUE(everything() == before);
        dialogs->boxesShown.clear();
    }
    // The file still holds the last case, 1001 pairs. After OK nothing is taken from it: the new
    // set has one pair of zeros in the shape of the network, 3 inputs and 1 target.
    dialogs->okCancelAnswers.push_back(true);
    openPatterns(file("odd.pat"));
    const CMusterSatz& s = *form->CurrentNet->Patterns;
    EXPECT_EQ(s.Count, 1);
    EXPECT_EQ(s.InputCount, 3);
    EXPECT_EQ(s.TargetCount, 1);
    EXPECT_EQ(s.GetPair(0).Inputs, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(form->LabAnzPat->text(), "0-0");
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(Files, FailedPatternLoadsChangeNothingAndNameTheFile) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    click(form->ButAddPat);
    type(form->PatNr, "1");
    mouseDown(form->ImagePat, 10, 20);
    // The wording depends on how far the file makes sense. The header of "cut.pat" is valid but
    // promises 2 x 3 values where only 4 follow, so it is damaged; a missing, NaN or huge header
    // value means it is no pattern file at all.
    const struct {
        const char* name;
        std::vector<double> content; // empty name content with "missing" means no file
        const char* opening;         // what the message says the file is, after its name
    } cases[] = {
        {"empty.pat", {}, "\" is not a Quillmark pattern file: "},
        {"short.pat", {1, 2}, "\" is not a Quillmark pattern file: "},
        {"cut.pat", {2, 2, 1, 1, 1, 1, 0}, "\" is damaged: "},
        {"nan.pat", {nan_, 2, 1, 0, 0, 0}, "\" is not a Quillmark pattern file: "},
        {"big.pat", {1e20, 2, 1, 0, 0, 0}, "\" is not a Quillmark pattern file: "},
        {"missing.pat", {}, "\": cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty case does get a file, of no records, unlike the missing one.
        if (std::string(c.name) != "missing.pat") writeRecords(file(c.name), c.content);
        auto before = everything();
        dialogs->errors.clear();
        openPatterns(file(c.name));
        // Stops here when there is no message, as the next check reads the first one.
        ASSERT_EQ(dialogs->errors.size(), 1u);
        EXPECT_TRUE(dialogs->errors[0].startsWith("File \"" + file(c.name) + c.opening))
            << dialogs->errors[0].toStdString();
        EXPECT_TRUE(everything() == before);
        // An unreadable file is an error to report; the question about a new set is kept for files
        // that are readable but do not fit.
        EXPECT_TRUE(dialogs->boxesShown.empty());
    }
}

// --- net files ---

TEST_F(Files, SimpleNetSavesAs112BytesAndLoadsBackBitForBit) {
    newNet({2, 2, 1});
    const Cwmatrix& m = *form->CurrentNet->Matrix;
    // Mode 0, three layers, then the layer counts with the bias neuron included: 2 + 1, 2 + 1 and
    // 1 + 1.
    std::vector<double> expected = {0, 3, 3, 3, 2};
    // Weights follow by layer, then source, then target. Sources start at the bias, 0, and targets
    // at 1, since no weight leads into a bias: 3 x 2 + 3 x 1 = 9 weights, and with the 5 header
    // records 14 x 8 = 112 bytes.
    for (auto [i, j, k] : std::vector<std::array<int, 3>>{
             {0, 0, 1}, {0, 0, 2}, {0, 1, 1}, {0, 1, 2}, {0, 2, 1}, {0, 2, 2}, {1, 0, 1}, {1, 1, 1}, {1, 2, 1}})
        expected.push_back(m.GetWeight(i, j, k));
    saveNet(file("xor"));
    EXPECT_EQ(bytes(file("xor")).size(), 112);
    EXPECT_EQ(bits(records(file("xor"))), bits(expected));
    EXPECT_EQ(dialogs->fileDialogsShown.back().filter, "Net-Files (*.net)");

    recreate();
    loadNet(file("xor"));
    ASSERT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();
    CNeuronet& net = *form->CurrentNet;
    EXPECT_EQ(net.Mode, 'P');
    ASSERT_EQ(net.LayerCount, 3);
    EXPECT_EQ(net.Layers[0].Count, 3);
    EXPECT_EQ(net.Layers[2].Count, 2);
    EXPECT_EQ(net.Matrix->Size, 3);
    saveNet(file("again"));
    // Saving what was loaded gives the same file, so nothing is lost or rounded in either
    // direction.
    EXPECT_EQ(bytes(file("again")), bytes(file("xor")));
    // Drawn with every input at 0: the input circles are filled black.
    EXPECT_EQ(pixel(form->Image, 210, 10), qm::clBlack);
    EXPECT_EQ(pixel(form->Image, 5, 300), qm::clWhite);
}

TEST_F(Files, HeaderValuesRoundAsTheReaderSays) {
    const struct {
        double mode, count0, count1;
        char expectedMode;
        int size0, size1;
    } cases[] = {{2.0, 3, 2, 'O', 2, 1}, {0, 3.4, 3.6, 'P', 2, 3}, {0, 3.5, 2, 'P', 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count0);
        std::vector<double> v = {c.mode, 2, c.count0, c.count1};
        // Twenty weights are more than any case needs; the largest, sizes 2 and 3, uses 3 x 3 = 9.
        v.resize(v.size() + 20, 0.25);
        writeRecords(file("h.net"), v);
        loadNet(file("h.net"));
        ASSERT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();
        EXPECT_EQ(form->CurrentNet->Mode, c.expectedMode);
        EXPECT_EQ(form->CurrentNet->Layers[0].Count - 1, c.size0);
        EXPECT_EQ(form->CurrentNet->Layers[1].Count - 1, c.size1);
        // The mode read from the file also decides which groups of controls are shown.
        EXPECT_EQ(ownVisible(form->GrOCRTest), c.expectedMode == 'O');
        EXPECT_EQ(ownVisible(form->GrSimpleLearn), c.expectedMode == 'P');
        EXPECT_EQ(form->CurrentNet->Matrix->GetWeight(0, 0, 1), 0.25);
    }
}

TEST_F(Files, FailedNetLoadsChangeNothingAndNameTheFile) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    // What the check may use is lowered, so a network of a few hundred MB stands for one
    // that does not fit the machine, without allocating it when the check fails to refuse.
    qm::setMemoryBudgetForTests(kWindowReserve + (100 << 20));
    const char* notNet = "\" is not a Quillmark network file: ";
    // Counts of 2e9 still fit a 32-bit int, whose top is 2147483647, so "huge.net" is refused for
    // its memory, while 3e9 does not fit and makes "wide.net" no network file. "weights-cut.net"
    // needs 3 x 1 weights and has two; "sizes-cut.net" announces three layers and gives two
    // counts.
    const struct {
        const char* name;
        std::vector<double> content;
        const char* opening; // what the message says the file is, after its name
    } cases[] = {
        {"missing.net", {}, "\": cannot be opened"},
        {"empty.net", {}, notNet},
        {"short.net", {0}, notNet},
        {"one-layer.net", {0, 1, 3}, notNet},
        {"eleven.net", {0, 11, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, notNet},
        {"nan-count.net", {0, nan_, 3, 2}, notNet},
        {"negative.net", {0, 2, 3, -1}, notNet},
        {"sizes-cut.net", {0, 3, 3, 3}, "\" is damaged: "},
        {"weights-cut.net", {0, 2, 3, 2, 0.1, 0.2}, "\" is damaged: "},
        {"nan-weight.net", {0, 2, 2, 2, 0.1, nan_, 0.3}, "\" is damaged: "},
        {"inf-weight.net", {0, 2, 2, 2, 0.1, -inf_, 0.3}, "\" is damaged: "},
        {"huge.net", {0, 2, 2e9, 2e9}, "\" cannot be opened: "},
        {"wide.net", {0, 2, 3e9, 2}, notNet},
        {"few-records.net", {0, 2, 3001, 3001}, "\" cannot be opened: "}, // 216 MB of tables
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) != "missing.net") writeRecords(file(c.name), c.content);
        auto before = everything();
        dialogs->errors.clear();
        loadNet(file(c.name));
        ASSERT_EQ(dialogs->errors.size(), 1u);
        EXPECT_TRUE(dialogs->errors[0].startsWith("File \"" + file(c.name) + c.opening))
            << dialogs->errors[0].toStdString();
        // Covers the old network, its pattern set and the widgets, so a load must finish its
        // checks before it replaces anything.
        EXPECT_TRUE(everything() == before);
    }
    // The budget is set outside the fixture and would otherwise stay lowered for later tests in
    // the same process.
    qm::setMemoryBudgetForTests(0);
}

TEST_F(Files, AWeightTooLargeToDrawLeavesGroupsMatchingTheLoadedNetwork) {
    click(form->B1Erstellen);
    click(form->B2begin); // an OCR network first
    // Two layers of one neuron and a bias each have two weights; the first, 40000, leads from the
    // bias to neuron 1, the one the message names.
    writeRecords(file("bright.net"), {0, 2, 2, 2, 40000, 0, 0});
    loadNet(file("bright.net"));
    // The message comes although the load succeeds: only drawing fails, and the groups must by
    // then have left the mode of the network before.
    ASSERT_EQ(dialogs->errors.size(), 1u);
    // The user learns that the network was loaded, and what its picture cannot show.
    EXPECT_EQ(dialogs->errors[0], "The network of \"bright.net\" was loaded, but the weight from the bias of layer 1 "
                                  "to neuron 1 of layer 2 = 40000 is too large to be drawn.");
    EXPECT_EQ(form->CurrentNet->Mode, 'P');
    EXPECT_TRUE(ownVisible(form->GrSimpleLearn) && ownEnabled(form->GrSimpleLearn));
    EXPECT_TRUE(ownVisible(form->Image));
    EXPECT_FALSE(ownVisible(form->GrOCRLearn));
    EXPECT_FALSE(ownVisible(form->GrOCRTest));
    EXPECT_FALSE(ownEnabled(form->GrLern));
    EXPECT_EQ(form->ImagePat->clientWidth(), 400);
}

// A save over a net file in place, killed half-way, is undone when the file is next opened,
// and the window says so: the network loaded is the one saved before.
TEST_F(Files, ANetWhoseSaveWasCutShortLoadsAsItWasAndTheWindowSaysSo) {
    fmt_test::JournalFolder journals;
    const QString p = file("cut.net");
    // Ten records, 80 bytes: four of header, then the weights, of which the first two belong to
    // this network.
    const QByteArray old = fmt_test::records({0, 2, 2, 2, 0.25, -0.5, 0, 0, 0, 0});
    const QByteArray fresh = fmt_test::records({0, 2, 2, 2, 7, 7, 0, 0, 0, 0});
    fmt_test::writeBytes(p, old);
    // The save has to die with its process, so it runs in a child while the test lives on to look
    // at the file.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // 40 bytes are the header and the first weight, so the file is left with the new 7
        // followed by the old -0.5, a mixture that would still load as a valid network.
        fmt_test::DiesAfter target(p, 40); // the new head of the file, the old tail
        qm::overwriteWithJournal(target, old, fresh, p);
        // Reached only if the save was not killed; the child then leaves without running the rest
        // of the test or its clean-up, and the signal check below fails.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Makes sure the file really was left half-written, as otherwise the checks below would pass
    // without any recovery.
    ASSERT_NE(fmt_test::readBytes(p), old);

    dialogs->errors.clear();
    loadNet(p);
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_TRUE(dialogs->errors[0].contains("was being saved when the program stopped"))
        << dialogs->errors[0].toStdString();
    // Opening repairs the file itself, not only the network in memory.
    EXPECT_EQ(fmt_test::readBytes(p), old);
    ASSERT_TRUE(form->CurrentNet);
    EXPECT_EQ(form->CurrentNet->Matrix->GetWeight(0, 0, 1), 0.25);
    EXPECT_EQ(form->CurrentNet->Matrix->GetWeight(0, 1, 1), -0.5);
    // The journal is gone once it has been used, so it cannot be applied again to a later save.
    EXPECT_EQ(journals.journals(), 0);
}

TEST_F(Files, FailedSavesNameTheFileAndReplaceNothing) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    // Targets that cannot be written: a folder's name, a folder that does not exist, and a
    // named pipe, which a save must not replace by a regular file.
    QDir(tmp.path()).mkpath("taken/inner");
    // A file inside the folder shows whether a failed save emptied or replaced the folder.
    writeRecords(file("taken/inner/keep"), {7, 7});
    // Nobody reads from this pipe, so a save that opened it for writing in the ordinary way would
    // also hang the test.
    ASSERT_EQ(mkfifo(file("pipe").toLocal8Bit().constData(), 0644), 0);
    for (const QString& target : {file("taken"), file("no-such-folder/x.pat"), file("pipe")}) {
        SCOPED_TRACE(target.toStdString());
        dialogs->errors.clear();
        savePatterns(target);
        saveNet(target);
        // One message from each of the two saves, pattern file and net file, and each has to name
        // its target.
        EXPECT_EQ(dialogs->errors.size(), 2u);
        for (const QString& e : dialogs->errors) EXPECT_TRUE(e.contains(target)) << e.toStdString();
    }
    EXPECT_EQ(records(file("taken/inner/keep")), (std::vector<double>{7, 7}));
    EXPECT_FALSE(QFile::exists(file("no-such-folder")));
    // False for a pipe, and true if a save had put a regular file in its place.
    EXPECT_FALSE(QFileInfo(file("pipe")).isFile());
}
