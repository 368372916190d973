#pragma once
// Small helpers for the format tests: files made of exact records, and a save that fails
// part-way however privileged the test runs.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdlib>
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

// Points the journals at a folder of the test's own while it lives.
class JournalFolder {
public:
    JournalFolder() {
        const char* old = std::getenv("XDG_CACHE_HOME");
        if (old) old_ = old;
        had_ = old != nullptr;
        setenv("XDG_CACHE_HOME", QFile::encodeName(dir_.path()).constData(), 1);
    }
    ~JournalFolder() {
        if (had_)
            setenv("XDG_CACHE_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }
    QString path() const { return dir_.path(); }
    int journals() const {
        return static_cast<int>(QDir(dir_.path() + "/quillmark/journal").entryList({"*.journal"}).size());
    }

private:
    QTemporaryDir dir_;
    std::string old_;
    bool had_ = false;
};

// The target's own file, which kills its process once `limit` bytes were written into it.
class DiesAfter : public QFile {
public:
    DiesAfter(const QString& path, qint64 limit) : QFile(path), limit_(limit) {
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

protected:
    qint64 writeData(const char* d, qint64 n) override {
        const qint64 room = limit_ - written_;
        if (room <= 0) ::raise(SIGKILL);
        const qint64 w = QFile::writeData(d, std::min(n, room));
        if (w > 0) written_ += w;
        return w;
    }

private:
    qint64 limit_, written_ = 0;
};

} // namespace fmt_test
