#include "recordfile.h"

#include "errors.h"

#include <QFile>
#include <QSaveFile>

#include <bit>
#include <cstring>

namespace qm {

namespace {
static_assert(sizeof(double) == 8);
constexpr std::size_t kChunk = 64 * 1024;

std::uint64_t loadLE(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
void storeLE(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::string name(const QString& s) { return s.toStdString(); }
} // namespace

RecordReader::RecordReader(const QString& path) : path_(path) {
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::ReadOnly))
        throw IoError(name(path), "cannot be opened (" + f->errorString().toStdString() + ").");
    size_ = f->size();
    file_ = std::move(f);
    buf_.resize(kChunk);
}

RecordReader::~RecordReader() = default;

double RecordReader::read() {
    if (bufLen_ - bufPos_ < 8) {
        // Keep the unread tail, then refill.
        std::size_t tail = bufLen_ - bufPos_;
        std::memmove(buf_.data(), buf_.data() + bufPos_, tail);
        bufPos_ = 0;
        bufLen_ = tail;
        while (bufLen_ < 8) {
            qint64 got =
                file_->read(reinterpret_cast<char*>(buf_.data()) + bufLen_, static_cast<qint64>(buf_.size() - bufLen_));
            if (got < 0) throw IoError(name(path_), "could not be read (" + file_->errorString().toStdString() + ").");
            if (got == 0) throw IoError(name(path_), "ends before all of its records were read.");
            bufLen_ += static_cast<std::size_t>(got);
        }
    }
    double d = std::bit_cast<double>(loadLE(buf_.data() + bufPos_));
    bufPos_ += 8;
    pos_ += 8;
    return d;
}

RecordWriter::RecordWriter(const QString& path) : path_(path) {
    save_ = std::make_unique<QSaveFile>(path);
    // A folder that refuses temporary files still allows saving over a writable file.
    save_->setDirectWriteFallback(true);
    if (!save_->open(QIODevice::WriteOnly))
        throw IoError(name(path), "cannot be created (" + save_->errorString().toStdString() + ").");
    dev_ = save_.get();
    buf_.reserve(kChunk);
}

RecordWriter::RecordWriter(QIODevice& device, const QString& nm) : path_(nm), dev_(&device) { buf_.reserve(kChunk); }

RecordWriter::~RecordWriter() {
    if (save_ && save_->isOpen()) save_->cancelWriting();
}

void RecordWriter::write(double value) {
    unsigned char b[8];
    storeLE(b, std::bit_cast<std::uint64_t>(value));
    buf_.insert(buf_.end(), b, b + 8);
    if (buf_.size() >= kChunk) flush();
}

void RecordWriter::flush() {
    if (buf_.empty()) return;
    qint64 w = dev_->write(reinterpret_cast<const char*>(buf_.data()), static_cast<qint64>(buf_.size()));
    std::size_t n = buf_.size();
    buf_.clear();
    if (w != static_cast<qint64>(n)) {
        if (save_) save_->cancelWriting();
        throw IoError(name(path_), "could not be written (" + dev_->errorString().toStdString() + ").");
    }
}

void RecordWriter::commit() {
    flush();
    if (save_) {
        // QSaveFile buffers small writes and its commit() does not notice when writing that
        // buffer out fails (a full disk, a file size limit): it would replace the target with
        // a truncated file and report success. Flush first and give up on failure.
        if (!save_->flush()) {
            std::string why = save_->errorString().toStdString();
            save_->cancelWriting();
            throw IoError(name(path_), "could not be written (" + why + ").");
        }
        if (!save_->commit())
            throw IoError(name(path_), "could not be saved (" + save_->errorString().toStdString() + ").");
    }
}

} // namespace qm
