#include "engine/netfile.h"
#include "ocr/letterfile.h"
#include "patterns/patternfile.h"
#include "platform/errors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

namespace {

const std::vector<std::pair<const char*, std::function<void(const QString&)>>> kReaders{
    {"net", [](const QString& p) { readNetFile(p); }},
    {"pattern", [](const QString& p) { readPatternFile(p, 2, 1); }},
    {"letter", [](const QString& p) { readLetterFile(p); }},
};

} // namespace

// A named pipe would keep the window waiting for a writer, and a device may never end: every
// reader refuses what is not a regular file at once, with a message naming it.
TEST(SpecialFiles, ReadersRefuseWhatIsNotARegularFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath("pipe.net");
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    for (const QString& path : {pipe, QString("/dev/zero"), dir.path()})
        for (const auto& reader : kReaders) {
            SCOPED_TRACE(std::string(reader.first) + " " + path.toStdString());
            auto done = std::async(std::launch::async, [&reader, &path] {
                try {
                    reader.second(path);
                    return std::string();
                } catch (const qm::IoError& e) {
                    return std::string(e.what());
                }
            });
            if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
                // Give the waiting reader a writer that closes at once, so it can end.
                ::close(::open(pipe.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK));
                ADD_FAILURE() << "the reader waited for the pipe";
            }
            const std::string message = done.get();
            EXPECT_NE(message.find(path.toStdString()), std::string::npos) << message;
            EXPECT_NE(message.find("not a regular file"), std::string::npos) << message;
        }
}
