#pragma once
// Files of 8-byte records, each one little-endian IEEE double.
#include <QString>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QFileDevice;
class QIODevice;

namespace qm {

class SafeSave;

// How every message about a file begins: File "name" followed by the problem.
std::string fileMessage(const QString& path, const std::string& problem);

// Reads records in sequence. Opens read-only, so a write-protected file opens.
// A read past the end raises IoError naming the file.
class RecordReader {
public:
    // Raises IoError when the file cannot be opened. `kind` names what the file should be
    // ("Quillmark network file") in the messages that refuse it.
    explicit RecordReader(const QString& path, std::string kind = "file of records");
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    double read() {
        if (bufLen_ - bufPos_ < 8) refill();
        double d = decode(buf_.data() + bufPos_);
        bufPos_ += 8;
        pos_ += 8;
        return d;
    }
    // The next out.size() records, decoded a block at a time; the same as that many read()s.
    void read(std::span<double> out);
    // Whole records left to read; a trailing partial record does not count.
    std::int64_t remaining() const { return (size_ - pos_) / 8; }
    std::int64_t recordCount() const { return size_ / 8; }
    const QString& path() const { return path_; }

    // Reads a header record (less `offset`) as a 32-bit whole number; else raises RangeError
    // saying the file is not of its kind because `what` is no such number.
    std::int32_t readWhole(const std::string& what, double offset = 0.0);
    // The two ways a reader refuses its file, before the reason: a file that is not of its
    // kind (a header that makes no sense), or one of its kind that is damaged.
    std::string notOfKind(const std::string& why) const;
    std::string damaged(const std::string& why) const;
    [[noreturn]] void failNotOfKind(const std::string& why) const; // as IoError
    [[noreturn]] void failDamaged(const std::string& why) const;   // as IoError

private:
    static double decode(const unsigned char* p) {
        static_assert(sizeof(double) == 8);
        std::uint64_t v = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&v, p, 8);
        } else {
            for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
        }
        return std::bit_cast<double>(v);
    }
    void refill(); // at least one whole record in the buffer, else raises IoError
    QString path_;
    std::string kind_;
    std::unique_ptr<QIODevice> file_;
    std::vector<unsigned char> buf_;
    std::size_t bufPos_ = 0, bufLen_ = 0;
    std::int64_t size_ = 0, pos_ = 0;
};

// Writes records. On a path, through a SafeSave: the target is replaced only by commit(),
// when every record was written; a writer destroyed without commit() leaves an existing file
// as it was. A failure reports the first error the system gave.
class RecordWriter {
public:
    explicit RecordWriter(const QString& path); // raises IoError when the file cannot be created
    // Writes into a save that the caller commits, with others (see commitTogether).
    explicit RecordWriter(SafeSave& save);
    // Writes straight to an open device (tests use a device that fails after N bytes).
    RecordWriter(QIODevice& device, const QString& name);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    void write(double value);
    // Raises IoError when a write or the final replace failed. Into a save the caller
    // commits, the records are written and the save finished, not committed.
    void commit();

private:
    void flush();
    QString path_;
    std::unique_ptr<SafeSave> own_;
    SafeSave* save_ = nullptr;
    QIODevice* dev_ = nullptr;
    std::vector<unsigned char> buf_;
};

// Writes `data` over the open file `file`, which holds `old`, and cuts it to the new length;
// when any step fails, writes `old` back and cuts the file to its old length, then raises
// IoError with the first error. The direct path of RecordWriter; tests give it a failing file.
void overwriteKeepingOld(QFileDevice& file, const QByteArray& old, const QByteArray& data, const QString& name);

} // namespace qm
