#include "training.h"

#include "progress.h"
#include "record.h"
#include "setup.h"

#include "engine/rightcount.h"
#include "platform/canvas.h"
#include "platform/ports.h"

#include <cfenv>
#include <chrono>
#include <csignal>

namespace cli {

namespace {

volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void onInterrupt(int) { interruptRequested = 1; }

// The run's message pump: where the window would see a click on "Stop!", the tool looks for
// Ctrl-C.
class InterruptPump : public qm::MessagePump {
public:
    InterruptPump(CNeuronet& net, TrainOutcome& out) : net_(net), out_(out) {}
    void processMessages() override {
        if (!interruptRequested) return;
        net_.Stopped = true;
        out_.interrupted = true;
    }

private:
    CNeuronet& net_;
    TrainOutcome& out_;
};

// The run's label: every caption follows one chart update, which is where the tool takes its
// curve point, draws its progress and, for a run to the target, applies the step cap.
class RunWatch : public qm::CaptionPort {
public:
    RunWatch(CNeuronet& net, const TrainSettings& s, TrainOutcome& out)
        : net_(net), s_(s), out_(out), progress_(s.progress, s.steps) {}

    void setCaption(const QString& t) override {
        text_ = t;
        // Learn charts after every tenth step and after its last; LearnToError after each block.
        out_.steps = s_.toTarget ? out_.steps + 10 : std::min(out_.steps + 10, s_.steps);
        if (s_.curve) out_.curve.push_back({out_.steps, net_.Error, CountRight(net_).right});
        if (s_.testEvery > 0 && s_.testSet && ++updates_ % s_.testEvery == 0)
            out_.testCurve.push_back({out_.steps, testCount()});
        progress_.update(out_.steps, net_.Error);
        if (s_.toTarget && out_.steps >= s_.steps) net_.Stopped = true;
    }
    QString caption() const override { return text_; }
    void repaintNow() override {}
    void finish() { progress_.finish(); }

private:
    // The run steps on after this, so the test set is swapped in only for the count, and the
    // count leaves the floating-point flags the run tests as they were.
    std::int32_t testCount() {
        std::fexcept_t flags;
        std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
        swapSets(net_, *s_.testSet);
        const std::int32_t right = CountRight(net_).right;
        swapSets(net_, *s_.testSet);
        std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
        return right;
    }

    CNeuronet& net_;
    const TrainSettings& s_;
    std::int64_t updates_ = 0;
    TrainOutcome& out_;
    Progress progress_;
    QString text_;
};

} // namespace

void runLengthFrom(const Args& a, TrainSettings& s) {
    if (a.has("steps") == a.has("target")) throw UsageError("give either --steps N or --target X.");
    if (a.has("steps") && a.has("max-steps")) throw UsageError("--max-steps goes with --target, not with --steps.");
    if (auto v = a.get("steps")) {
        s.toTarget = false;
        s.steps = parseInteger(*v, "steps", 1, INT32_MAX);
        return;
    }
    s.toTarget = true;
    s.target = parseReal(*a.get("target"), "target");
    s.steps = parseInteger(a.get("max-steps").value_or("1000000"), "max-steps", 10, INT64_MAX / 2);
}

std::vector<std::string> runLengthArgs(const TrainSettings& s) {
    if (!s.toTarget) return {"--steps", std::to_string(s.steps)};
    return {"--target", realText(s.target), "--max-steps", std::to_string(s.steps)};
}

TrainOutcome train(CNeuronet& net, const TrainSettings& s) {
    TrainOutcome out;
    net.Stopped = false;
    net.Eta = s.rate;
    net.Momentum = s.momentum;
    InterruptPump pump(net, out);
    qm::ImageModel chart(160, 80); // the window's ErrorImage
    RunWatch label(net, s, out);
    const auto start = std::chrono::steady_clock::now();
    if (s.toTarget) {
        net.LearnToError(pump, label, s.target, s.noise, chart);
        out.reached = net.Error <= s.target;
    } else {
        net.Learn(pump, static_cast<std::int32_t>(s.steps), s.target, s.noise, label, chart);
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    label.finish();
    out.error = net.Error;
    return out;
}

bool interrupted() { return interruptRequested != 0; }

void stopOnInterrupt() {
    struct sigaction now {};
    if (sigaction(SIGINT, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
    struct sigaction on {};
    on.sa_handler = onInterrupt;
    on.sa_flags = SA_RESETHAND; // the second Ctrl-C meets the default action
    sigemptyset(&on.sa_mask);
    sigaction(SIGINT, &on, nullptr);
}

std::uint64_t clockSeed() {
    auto ns = std::chrono::system_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
    return static_cast<std::uint64_t>(ns) % 1000000000000ull;
}

} // namespace cli
