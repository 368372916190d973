/*
 * Reads and writes a file as a plain run of 8-byte little-endian doubles, through a 64 KiB buffer
 * on either side. Reading copies whole records out of the buffer and refills it when fewer than 8
 * bytes are left. Writing gathers values and passes them to a save of its own, a caller's save or
 * a bare device; what is still buffered gets there only through flush() or commit(), since the
 * destructor sends nothing. Apart from these, an open file can be overwritten in place, with its
 * old bytes put back on failure.
 */
#include "recordfile.h"

#include "errors.h"
#include "filenames.h"
#include "numeric.h"
#include "savefile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace qm {

namespace {
constexpr std::size_t kChunk = 64 * 1024;

// Shifting gives the same byte order on every host: 1.0 is stored as 00 00 00 00 00 00 F0 3F.
void storeLE(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::string name(const QString& s) { return pathText(s); }
} // namespace

std::string fileMessage(const QString& path, const std::string& problem) {
    return "File \"" + name(path) + "\" " + problem;
}

RecordReader::RecordReader(const QString& path, std::string kind) : path_(path), kind_(std::move(kind)) {
    // A save over this file that was cut short is undone first.
    restoreInterruptedSave(path);
    // Opening a pipe would keep the window waiting for a writer, and a device may never end.
    const QByteArray bytes = encodePath(path);
    if (struct stat st{}; ::stat(bytes.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        throw IoError(name(path), "is not a regular file (it is a folder, a device or a pipe), so it was not opened.");
    // Opened by descriptor from the encoded bytes, so a name that is not UTF-8 works too. The
    // descriptor is ours to close until the QFile has taken it over.
    const int fd = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IoError(name(path), "cannot be opened (" + std::string(std::strerror(errno)) + ").");
    auto f = std::make_unique<QFile>();
    if (!f->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw IoError(name(path), "cannot be opened (" + f->errorString().toStdString() + ").");
    }
    size_ = f->size();
    file_ = std::move(f);
    buf_.resize(kChunk);
}

RecordReader::~RecordReader() = default;

// Called with fewer than 8 unread bytes. With 20 bytes buffered and two records taken, the 4 left
// over move to the front and the next read continues behind them.
void RecordReader::refill() {
    // Keep the unread tail, then refill.
    std::size_t tail = bufLen_ - bufPos_;
    std::memmove(buf_.data(), buf_.data() + bufPos_, tail);
    bufPos_ = 0;
    bufLen_ = tail;
    // One read may bring less than a record, so it goes on until a whole one is there.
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
        // At least 1 here, since refill() either leaves a whole record or raises; so the loop
        // always moves on.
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
        // Still a RangeError, but one that names the file and the value concerned.
        throw RangeError(notOfKind(what + " is not a whole number that fits 32 bits."));
    }
}

std::string RecordReader::notOfKind(const std::string& why) const {
    return fileMessage(path_, "is not a " + kind_ + ": " + why);
}
std::string RecordReader::damaged(const std::string& why) const { return fileMessage(path_, "is damaged: " + why); }
void RecordReader::failNotOfKind(const std::string& why) const { throw IoError(name(path_), why, notOfKind(why)); }
void RecordReader::failDamaged(const std::string& why) const { throw IoError(name(path_), why, damaged(why)); }

// Each of own_, save_ and dev_ is initialised from the one before, so the class must declare them
// in this order.
RecordWriter::RecordWriter(const QString& path)
    : path_(path), own_(std::make_unique<SafeSave>(path)), save_(own_.get()), dev_(save_) {
    buf_.reserve(kChunk);
}

// Only pointers to the save are kept, so it must outlive the writer.
RecordWriter::RecordWriter(SafeSave& save) : path_(save.path()), save_(&save), dev_(&save) { buf_.reserve(kChunk); }

RecordWriter::RecordWriter(QIODevice& device, const QString& nm) : path_(nm), dev_(&device) { buf_.reserve(kChunk); }

RecordWriter::~RecordWriter() = default;

void RecordWriter::write(double value) {
    unsigned char b[8];
    storeLE(b, std::bit_cast<std::uint64_t>(value));
    buf_.insert(buf_.end(), b, b + 8);
    // 8192 values fill the chunk exactly, so the buffer is sent before it outgrows its reserve.
    if (buf_.size() >= kChunk) flush();
}

void RecordWriter::flush() {
    if (buf_.empty()) return;
    const char* data = reinterpret_cast<const char*>(buf_.data());
    const qint64 n = static_cast<qint64>(buf_.size());
    if (save_) {
        save_->put(data, n); // raises with the system's reason
        buf_.clear();
        return;
    }
    // A short write carries no reason (a file size limit, a drive filling up): the system
    // gives it when the rest is written.
    qint64 done = 0;
    while (done < n) {
        const qint64 w = dev_->write(data + done, n - done);
        if (w <= 0) break;
        done += w;
    }
    // Emptied before the error is raised, so a later flush does not send the same bytes twice.
    buf_.clear();
    if (done != n) throw IoError(name(path_), "could not be written (" + dev_->errorString().toStdString() + ").");
}

// A save made here is committed, a caller's save is only finished, and a bare device just gets the
// flush.
void RecordWriter::commit() {
    flush();
    if (own_)
        own_->commit();
    else if (save_)
        save_->finish();
}

namespace {
// Writes `bytes` from the start of `file` and cuts it to their length; the system's reason
// when that fails, else an empty text.
std::string putAll(QFileDevice& file, const QByteArray& bytes) {
    // The same file may come here again after a failed attempt; the reason returned must belong to
    // this one.
    file.unsetError();
    bool ok = file.seek(0);
    for (qint64 done = 0; ok && done < bytes.size();) {
        const qint64 w = file.write(bytes.constData() + done, bytes.size() - done);
        ok = w > 0;
        done += w;
    }
    // The cut comes last: 60 new bytes over 100 old ones leave bytes 60 to 99 to be removed.
    if (!ok || !file.flush() || !file.resize(bytes.size())) return file.errorString().toStdString();
    // Delayed allocation may only fail here, on a full disk.
    if (file.handle() >= 0 && ::fsync(file.handle()) != 0) return std::strerror(errno);
    return {};
}
} // namespace

// `old` must hold the whole former content, as it is all there is to restore from. Every failure
// raises, even when the old bytes are back, and the message tells the two cases apart.
void overwriteKeepingOld(QFileDevice& file, const QByteArray& old, const QByteArray& data, const QString& nm) {
    const std::string why = putAll(file, data);
    if (why.empty()) return;
    if (const std::string again = putAll(file, old); !again.empty())
        throw IoError(name(nm),
                      "could not be written (" + why + "), and its old content could not be put back (" + again + ").");
    throw IoError(name(nm), "could not be written (" + why + "). The old file is kept.");
}

} // namespace qm
