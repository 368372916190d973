#pragma once
// Replay: where the generator stood when the network's weights were drawn (or loaded), and the
// runs since, as one command of the command-line tool that gives the same net file.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TForm1;

struct ReplayRun {
    std::int64_t steps = 0; // steps done; for a run to the target, its blocks of ten
    bool toTarget = false;
    double rate = 0, momentum = 0, noise = 0, target = 0;
};

struct ReplayLog {
    bool known = false;    // weights drawn by ">>Next" or "R", or loaded by "Load Net"
    bool fromFile = false; // loaded: netFile; drawn: sizes and mode
    QString netFile, sizes;
    char mode = 'P';
    std::uint64_t seed = 0, skip = 0; // the generator at the draw (or after the load): seed@skip
    std::vector<ReplayRun> runs;
    QString broken;      // why the runs since cannot be given as one command
    bool hasSet = false; // the runs so far trained on the set of this hash
    std::uint64_t setHash = 0;
    std::uint64_t at = 0; // where the generator stood after the last of them
};

// The command, or an empty text with `why` saying what stands in its way.
QString replayCommand(const TForm1& form, QString* why);
// What the view says about the draw and the runs.
QString replayStory(const TForm1& form);
// A hash of the training pairs, to tell an edited set.
std::uint64_t setHashOf(const TForm1& form);

// A section of the Insight window.
class ReplayView : public QWidget {
public:
    explicit ReplayView(TForm1& form);
    void refresh();
    QLabel* story = nullptr;
    QPlainTextEdit* command = nullptr;
    QPushButton* copy = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    TForm1& form_;
};
