#include "fuzz/readers.h"

#include "platform/memory.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using qm::fuzz::Reader;

namespace {

// The fuzzers' budget: a header the memory check would let through on a large machine must
// not make this test allocate gigabytes.
constexpr std::uint64_t kBudget = 384ull << 20;

class Replay : public ::testing::TestWithParam<Reader> {
protected:
    void SetUp() override { qm::setMemoryBudgetForTests(kBudget); }
    void TearDown() override { qm::setMemoryBudgetForTests(0); }
};

QFileInfoList filesIn(const QString& folder) {
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Every seed and every kept reproducer either loads (and saves back what it held) or is
// refused with one of our own errors and a message; a seed's name says which it must do.
TEST_P(Replay, EveryFileLoadsOrIsRefusedWithAMessage) {
    const QString folder = QString::fromUtf8(qm::fuzz::folderName(GetParam()));
    const QFileInfoList seeds = filesIn(QStringLiteral(QM_FUZZ_FILES "/corpus/") + folder);
    ASSERT_GE(seeds.size(), 10) << "the seed corpus of " << folder.toStdString() << " is missing";
    QFileInfoList files = seeds;
    files += filesIn(QStringLiteral(QM_FUZZ_FILES "/regressions/") + folder);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int loaded = 0, refused = 0;
    for (const QFileInfo& f : files) {
        const std::string name = f.fileName().toStdString();
        SCOPED_TRACE(name);
        qm::fuzz::Outcome out;
        try {
            out = qm::fuzz::readLikeWindow(GetParam(), f.filePath(), dir.filePath("saved"));
        } catch (const qm::fuzz::Violation& e) {
            ADD_FAILURE() << e.what();
            continue;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "an error not of our own: " << e.what();
            continue;
        }
        (out.loaded ? loaded : refused)++;
        if (!out.loaded) {
            EXPECT_FALSE(out.message.empty());
        }
        if (name.starts_with("loads-")) {
            EXPECT_TRUE(out.loaded) << out.message;
        }
        if (name.starts_with("refused-")) {
            EXPECT_FALSE(out.loaded);
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Readers, Replay, ::testing::Values(Reader::Net, Reader::Pattern, Reader::Letter),
                         [](const ::testing::TestParamInfo<Reader>& p) {
                             return std::string(qm::fuzz::folderName(p.param));
                         });
