#include "recordfile.h"

#include "errors.h"
#include "numeric.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace qm {

namespace {
constexpr std::size_t kChunk = 64 * 1024;

void storeLE(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::string name(const QString& s) { return s.toStdString(); }
} // namespace

std::string fileMessage(const QString& path, const std::string& problem) {
    return "File \"" + name(path) + "\" " + problem;
}

RecordReader::RecordReader(const QString& path, std::string kind) : path_(path), kind_(std::move(kind)) {
    // Opening a pipe would keep the window waiting for a writer, and a device may never end.
    if (const QFileInfo info(path); info.exists() && !info.isFile())
        throw IoError(name(path), "is not a regular file (it is a folder, a device or a pipe), so it was not opened.");
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::ReadOnly))
        throw IoError(name(path), "cannot be opened (" + f->errorString().toStdString() + ").");
    size_ = f->size();
    file_ = std::move(f);
    buf_.resize(kChunk);
}

RecordReader::~RecordReader() = default;

void RecordReader::refill() {
    // Keep the unread tail, then refill.
    std::size_t tail = bufLen_ - bufPos_;
    std::memmove(buf_.data(), buf_.data() + bufPos_, tail);
    bufPos_ = 0;
    bufLen_ = tail;
    while (bufLen_ < 8) {
        qint64 got =
            file_->read(reinterpret_cast<char*>(buf_.data()) + bufLen_, static_cast<qint64>(buf_.size() - bufLen_));
        if (got < 0) throw IoError(name(path_), "could not be read (" + file_->errorString().toStdString() + ").");
        if (got == 0) failDamaged("it ends before all of its records were read.");
        bufLen_ += static_cast<std::size_t>(got);
    }
}

void RecordReader::read(std::span<double> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (bufLen_ - bufPos_ < 8) refill();
        const std::size_t n = std::min((bufLen_ - bufPos_) / 8, out.size() - done);
        const unsigned char* p = buf_.data() + bufPos_;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out.data() + done, p, n * 8);
        } else {
            for (std::size_t i = 0; i < n; ++i) out[done + i] = decode(p + 8 * i);
        }
        bufPos_ += n * 8;
        pos_ += static_cast<std::int64_t>(n * 8);
        done += n;
    }
}

std::int32_t RecordReader::readWhole(const std::string& what, double offset) {
    const double v = read() - offset;
    try {
        return nearest(v);
    } catch (const RangeError&) {
        throw RangeError(notOfKind(what + " is not a whole number that fits 32 bits."));
    }
}

std::string RecordReader::notOfKind(const std::string& why) const {
    return fileMessage(path_, "is not a " + kind_ + ": " + why);
}
std::string RecordReader::damaged(const std::string& why) const { return fileMessage(path_, "is damaged: " + why); }
void RecordReader::failNotOfKind(const std::string& why) const { throw IoError(name(path_), why, notOfKind(why)); }
void RecordReader::failDamaged(const std::string& why) const { throw IoError(name(path_), why, damaged(why)); }

RecordWriter::RecordWriter(const QString& path) : path_(path) {
    const QFileInfo info(path);
    // Saving over a device or a pipe would replace it by a regular file (or write into it).
    if (info.exists() && !info.isFile())
        throw IoError(name(path), "is not a regular file (it is a folder, a device or a pipe), so nothing was saved.");
    buf_.reserve(kChunk);
    save_ = std::make_unique<QSaveFile>(path);
    if (save_->open(QIODevice::WriteOnly)) {
        dev_ = save_.get();
        return;
    }
    const std::string why = save_->errorString().toStdString();
    save_.reset();
    // A folder that refuses temporary files still allows saving over a writable file.
    auto f = std::make_unique<QFile>(path);
    if (!info.exists() || !f->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw IoError(name(path), "cannot be created (" + why + ").");
    direct_ = std::move(f);
}

RecordWriter::RecordWriter(QIODevice& device, const QString& nm) : path_(nm), dev_(&device) { buf_.reserve(kChunk); }

RecordWriter::~RecordWriter() {
    if (save_ && save_->isOpen()) save_->cancelWriting();
}

void RecordWriter::write(double value) {
    unsigned char b[8];
    storeLE(b, std::bit_cast<std::uint64_t>(value));
    buf_.insert(buf_.end(), b, b + 8);
    // A direct write keeps every record until commit(), so nothing touches the old file early.
    if (buf_.size() >= kChunk && !direct_) flush();
}

void RecordWriter::fail(const std::string& what, const std::string& why) {
    if (save_) save_->cancelWriting(); // after reading the reason: cancelling replaces it
    throw IoError(name(path_), what + " (" + why + ").");
}

void RecordWriter::flush() {
    if (buf_.empty()) return;
    // A short write carries no reason (a file size limit, a drive filling up): the system
    // gives it when the rest is written.
    const qint64 n = static_cast<qint64>(buf_.size());
    qint64 done = 0;
    while (done < n) {
        const qint64 w = dev_->write(reinterpret_cast<const char*>(buf_.data()) + done, n - done);
        if (w <= 0) break;
        done += w;
    }
    buf_.clear();
    if (done != n) fail("could not be written", dev_->errorString().toStdString());
}

void RecordWriter::commit() {
    if (direct_) {
        const QByteArray old = direct_->readAll();
        if (direct_->error() != QFileDevice::NoError)
            throw IoError(name(path_), "could not be read before saving over it (" +
                                           direct_->errorString().toStdString() + "); nothing was saved.");
        const QByteArray data =
            QByteArray::fromRawData(reinterpret_cast<const char*>(buf_.data()), static_cast<qsizetype>(buf_.size()));
        const QStorageInfo drive(QFileInfo(path_).absolutePath());
        if (drive.isValid() && drive.isReady() && data.size() > old.size() &&
            data.size() - old.size() > drive.bytesAvailable())
            throw IoError(name(path_), "could not be saved: it needs " + std::to_string(data.size() - old.size()) +
                                           " more bytes, and its drive has only " +
                                           std::to_string(drive.bytesAvailable()) + " free. The old file is kept.");
        overwriteKeepingOld(*direct_, old, data, path_);
        return;
    }
    flush();
    if (save_) {
        // QSaveFile buffers small writes and its commit() does not notice when writing that
        // buffer out fails (a full disk, a file size limit): it would replace the target with
        // a truncated file and report success. Flush first and give up on failure.
        if (!save_->flush()) fail("could not be written", save_->errorString().toStdString());
        if (!save_->commit())
            throw IoError(name(path_), "could not be saved (" + save_->errorString().toStdString() + ").");
    }
}

namespace {
// Writes `bytes` from the start of `file` and cuts it to their length; the system's reason
// when that fails, else an empty text.
std::string putAll(QFileDevice& file, const QByteArray& bytes) {
    file.unsetError();
    bool ok = file.seek(0);
    for (qint64 done = 0; ok && done < bytes.size();) {
        const qint64 w = file.write(bytes.constData() + done, bytes.size() - done);
        ok = w > 0;
        done += w;
    }
    if (!ok || !file.flush() || !file.resize(bytes.size())) return file.errorString().toStdString();
    // Delayed allocation may only fail here, on a full disk.
    if (file.handle() >= 0 && ::fsync(file.handle()) != 0) return std::strerror(errno);
    return {};
}
} // namespace

void overwriteKeepingOld(QFileDevice& file, const QByteArray& old, const QByteArray& data, const QString& nm) {
    const std::string why = putAll(file, data);
    if (why.empty()) return;
    if (const std::string again = putAll(file, old); !again.empty())
        throw IoError(name(nm),
                      "could not be written (" + why + "), and its old content could not be put back (" + again + ").");
    throw IoError(name(nm), "could not be written (" + why + "). The old file is kept.");
}

} // namespace qm
