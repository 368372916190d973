/*
 * Replaces a file with new content so that a failure part way leaves the old content in place or
 * recoverable. Bytes normally go to a temporary file beside the target, which finish() syncs and
 * commit() renames over it. Where that file cannot be made, they gather in memory, and commit()
 * first writes a locked, checksummed journal of the old content, then overwrites the target. The
 * restore functions later look for journals that no process holds locked and write their content
 * back. Writer and restorer must agree on how a target's path becomes a journal name.
 */
#include "platform/savefile.h"

#include "platform/errors.h"
#include "platform/filenames.h"
#include "platform/recordfile.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace qm {

namespace {

std::string reason(int err) { return std::strerror(err); }

bool statOf(const QByteArray& p, struct stat& st) { return ::stat(p.constData(), &st) == 0; }

// Gives "a" for "a/b", "/" for "/x" and "." for a bare "x", so the result can be opened or
// prefixed as it is.
QByteArray folderOf(const QByteArray& file) {
    const qsizetype slash = file.lastIndexOf('/');
    if (slash < 0) return ".";
    if (slash == 0) return "/";
    return file.left(slash);
}

// A rename is on the drive only once its folder is; a drive that cannot sync folders says
// EINVAL, and then there is nothing more to do.
int syncFolder(const QByteArray& file) {
    const int dir = ::open(folderOf(file).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    int err = 0;
    if (::fsync(dir) != 0 && errno != EINVAL) err = errno;
    ::close(dir);
    return err;
}

// The file a symbolic link points to, followed to its end; the path itself otherwise.
QByteArray resolved(const QByteArray& path) {
    QByteArray p = path;
    // The limit ends a circle of links. A link to a file that does not exist yet yields that
    // file's path, because lstat() fails there.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(p.constData(), link.data(), static_cast<std::size_t>(link.size()));
        if (n <= 0) return p;
        // readlink() adds no terminator; its return value is the only sign of where the text ends.
        link.resize(n);
        // A relative link counts from the folder of the link itself: /a/l pointing to b becomes
        // /a/b.
        p = link.startsWith('/') ? link : folderOf(p) + "/" + link;
    }
    return p;
}

// The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
// result is 0644.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Both names and checks journals: with another hash, journals already on the drive would no longer
// be found by their target, and would read as damaged.
std::uint64_t fnv1a(const char* data, std::size_t n, std::uint64_t h = 0xcbf29ce484222325ull) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 0x100000001b3ull;
    }
    return h;
}

// Low byte first whatever the machine, so 0x0102 is stored as 02 01 and six zeros.
void putU64(QByteArray& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
}
// Moves `at` past the number only on success; fewer than eight bytes left gives false and leaves
// both `at` and `v` alone.
bool getU64(const QByteArray& in, qsizetype& at, std::uint64_t& v) {
    if (in.size() - at < 8) return false;
    v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
    at += 8;
    return true;
}

// Writes all of `bytes` to `fd` from its start, cuts it there and syncs it; errno, else 0.
int writeAllAt0(int fd, const QByteArray& bytes) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t w = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (w < 0 && errno == EINTR) continue;
        // A write that takes nothing sets no errno and would repeat for ever, so it counts as an
        // I/O error.
        if (w <= 0) return w < 0 ? errno : EIO;
        done += w;
    }
    // The cut matters when the file was longer than `bytes`; without it the old tail would remain.
    // Empty `bytes` skip the loop and leave an empty file.
    if (::ftruncate(fd, bytes.size()) != 0 || ::fsync(fd) != 0) return errno;
    return 0;
}

// Reads from the descriptor's current position, so a caller that has moved it must seek first. On
// false, errno holds the reason and `out` may hold a part.
bool slurp(int fd, QByteArray& out) {
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) return true;
        out.append(buf, r);
    }
}

constexpr char kMagic[] = "QMJRNL01";

std::mutex notesLock;
std::vector<std::string> pendingNotes;

// The name depends on the exact bytes of the path, so callers pass it resolved and absolute;
// another spelling of the same file would give another journal.
QByteArray journalFor(const QByteArray& target) {
    const std::uint64_t h = fnv1a(target.constData(), static_cast<std::size_t>(target.size()));
    return encodePath(journalFolder()) + "/" + QByteArray::number(static_cast<qulonglong>(h), 16) + ".journal";
}

QByteArray absoluteOf(const QByteArray& p) {
    if (p.startsWith('/')) return p;
    QByteArray cwd(PATH_MAX, '\0');
    if (!::getcwd(cwd.data(), static_cast<std::size_t>(cwd.size()))) return p;
    cwd.resize(static_cast<qsizetype>(std::strlen(cwd.constData())));
    return cwd + "/" + p;
}

// For /a/b makes /a, then /a/b; folders already there are accepted. New ones are open to their
// owner alone, as journals hold copies of file content. On false, errno is that of mkdir().
bool makeFolders(const QByteArray& dir) {
    for (qsizetype at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        const QByteArray part = dir.left(at);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// A journal being written or held: kept open and locked for as long as its write goes on, so
// that another program restoring journals leaves it alone.
struct Journal {
    QByteArray path;
    // Closing also gives up the lock. The destructor does not remove the journal from the drive;
    // only dropJournal() does.
    int fd = -1;
    ~Journal() {
        if (fd >= 0) ::close(fd);
    }
};

// Writes the journal of `old` for `target` (absolute), synced, before the target is touched.
// errno, else 0.
int writeJournal(Journal& j, const QByteArray& target, const QByteArray& old) {
    const QByteArray dir = encodePath(journalFolder());
    if (!makeFolders(dir)) return errno;
    j.path = journalFor(target);
    // Layout: magic, length and bytes of the target path, length and bytes of the old content,
    // then a hash of all before it. A 4-byte path and 3 bytes of content make 8+8+4+8+3+8 = 39
    // bytes.
    QByteArray body = kMagic;
    putU64(body, static_cast<std::uint64_t>(target.size()));
    body += target;
    putU64(body, static_cast<std::uint64_t>(old.size()));
    body += old;
    putU64(body, fnv1a(body.constData(), static_cast<std::size_t>(body.size())));
    // The random ending keeps a half-written journal out of the *.journal listing of
    // restoreInterruptedSaves().
    QByteArray temp = j.path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    // Locked before the rename: the lock belongs to the open file, not its name, so the journal is
    // never visible under its final name unlocked while its writer is at work.
    int err = ::flock(fd, LOCK_EX) != 0 ? errno : writeAllAt0(fd, body);
    if (!err && ::rename(temp.constData(), j.path.constData()) != 0) err = errno;
    if (!err) err = syncFolder(j.path);
    if (err) {
        ::unlink(temp.constData());
        ::close(fd);
        return err;
    }
    j.fd = fd;
    return 0;
}

// Unlinks while the lock is still held, so a restorer cannot take the journal between the two
// steps. The folder sync keeps a removed journal from coming back after a power cut and undoing a
// completed save.
void dropJournal(Journal& j) {
    if (j.fd < 0) return;
    ::unlink(j.path.constData());
    syncFolder(j.path);
    ::close(j.fd);
    j.fd = -1;
}

// noteOf() turns Done, Failed and Damaged into a sentence for the user; None and Busy pass in
// silence.
enum class Restore { None, Busy, Done, Failed, Damaged };

// Restores from the journal at `path`; `target` names the file it was for.
Restore restoreFrom(const QByteArray& path, QByteArray& target, std::string& why) {
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Restore::None;
    // From here each return closes the descriptor, and with it the lock, through the destructor.
    Journal held;
    held.fd = fd;
    held.path = path;
    // Does not wait: a lock held elsewhere means the write is still going on.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return Restore::Busy;
    // Removed by its writer between our open and our lock: that write ended well.
    struct stat mine {
    }, now{};
    // An open descriptor outlives the removal of its name, so the name must still lead to the same
    // inode on the same device; otherwise it is gone or belongs to a newer journal.
    if (::fstat(fd, &mine) != 0 || ::stat(path.constData(), &now) != 0 || mine.st_ino != now.st_ino ||
        mine.st_dev != now.st_dev)
        return Restore::None;
    QByteArray body;
    if (!slurp(fd, body)) return Restore::Damaged;
    qsizetype at = static_cast<qsizetype>(sizeof kMagic - 1);
    std::uint64_t n = 0, sum = 0;
    if (body.size() < at + 8 || !body.startsWith(kMagic)) return Restore::Damaged;
    const qsizetype bodyEnd = body.size() - 8;
    // The hash has its own position, so that `at` stays at the first length, just after the magic.
    qsizetype sumAt = bodyEnd;
    if (!getU64(body, sumAt, sum) || sum != fnv1a(body.constData(), static_cast<std::size_t>(bodyEnd)))
        return Restore::Damaged;
    if (!getU64(body, at, n) || n > static_cast<std::uint64_t>(bodyEnd - at)) return Restore::Damaged;
    target = body.mid(at, static_cast<qsizetype>(n));
    at += static_cast<qsizetype>(n);
    // The content must fill the rest exactly. In the 39-byte example bodyEnd is 31 and `at` is 28
    // here, so only a length of 3 passes.
    if (!getU64(body, at, n) || n != static_cast<std::uint64_t>(bodyEnd - at - 0)) return Restore::Damaged;
    const QByteArray old = body.mid(at, static_cast<qsizetype>(n));
    // Opened without O_CREAT, so a file deleted since the interrupted save is not brought back.
    const int out = ::open(target.constData(), O_RDWR | O_CLOEXEC);
    if (out < 0) {
        if (errno == ENOENT) { // removed since: nothing to put back
            dropJournal(held);
            return Restore::None;
        }
        why = reason(errno);
        return Restore::Failed;
    }
    const int err = writeAllAt0(out, old);
    ::close(out);
    // The journal stays on the drive, so a later call can try again.
    if (err) {
        why = reason(err);
        return Restore::Failed;
    }
    // Dropped only after the target is written and synced. If the program dies before this, the
    // next restore writes the same bytes again.
    dropJournal(held);
    return Restore::Done;
}

std::optional<std::string> noteOf(Restore r, const QByteArray& target, const QByteArray& journal,
                                  const std::string& why) {
    const std::string name = target.toStdString();
    switch (r) {
    case Restore::Done:
        return fileMessage(decodePath(target), "was being saved when the program stopped; its old content was put "
                                               "back from the journal.");
    case Restore::Failed:
        return fileMessage(decodePath(target), "was being saved when the program stopped, and its old content "
                                               "could not be put back (" +
                                                   why + "); it is kept in " + journal.toStdString() + ".");
    // Names the journal rather than the target, whose path may not have been readable from it.
    case Restore::Damaged:
        return "The journal " + journal.toStdString() + " of an interrupted save is damaged; it was left alone.";
    default:
        return std::nullopt;
    }
}

} // namespace

QString journalFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    QByteArray base;
    // A relative XDG_CACHE_HOME is ignored. With HOME unset or empty too, the result is
    // /tmp/.cache/quillmark/journal.
    if (cache && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        base = QByteArray(home && *home ? home : "/tmp") + "/.cache";
    }
    return decodePath(base + "/quillmark/journal");
}

// `name` is more than text for messages: the journal's name and the path to restore come from it,
// so it must lead to the file that `file` has open.
void overwriteWithJournal(QFileDevice& file, const QByteArray& old, const QByteArray& data, const QString& name) {
    Journal j;
    if (const int err = writeJournal(j, absoluteOf(resolved(encodePath(name))), old))
        throw IoError(pathText(name), "could not be saved in place: its folder takes no temporary file, and the "
                                      "journal that keeps its old content until the write is done could not be "
                                      "written in " +
                                          pathText(journalFolder()) + " (" + reason(err) + "). The old file is kept.");
    overwriteKeepingOld(file, old, data, name);
    // Not reached when overwriteKeepingOld() throws; the journal is then closed and unlocked, but
    // remains on the drive.
    dropJournal(j);
}

std::vector<std::string> restoreInterruptedSaves() {
    std::vector<std::string> notes;
    const QByteArray dir = encodePath(journalFolder());
    // Journals are named in hexadecimal, so QDir reads their names as they are.
    for (const QString& f : QDir(decodePath(dir)).entryList({"*.journal"}, QDir::Files | QDir::Hidden)) {
        const QByteArray path = dir + "/" + f.toUtf8();
        QByteArray target;
        std::string why;
        const Restore r = restoreFrom(path, target, why);
        if (auto note = noteOf(r, target, path, why)) notes.push_back(*note);
    }
    return notes;
}

std::optional<std::string> restoreInterruptedSave(const QString& path) {
    // The same steps as in overwriteWithJournal(), so a file opened through a symbolic link finds
    // the journal of the file it points to.
    const QByteArray journal = journalFor(absoluteOf(resolved(encodePath(path))));
    struct stat st {};
    if (::stat(journal.constData(), &st) != 0) return std::nullopt;
    QByteArray target;
    std::string why;
    // noteOf() takes `target` and `why` by reference, so it sees what restoreFrom() put there,
    // whatever order the arguments are evaluated in.
    std::optional<std::string> note = noteOf(restoreFrom(journal, target, why), target, journal, why);
    if (note) {
        const std::lock_guard<std::mutex> lock(notesLock);
        pendingNotes.push_back(*note);
    }
    return note;
}

std::vector<std::string> takeRestoreNotes() {
    const std::lock_guard<std::mutex> lock(notesLock);
    // Leaves the list empty, so each note is handed out once.
    return std::exchange(pendingNotes, {});
}

// A constructor that throws runs no destructor; both throws here come while no descriptor is open
// and no temporary file exists.
SafeSave::SafeSave(const QString& path) : path_(path) {
    const QByteArray asked = encodePath(path);
    target_ = resolved(asked);
    struct stat st {};
    const bool exists = statOf(target_, st);
    if (exists && !S_ISREG(st.st_mode))
        throw IoError(pathText(path),
                      "is not a regular file (it is a folder, a device or a pipe), so nothing was saved.");
    // Beside the target means on the same file system, which rename() needs.
    temp_ = target_ + ".XXXXXX";
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    // mkostemp() creates the file with mode 0600, so the replaced file's permission bits, or those
    // of an ordinary new file, are set here.
    if (fd_ >= 0) {
        ::fchmod(fd_, exists ? (st.st_mode & 07777) : newFileMode());
    } else {
        // Taken before the second open() can change errno: the message tells why the temporary
        // file was refused.
        const std::string why = reason(errno);
        // From here on an empty temp_ is the sign of an in-place save that writeData(), finish()
        // and commit() test.
        temp_.clear();
        // A folder that refuses temporary files still allows saving over a writable file.
        if (exists) fd_ = ::open(target_.constData(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) throw IoError(pathText(path), "cannot be created (" + why + ").");
    }
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

SafeSave::~SafeSave() {
    if (!committed_) discard();
}

// May run more than once, as each resource is marked gone. In place, temp_ is empty, so the target
// itself is closed but not unlinked.
void SafeSave::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty()) ::unlink(temp_.constData());
    temp_.clear();
    inPlace_.clear();
    if (isOpen()) QIODevice::close();
}

qint64 SafeSave::writeData(const char* data, qint64 size) {
    // The first error sticks and refuses later writes, so no bytes can follow a gap; finish()
    // raises it even if the caller ignored the -1.
    if (!error_.empty() || finished_ || fd_ < 0) {
        if (error_.empty()) error_ = "the save was already finished";
        return -1;
    }
    if (temp_.isEmpty()) {
        // The target is not touched before commit().
        inPlace_.append(data, size);
        return size;
    }
    // A short write carries no reason (a file size limit, a drive filling up): the system
    // gives it when the rest is written.
    for (qint64 done = 0; done < size;) {
        const ssize_t w = ::write(fd_, data + done, static_cast<std::size_t>(size - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            error_ = w < 0 ? reason(errno) : reason(EIO);
            return -1;
        }
        done += w;
    }
    return size;
}

void SafeSave::put(const char* data, qint64 size) {
    if (size > 0 && write(data, size) != size) fail("could not be written", error_);
}

// `why` may be a reference to error_, so discard() must leave error_ as it is.
void SafeSave::fail(const std::string& what, const std::string& why) {
    discard();
    throw IoError(pathText(path_), what + " (" + why + ").");
}

// A second call does nothing, which lets commitTogether() finish a save that commit() finishes
// again. The sync must come before the rename, or a power cut could leave the new name on
// incomplete content.
void SafeSave::finish() {
    if (finished_) return;
    if (!error_.empty()) fail("could not be written", error_);
    if (fd_ < 0) fail("could not be written", "the save was given up");
    // Delayed allocation may only fail here, on a full disk.
    if (!temp_.isEmpty() && ::fsync(fd_) != 0) fail("could not be written", reason(errno));
    finished_ = true;
}

void SafeSave::commit() {
    finish();
    if (committed_) return;
    if (temp_.isEmpty()) {
        QByteArray old;
        if (::lseek(fd_, 0, SEEK_SET) != 0 || !slurp(fd_, old)) {
            // Read before discard(), whose system calls may change errno.
            const std::string why = reason(errno);
            discard();
            throw IoError(pathText(path_), "could not be read before saving over it (" + why + "); nothing was saved.");
        }
        // Only growth needs room: 1500 bytes over 1000 need 500 more, and are refused with 499
        // free. A drive that gives no valid answer skips the test.
        const QStorageInfo drive(decodePath(folderOf(target_)));
        if (drive.isValid() && drive.isReady() && inPlace_.size() > old.size() &&
            inPlace_.size() - old.size() > drive.bytesAvailable()) {
            // Worked out first, because discard() empties inPlace_.
            const std::string need = std::to_string(inPlace_.size() - old.size());
            discard();
            throw IoError(pathText(path_), "could not be saved: it needs " + need +
                                               " more bytes, and its drive has only " +
                                               std::to_string(drive.bytesAvailable()) + " free. The old file is kept.");
        }
        // Borrows the descriptor: DontCloseHandle leaves closing it to discard().
        QFile file;
        if (!file.open(fd_, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            fail("could not be written", file.errorString().toStdString());
        try {
            overwriteWithJournal(file, old, inPlace_, path_);
        } catch (const IoError&) {
            discard();
            throw;
        }
        committed_ = true;
        discard();
        return;
    }
    if (::rename(temp_.constData(), target_.constData()) != 0) fail("could not be saved", reason(errno));
    // The temporary name is gone after the rename; clearing it keeps discard() from unlinking
    // whatever might bear that name later.
    temp_.clear();
    ::close(fd_);
    fd_ = -1;
    committed_ = true;
    QIODevice::close();
    // Raised after the replace: the target already holds the new content and committed() is true.
    if (const int err = syncFolder(target_))
        throw IoError(pathText(path_), "was saved, but its folder could not be synced (" + reason(err) +
                                           "), so it may not survive a power cut.");
}

void commitTogether(const std::vector<SafeSave*>& saves) {
    // Temporary files are all written and synced before the first target changes, so a full drive
    // shows up here. An in-place save does its writing only in commit().
    for (SafeSave* s : saves) s->finish();
    std::string written;
    for (SafeSave* s : saves) {
        try {
            s->commit();
        } catch (const IoError& e) {
            // With nothing replaced yet the error passes on unchanged. If the third of three saves
            // fails, the message lists the first two.
            if (written.empty()) throw;
            throw IoError(e.file(), e.reason(), std::string(e.what()) + " Already written: " + written + ".");
        }
        written += (written.empty() ? "" : ", ") + pathText(s->path());
    }
}

} // namespace qm
