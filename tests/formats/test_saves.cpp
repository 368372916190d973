/*
 * Makes the pattern, net and letter file writers fail partway and checks that each raises an
 * IoError naming the file and leaves the old bytes in place. The writers are wrapped as functions
 * of a path, so one test puts them all through the same steps.
 */
#include "tests/support/filehelpers.h"

#include "engine/netfile.h"
#include "ocr/letterfile.h"
#include "patterns/patternfile.h"
#include "platform/errors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace fmt_test;

namespace {
struct Writer {
    const char* name;
    std::function<void(const QString&)> save;
};

// The pattern file, for one, takes (3 + 2 * (225 + 26)) * 8 = 4040 bytes.
std::vector<Writer> writers() {
    // Each writes well over the 1000 bytes the limited saves below are allowed.
    return {
        {"pattern file", [](const QString& p) { writePatternFile(p, CMusterSatz(2, 225, 26)); }},
        {"net file",
         [](const QString& p) {
             writeNetFile(p, *makeNetwork(std::vector<std::int32_t>{225, 20, 26}, 'O'));
         }},
        {"letter file", [](const QString& p) { writeLetterFile(p, CLetterSet(1)); }},
    };
}
} // namespace

TEST(Saves, FailedSaveRaisesAndLeavesTheOldFile) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        QTemporaryDir dir;
        const QString p = dir.filePath("keep");
        const QByteArray old = records({1, 2, 3});
        writeBytes(p, old);
        {
            // The limit lasts only for this block; the last save below must run after it ends.
            FileSizeLimit limit(1000);
            try {
                w.save(p);
                ADD_FAILURE() << "saved";
            } catch (const qm::IoError& e) {
                EXPECT_TRUE(mentions(e, p)) << e.what();
            }
        }
        EXPECT_EQ(readBytes(p), old);
        EXPECT_THROW(w.save(dir.filePath("no-such-folder/x")), qm::IoError);
        w.save(p); // without the limit the same save succeeds
        EXPECT_GT(readBytes(p).size(), 1000);
    }
}
