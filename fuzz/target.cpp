// libFuzzer target for one reader (QM_FUZZ_READER: Net, Pattern or Letter). The readers take
// a path, as the window gives them, so each input is written to a file in a memory-backed
// folder of this process and read from there.
#include "readers.h"

#include "platform/memory.h"

#include <QDir>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

QString folder, input, scratch;

void fail(const char* what) {
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Below the fuzzer's malloc and RSS limits, so a network the memory check lets through
    // is one the process can hold, and a file that passes the check wrongly shows as a
    // finding rather than as the allocator failing.
    const char* mb = std::getenv("QM_FUZZ_BUDGET_MB");
    qm::setMemoryBudgetForTests(static_cast<std::uint64_t>(mb ? std::atoll(mb) : 384) << 20);

    const char* base = std::getenv("QM_FUZZ_DIR");
    const QString root = base                        ? QString::fromLocal8Bit(base)
                         : QDir("/dev/shm").exists() ? "/dev/shm"
                                                     : QDir::tempPath();
    folder = root + "/qm-fuzz-" + QString::number(getpid());
    if (!QDir().mkpath(folder)) fail("cannot make the scratch folder");
    input = folder + "/input";
    scratch = folder + "/saved";
    std::atexit([] { QDir(folder).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray path = input.toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) || ::close(fd) != 0)
        fail("cannot write the input file");
    try {
        qm::fuzz::readLikeWindow(qm::fuzz::Reader::QM_FUZZ_READER, input, scratch);
    } catch (const std::exception& e) {
        // Our own errors are outcomes; anything that reaches here is a fault of the program.
        std::fprintf(stderr, "FINDING: %s\n", e.what());
        std::abort();
    } catch (...) {
        fail("an exception of unknown type");
    }
    return 0;
}
