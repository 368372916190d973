#include "frameclock.h"

#include <algorithm>
#include <thread>

FrameClock::FrameClock(std::chrono::nanoseconds interval, std::function<void()> frame)
    : interval_(interval), frame_(std::move(frame)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { onTimer(); });
}

void FrameClock::request() {
    const Clock::time_point t = now();
    if (!running_ && (!started_ || t - last_ >= interval_)) {
        // Due: also a held frame whose timer has not yet come (a run pumps only now and then).
        held_ = false;
        timer_.stop();
        runFrame(t);
        return;
    }
    if (held_) return; // the held frame will show this change as well
    held_ = true;
    arm(interval_ - (t - last_));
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
    if (running_ || t - last_ < interval_) {
        arm(interval_ - (t - last_));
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
