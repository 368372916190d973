/*
 * Keeps the window's state over a quit in a file of doubles and offers it at the next start.
 * saveSession takes a snapshot, and write stores it behind a short head, followed by a checksum.
 * offerSession reads and checks the file, holds the result in kept_ and shows either a button or
 * the reason it was refused. restoreSession hands the kept state to snapshot::restore and then
 * drops it.
 */
#include "session.h"

#include "axolon.h"

#include "platform/errors.h"
#include "platform/filenames.h"
#include "platform/recordfile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <bit>
#include <cmath>
#include <cstdio>

namespace session {

namespace {

// The first records of a session file: what it is, and the version of its layout.
constexpr double kMagic = 5133.0517; // "QM session"
// Raise it with a change to the head that write puts out, since read refuses every other number.
constexpr double kVersion = 1;

// FNV-1a over the bits of every record, so a damaged file is found before it is used.
std::uint64_t checksum(std::span<const double> records) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (double d : records) {
        const auto b = std::bit_cast<std::uint64_t>(d);
        for (int i = 0; i < 64; i += 8) h = (h ^ ((b >> i) & 0xff)) * 0x100000001b3u;
    }
    return h;
}

// The length in UTF-16 units comes first, then one record per unit: "ab" gives 2, 97, 98.
void putText(std::vector<double>& out, const QString& t) {
    out.push_back(static_cast<double>(t.size()));
    for (QChar c : t) out.push_back(c.unicode());
}

[[noreturn]] void damaged(const QString& file, const std::string& why) {
    throw qm::IoError(qm::pathText(file), why, "The last session was ignored: " + why + ".");
}

} // namespace

QString path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quillmark/session");
}

void write(const QString& file, const Kept& kept) {
    std::vector<double> head{kMagic, kVersion, static_cast<double>(kept.savedMs)};
    putText(head, kept.netName);
    head.push_back(kept.hasNet ? 1 : 0);
    head.push_back(kept.mode);
    head.push_back(kept.setSize);
    head.push_back(static_cast<double>(kept.state.size()));
    // The folder may not exist before the first save.
    QDir().mkpath(QFileInfo(file).absolutePath());
    qm::RecordWriter w(file);
    for (double d : head) w.write(d);
    for (double d : kept.state) w.write(d);
    std::uint64_t sum = checksum(head);
    // One pass over the state: the sum goes on where the head's ended.
    for (double d : kept.state) {
        const auto b = std::bit_cast<std::uint64_t>(d);
        for (int i = 0; i < 64; i += 8) sum = (sum ^ ((b >> i) & 0xff)) * 0x100000001b3u;
    }
    // A double holds whole numbers exactly only up to 2^53, so the 64-bit sum goes out as two
    // halves.
    w.write(static_cast<double>(sum >> 32));
    w.write(static_cast<double>(sum & 0xffffffffu));
    w.commit();
}

Kept read(const QString& file) {
    qm::RecordReader r(file, "Quillmark session");
    const std::int64_t n = r.recordCount();
    // The shortest file has 10 records: magic, version, time, name length 0, the network flag,
    // mode, set size, state size 0 and the two halves of the sum.
    if (n < 10) damaged(file, "the file is too short");
    std::vector<double> all(static_cast<std::size_t>(n));
    r.read(all);
    // Magic and version are tested ahead of the sum, so a foreign or differently laid out file
    // gets its own message.
    if (all[0] != kMagic) damaged(file, "the file is not a session of this program");
    if (all[1] != kVersion) damaged(file, "the session was written by another version");
    const std::uint64_t sum = checksum(std::span<const double>(all).first(all.size() - 2));
    if (static_cast<double>(sum >> 32) != all[all.size() - 2] ||
        static_cast<double>(sum & 0xffffffffu) != all[all.size() - 1])
        damaged(file, "the file is damaged");
    std::size_t pos = 2;
    auto next = [&]() -> double {
        // The last two records are the sum and must not be read as content.
        if (pos >= all.size() - 2) damaged(file, "the file is damaged");
        return all[pos++];
    };
    Kept k;
    k.savedMs = static_cast<std::int64_t>(next());
    const double len = next();
    // The test is turned round so that a NaN fails it too.
    if (!(len >= 0 && len <= 4096)) damaged(file, "the file is damaged");
    for (int i = 0; i < static_cast<int>(len); ++i) k.netName.append(QChar(static_cast<char16_t>(next())));
    k.hasNet = next() != 0;
    k.mode = next() == 'O' ? 'O' : 'P';
    k.setSize = static_cast<std::int32_t>(next());
    const double size = next();
    // The state has to fill exactly what lies between here and the sum: with 110 records and an
    // empty name pos is 8, so size must be 110 - 2 - 8 = 100.
    if (size != static_cast<double>(all.size() - 2 - pos)) damaged(file, "the file is damaged");
    k.state.assign(all.begin() + static_cast<std::ptrdiff_t>(pos), all.end() - 2);
    return k;
}

QString offer(const Kept& k, std::int64_t nowMs) {
    QStringList parts;
    if (!k.netName.isEmpty())
        parts << qm::shownPath(k.netName);
    else if (k.hasNet)
        parts << QStringLiteral("a new network");
    else
        parts << QStringLiteral("no network");
    if (k.setSize >= 0) {
        const bool ocr = k.mode == 'O';
        const char* what = ocr ? (k.setSize == 1 ? "letter" : "letters") : (k.setSize == 1 ? "pair" : "pairs");
        parts << QLocale().toString(k.setSize) + QLatin1Char(' ') + QLatin1String(what);
    }
    // A clock set back since the save gives a negative span, which counts as 0.
    const std::int64_t minutes = std::max<std::int64_t>(0, (nowMs - k.savedMs) / 60000);
    QString ago;
    // Divisions round down, and the limits make a singular needless for hours and days: 119
    // minutes stay minutes, 120 become 2 hours, and 2880 become 2 days.
    if (minutes < 1)
        ago = QStringLiteral("just now");
    else if (minutes < 120)
        ago = QStringLiteral("%1 minute%2 ago").arg(minutes).arg(minutes == 1 ? "" : "s");
    else if (minutes < 48 * 60)
        ago = QStringLiteral("%1 hours ago").arg(minutes / 60);
    else
        ago = QStringLiteral("%1 days ago").arg(minutes / (24 * 60));
    parts << ago;
    return QStringLiteral("Restore the last session\n(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace session

void TForm1::saveSession() {
    // A window without a network holds nothing to keep: a quit straight after starting must
    // not replace the session still on offer.
    if (!CurrentNet) return;
    try {
        session::Kept k;
        k.savedMs = QDateTime::currentMSecsSinceEpoch();
        k.netName = QFileInfo(netName_).fileName();
        k.hasNet = CurrentNet != nullptr;
        if (CurrentNet) {
            k.mode = CurrentNet->Mode;
            // setSize stays -1 when the mode shown has no set, and offer then leaves the set out.
            if (CurrentNet->Mode == 'O' && CurrentNet->LetterSet)
                k.setSize = CurrentNet->LetterSet->Count;
            else if (CurrentNet->Mode == 'P' && CurrentNet->Patterns)
                k.setSize = CurrentNet->Patterns->Count;
        }
        k.state = snapshot::take(*this);
        session::write(session::path(), k);
    } catch (const std::exception& e) {
        // The window closes all the same; the session of the quit before stays as it was.
        std::fprintf(stderr, "quillmark: the session was not kept: %s\n", e.what());
    }
}

void TForm1::offerSession() {
    SessionButton = new QPushButton(QStringLiteral("Restore the last session"), this);
    SessionButton->setToolTip(QStringLiteral("Puts back the network, its sets, the error chart and every "
                                             "control as they were when the window was last closed."));
    SessionButton->setObjectName(QStringLiteral("SessionButton"));
    SessionButton->setGeometry(8, 545, 185, 34); // below "Number of Neurons", shown at start
    SessionButton->installEventFilter(this);
    QWidget::setTabOrder(UndoButton, SessionButton);
    SessionButton->hide();
    connect(SessionButton, &QPushButton::clicked, this, guarded(&TForm1::restoreSession));
    // It shares the button's place, so the two are shown one at a time: the button for a readable
    // session, the line for a message.
    SessionLine = new QLabel(this);
    SessionLine->setObjectName(QStringLiteral("SessionLine"));
    SessionLine->setGeometry(8, 545, 185, 34);
    SessionLine->setWordWrap(true);
    SessionLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SessionLine->hide();
    const QString file = session::path();
    if (!QFileInfo::exists(file)) return;
    try {
        kept_ = std::make_unique<session::Kept>(session::read(file));
        SessionButton->setText(session::offer(*kept_, QDateTime::currentMSecsSinceEpoch()));
        SessionButton->show();
    } catch (const qm::Error& e) {
        SessionLine->setText(QString::fromStdString(e.what()));
        SessionLine->setToolTip(file);
        SessionLine->show();
    }
}

void TForm1::restoreSession() {
    if (runInProgress() || !kept_) return;
    try {
        // restore reads the whole state before it changes the form, so a refused one leaves the
        // window as it is.
        snapshot::restore(*this, kept_->state);
    } catch (const qm::Error& e) {
        SessionLine->setText(QStringLiteral("The last session could not be restored: ") +
                             QString::fromStdString(e.what()));
        SessionLine->show();
    }
    // Dropped after success and failure alike: the offer can be taken once, and the state's memory
    // is freed.
    kept_.reset();
    SessionButton->hide();
}
