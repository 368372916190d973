#include "frameclock.h"

#include <algorithm>
#include <thread>

FrameClock::FrameClock(std::chrono::nanoseconds interval, std::function<void()> frame)
    : interval_(interval), frame_(std::move(frame)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { onTimer(); });
}

bool FrameClock::due(Clock::time_point t) const {
    return !running_ && t >= holdUntil_ && (!started_ || t - last_ >= interval_);
}

std::chrono::nanoseconds FrameClock::untilDue(Clock::time_point t) const {
    const Clock::time_point at = std::max(started_ ? last_ + interval_ : t, holdUntil_);
    return at - t;
}

void FrameClock::request() {
    const Clock::time_point t = now();
    if (due(t)) {
        // Due: also a held frame whose timer has not yet come (a run pumps only now and then).
        held_ = false;
        timer_.stop();
        runFrame(t);
        return;
    }
    if (held_) return; // the held frame will show this change as well
    held_ = true;
    arm(untilDue(t));
}

void FrameClock::holdUntil(Clock::time_point until) {
    holdUntil_ = until;
    if (held_) arm(untilDue(now()));
}

void FrameClock::release() {
    if (holdUntil_ == Clock::time_point{}) return;
    holdUntil_ = {};
    if (held_) arm(untilDue(now()));
}

void FrameClock::runAtNextSlot() {
    if (running_) {
        request();
        return;
    }
    const Clock::time_point t = now();
    if (started_ && t - last_ < interval_) std::this_thread::sleep_for(interval_ - (t - last_));
    held_ = false;
    timer_.stop();
    runFrame(std::max(now(), started_ ? last_ + interval_ : t));
}

void FrameClock::onTimer() {
    if (!held_) return;
    const Clock::time_point t = now();
    // A timer may come early by its rounding, or late in a training run's message pump.
    if (!due(t)) {
        arm(untilDue(t));
        return;
    }
    held_ = false;
    runFrame(t);
}

void FrameClock::arm(std::chrono::nanoseconds in) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(in, std::chrono::nanoseconds(0)));
    timer_.start(ms);
}

void FrameClock::runFrame(Clock::time_point at) {
    last_ = at;
    started_ = true;
    ++frames_;
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(running_);
    frame_();
}
