#pragma once
// Small helpers for the format tests: files made of exact records, and a save that fails
// part-way however privileged the test runs.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/resource.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace fmt_test {

inline QByteArray records(const std::vector<double>& values) {
    QByteArray b;
    for (double v : values) {
        std::uint64_t u = std::bit_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) b.append(static_cast<char>(u >> (8 * i)));
    }
    return b;
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) throw std::runtime_error("test file");
}

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// While alive, no file of this process may grow beyond `limit` bytes: writes past it fail
// with EFBIG (root is bound too), so a save breaks off in the middle of its records.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit l = saved_;
        l.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_)(int) = nullptr;
};

inline bool mentions(const std::exception& e, const QString& text) {
    return std::string(e.what()).find(text.toStdString()) != std::string::npos;
}

} // namespace fmt_test
