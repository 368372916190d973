/*
 * Records how the current network came about and turns that record into a command line.
 * replayBefore stores the generator position, step count, set hash and network pointer ahead of a
 * command; replayAfter compares them with the state afterwards to see whether weights were drawn
 * or loaded or a run was done. A draw or load starts the log anew, and a run is added to it.
 * replayStory and replayCommand read the log without changing it, and ReplayView shows both.
 */
#include "replay.h"

#include "axolon.h"

#include "platform/filenames.h"
#include "platform/localenum.h"
#include "platform/random.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <bit>
#include <cstring>

namespace {

// The draws InitWeights makes, or moves past: every entry of the used slices.
std::uint64_t drawsOf(const Cwmatrix& m) {
    // One slice less than LayerCount, each counted as a full square: LayerCount 3 and Size 10 give
    // 2 * 10 * 10 = 200 draws. The side is widened first, so the product is formed in 64 bits.
    const auto side = static_cast<std::uint64_t>(m.Size);
    return static_cast<std::uint64_t>(m.LayerCount > 0 ? m.LayerCount - 1 : 0) * side * side;
}

// The position n draws before the generator's.
std::uint64_t drawsBefore(std::uint64_t n) {
    const qm::RandomPosition now = qm::randomPosition();
    // Unsigned 0 - n wraps to 2^64 - n, which the skip has to treat as n draws back. The generator
    // is really moved for this, so its state is put back before returning.
    qm::randomSkip(0 - n);
    const std::uint64_t then = qm::randomPosition().state;
    qm::randomSeed(now.state);
    return then;
}

QString number(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

QString sizesOf(const CNeuronet& net) {
    QStringList parts;
    // Each size is one below the layer's Count: counts of 36, 11 and 27 read "35-10-26".
    for (const CNeuronlayer& l : net.Layers) parts << QString::number(l.Count - 1);
    return parts.join(QLatin1Char('-'));
}

bool isRun(const QString& name) {
    return name.endsWith(QLatin1String(" steps")) || name.endsWith(QLatin1String(" step")) ||
           name == QLatin1String("<< To Error");
}

// The tool reads words as the shell gives them: quoted where a name has a space. A name with
// bytes that are not UTF-8 (qm::decodePath) is spelled out in $'...', which the shell turns
// back into those bytes, where a text copied from the window could not hold them.
QString word(const QString& w) {
    if (w != qm::shownPath(w)) {
        QString q = QStringLiteral("$'");
        for (QChar c : w) {
            // Such a byte stands in the text as the code unit 0xdc00 plus its value, so 0xdce9 is
            // written as \xe9.
            if (c.unicode() >= 0xdc80 && c.unicode() <= 0xdcff)
                q += QStringLiteral("\\x%1").arg(c.unicode() - 0xdc00, 2, 16, QLatin1Char('0'));
            else if (c == QLatin1Char('\'') || c == QLatin1Char('\\'))
                q += QLatin1Char('\\') + c;
            else
                q += c;
        }
        return q + QLatin1Char('\'');
    }
    // An empty word also needs the quotes, or it would vanish from the command line.
    if (!w.isEmpty() && !w.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9_./@:+=,-]")))) return w;
    QString q = w;
    // Nothing can be escaped inside single quotes, so each one closes the quoting, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

} // namespace

// FNV-1a over the bits of Count and of the inputs and targets, pair by pair. Bits rather than
// values are mixed, so 0.0 and -0.0 count as different. Without a set the result is 0.
std::uint64_t setHashOf(const TForm1& form) {
    std::uint64_t h = 0xcbf29ce484222325u;
    auto mix = [&h](double d) {
        const auto b = std::bit_cast<std::uint64_t>(d);
        for (int i = 0; i < 64; i += 8) h = (h ^ ((b >> i) & 0xff)) * 0x100000001b3u;
    };
    const CMusterSatz* p = form.CurrentNet ? form.CurrentNet->Patterns.get() : nullptr;
    if (!p) return 0;
    mix(p->Count);
    for (std::int32_t i = 0; i < p->Count; ++i) {
        for (double v : p->GetPair(i).Inputs) mix(v);
        for (double v : p->GetPair(i).Targets) mix(v);
    }
    return h;
}

// Has to run ahead of the command whose outcome replayAfter judges. The network pointer is kept
// for comparison alone and is not followed, as the command may have destroyed that network.
void TForm1::replayBefore() {
    replayAt_ = {qm::randomPosition().state, Curve.steps, setHashOf(*this), runsBegun_, getsolle(), CurrentNet.get()};
    nestedChange_ = false;
}

// Judges a command by its name and by what it really changed: a ">>Next" that left the old network
// in place, or a run without a new step, leaves the log as it was.
void TForm1::replayAfter(const QString& name) {
    ReplayLog& log = Replay;
    const std::uint64_t now = qm::randomPosition().state;
    const bool replaced = CurrentNet.get() != replayAt_.net;
    // Clears what belonged to the earlier weights. seed and skip are left to the caller, since the
    // cases below derive them differently.
    auto drawn = [&](bool fromFile) {
        log.known = true;
        log.fromFile = fromFile;
        log.netFile = fromFile ? netName_ : QString();
        log.sizes = sizesOf(*CurrentNet);
        log.mode = CurrentNet->Mode;
        log.runs.clear();
        log.broken.clear();
        log.hasSet = false;
        log.at = now;
    };
    if (!CurrentNet || !CurrentNet->Matrix) return;
    if (name == QLatin1String(">>Next") && replaced) {
        drawn(false);
        log.seed = drawsBefore(drawsOf(*CurrentNet->Matrix)); // the clock's seed, where InitWeights drew
        log.skip = 0;
    } else if (name == QLatin1String("Load Net") && replaced) {
        drawn(true);
        // The generator's present position is written as a seed and a count: with 200 draws, the
        // position 200 back becomes the seed and skip is 200, so seed@skip names where it stands
        // now.
        log.skip = drawsOf(*CurrentNet->Matrix);
        log.seed = drawsBefore(log.skip);
    } else if (name.startsWith(QLatin1String("R ")) && now != replayAt_.position) {
        // Drawn from where the generator stood, counted from the seed of the network's matrix.
        const bool had = log.known;
        drawn(false);
        // With no earlier seed the draw's own start becomes the seed, and the count below comes to
        // 0. Otherwise the old seed stays and skip is the distance from it.
        if (!had) log.seed = replayAt_.position;
        log.skip = qm::randomDrawsBetween({log.seed}, {replayAt_.position});
    } else if (isRun(name) && log.known && Curve.steps > replayAt_.curveSteps) {
        ReplayRun run;
        run.steps = Curve.steps - replayAt_.curveSteps;
        run.toTarget = name == QLatin1String("<< To Error");
        run.rate = CurrentNet->Eta;
        run.momentum = CurrentNet->Momentum;
        // Text that is no number counts as noise 0.
        run.noise = qm::parseReal(EditNoise->text()).value_or(0);
        run.target = replayAt_.target;
        const std::uint64_t hash = setHashOf(*this);
        // Only the first reason is kept. One command can stand for the runs only if each starts
        // where the generator stood after the draw or the run before, has no other run nested in
        // it and uses the same set.
        if (log.broken.isEmpty()) {
            if (replayAt_.position != log.at)
                log.broken = QStringLiteral("the generator moved between the runs");
            else if (nestedChange_ || runsBegun_ - replayAt_.runsBegun > 1)
                log.broken = QStringLiteral("another command ran during a run");
            else if (hash != replayAt_.setHash)
                log.broken = QStringLiteral("the set was edited during a run");
            else if (log.hasSet && log.setHash != hash)
                log.broken = QStringLiteral("the set was edited between the runs");
        }
        // A run is recorded even when the log is broken, so the story still lists it; only the
        // command is refused.
        log.hasSet = true;
        log.setHash = hash;
        log.runs.push_back(run);
        log.at = now;
    }
}

// Call it when the form's set equals the file's content: the hash taken here later tells
// replayCommand whether the path may still stand for the set.
void TForm1::noteSetFile(const QString& path) {
    setFile_ = path;
    setFileHash_ = setHashOf(*this);
}

QString replayStory(const TForm1& form) {
    const ReplayLog& log = form.Replay;
    if (!log.known) return QStringLiteral("No weights drawn or loaded yet: \">>Next\", \"R\" or \"Load Net\" first.");
    QString t = log.fromFile ? QStringLiteral("Weights loaded from %1; the generator then stood at %2@%3.")
                                   .arg(qm::shownPath(QFileInfo(log.netFile).fileName()))
                                   .arg(log.seed)
                                   .arg(log.skip)
                             : QStringLiteral("Weights of the %1 network drawn with the generator at %2@%3 "
                                              "(seed@draws).")
                                   .arg(log.sizes)
                                   .arg(log.seed)
                                   .arg(log.skip);
    if (log.runs.empty()) return t + QStringLiteral("\nNo runs since.");
    t += QStringLiteral("\nRuns since:");
    int n = 0;
    for (const ReplayRun& r : log.runs)
        t += QStringLiteral("\n%1. %2 steps%3, rate %4, momentum %5, noise %6")
                 .arg(++n)
                 .arg(QLocale().toString(static_cast<qlonglong>(r.steps)))
                 .arg(r.toTarget ? QStringLiteral(" to the error %1").arg(number(r.target)) : QString())
                 .arg(number(r.rate), number(r.momentum), number(r.noise));
    return t;
}

// The first check that fails gives the reason. why may be null. It can also hold a text beside a
// command: when no file matches the present set, SET stands in the command and why says so.
QString replayCommand(const TForm1& form, QString* why) {
    const ReplayLog& log = form.Replay;
    auto refuse = [why](const QString& w) {
        if (why) *why = w;
        return QString();
    };
    if (!log.known) return refuse(QStringLiteral("No weights drawn or loaded yet."));
    if (log.runs.empty()) return refuse(QStringLiteral("No runs since the weights were drawn."));
    if (!log.broken.isEmpty()) return refuse(QStringLiteral("No command gives this network: ") + log.broken + '.');
    const std::uint64_t hash = setHashOf(form);
    if (hash != log.setHash)
        return refuse(QStringLiteral("No command gives this network: the set was edited after the runs."));
    QString set = QStringLiteral("SET");
    if (why) why->clear();
    if (!form.setFile_.isEmpty() && form.setFileHash_ == hash)
        set = form.setFile_;
    else if (why)
        *why = QStringLiteral("The set was edited since it was last opened or saved: save it and put its file in "
                              "place of SET.");
    QStringList w{QStringLiteral("quillmark-cli"), QStringLiteral("train"), word(set)};
    if (log.fromFile)
        w << QStringLiteral("--net") << word(log.netFile);
    else
        w << QStringLiteral("--new") << log.sizes << QStringLiteral("--mode")
          << (log.mode == 'O' ? QStringLiteral("ocr") : QStringLiteral("simple"));
    w << QStringLiteral("--seed") << QStringLiteral("%1@%2").arg(log.seed).arg(log.skip) << QStringLiteral("-o")
      << QStringLiteral("replay.net");
    bool first = true;
    for (const ReplayRun& r : log.runs) {
        if (!first) w << QStringLiteral("--then");
        first = false;
        w << QStringLiteral("--rate") << number(r.rate) << QStringLiteral("--momentum") << number(r.momentum)
          << QStringLiteral("--noise") << number(r.noise);
        // A run to a target goes out with both its target and the steps it did as the limit.
        if (r.toTarget)
            w << QStringLiteral("--target") << number(r.target) << QStringLiteral("--max-steps")
              << QString::number(r.steps);
        else
            w << QStringLiteral("--steps") << QString::number(r.steps);
    }
    return w.join(QLatin1Char(' '));
}

ReplayView::ReplayView(TForm1& form) : form_(form) {
    setObjectName(QStringLiteral("ReplayView"));
    auto* layout = new QVBoxLayout(this);
    story = new QLabel(this);
    story->setWordWrap(true);
    story->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command = new QPlainTextEdit(this);
    command->setReadOnly(true);
    command->setAccessibleName(QStringLiteral("Replay command"));
    copy = new QPushButton(QStringLiteral("Copy command"), this);
    copy->setToolTip(QStringLiteral("Copies the command-line tool's command that gives this network's net file, bit "
                                    "for bit"));
    layout->addWidget(story);
    layout->addWidget(command, 1);
    layout->addWidget(copy, 0, Qt::AlignLeft);
    // Refreshed first, since runs or edits may have come after the view was last filled.
    connect(copy, &QPushButton::clicked, this, [this] {
        refresh();
        if (QClipboard* c = QGuiApplication::clipboard()) c->setText(command->toPlainText());
    });
}

void ReplayView::refresh() {
    QString why;
    const QString cmd = replayCommand(form_, &why);
    story->setText(replayStory(form_) + (why.isEmpty() ? QString() : QStringLiteral("\n\n") + why));
    command->setPlainText(cmd);
    copy->setEnabled(!cmd.isEmpty());
}

void ReplayView::showEvent(QShowEvent* e) {
    refresh();
    QWidget::showEvent(e);
}
