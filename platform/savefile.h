#pragma once
// The one way anything here writes a file. A save writes into a temporary file beside its
// target, syncs it, renames it over the target and syncs the folder, so that a save that
// reported success survives a power cut and a failed one leaves the old file as it was.
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QFileDevice;

namespace qm {

// A target that exists and is not a regular file (a device, a pipe, a folder) is refused: a
// save would replace it by a regular file. A symbolic link is followed; the file it points to
// is replaced. Where no temporary file can be made beside a writable target (a read-only
// folder), the content is kept in memory and written over the target at commit(); a journal
// of the old content in the user's cache folder puts it back if the program dies meanwhile.
// Every failure raises IoError with the first reason the system gave.
class SafeSave : public QIODevice {
public:
    explicit SafeSave(const QString& path); // raises IoError when the file cannot be created
    ~SafeSave() override;                   // removes what an uncommitted save wrote
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    // Raises IoError when the system refuses the bytes; QIODevice::write() reports it by -1,
    // and finish() raises it then.
    void put(const char* data, qint64 size);
    void put(const QByteArray& bytes) { put(bytes.constData(), bytes.size()); }

    // Everything but the replace: the bytes are on the drive, in the temporary file. Raises
    // IoError when a write failed. Once finished, only commit() is left.
    void finish();
    // finish(), then the target is replaced. Raises IoError; the old file is then kept.
    void commit();

    const QString& path() const { return path_; }
    bool committed() const { return committed_; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    [[noreturn]] void fail(const std::string& what, const std::string& why);
    void discard();
    QString path_;       // as asked, for messages
    QByteArray target_;  // the file replaced, symbolic links followed, as the system names it
    QByteArray temp_;    // the temporary file; empty when writing in place
    int fd_ = -1;        // the temporary file, or the target itself when writing in place
    QByteArray inPlace_; // the content kept for an in-place write
    std::string error_;  // the first write's failure
    bool finished_ = false, committed_ = false;
};

// Commits saves together: each is finished first, and only when all are, they replace their
// targets in turn. When a replace fails, the IoError names the files already written.
void commitTogether(const std::vector<SafeSave*>& saves);

// Where the journals of in-place writes are kept: $XDG_CACHE_HOME/quillmark/journal, else
// ~/.cache/quillmark/journal.
QString journalFolder();

// Writes `data` over the open `file` (which holds `old`) as SafeSave's in-place write does:
// first a journal of `old`, synced, then the write; the journal goes once the file is synced.
// Raises IoError, the old content put back, as overwriteKeepingOld does; no journal, no write.
void overwriteWithJournal(QFileDevice& file, const QByteArray& old, const QByteArray& data, const QString& name);

// Puts back the old content of every file whose in-place write was cut short (the program
// died or the machine stopped), and removes those journals. One sentence per file, saying
// what was done, for the user. A journal whose write is still going on (its program alive)
// is left alone.
std::vector<std::string> restoreInterruptedSaves();
// The same for one file, before it is opened; nothing when it has no journal. The note is
// also kept for takeRestoreNotes().
std::optional<std::string> restoreInterruptedSave(const QString& path);
// The notes of restoreInterruptedSave() since the last call, for the user.
std::vector<std::string> takeRestoreNotes();

} // namespace qm
