#pragma once
// Paces work that only the screen needs (painting a window, drawing a live view) to a fixed
// rate. A request runs the frame at once when the last frame began at least an interval ago;
// otherwise the frame is held and runs once, when the interval is over, however many requests
// came in between. A frame does its work from the state of that moment, so what it shows is
// always the latest state, and a held frame is never dropped.
//
// The window paints through one clock at the display's rate (TForm1::event), so a training
// run that asks for a repaint at every chart update costs one paint per frame, not one per
// update. A live view owns a clock of its own at its own rate:
//
//     FrameClock view_{FrameClock::perSecond(20), [this] { drawDiagram(); }};
//     ... on every change: view_.request();
//
// A held frame runs from the event loop (or a training run's message pump) through a timer.
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

class FrameClock {
public:
    using Clock = std::chrono::steady_clock;

    // The interval between frames for at most `frames` frames a second, rounded up.
    static constexpr std::chrono::nanoseconds perSecond(std::int64_t frames) {
        return std::chrono::nanoseconds((1'000'000'000 + frames - 1) / frames);
    }
    // What a screen shows: 60 frames a second (1/60 s, rounded up).
    static constexpr std::chrono::nanoseconds displayRate{16'666'667};

    FrameClock(std::chrono::nanoseconds interval, std::function<void()> frame);
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // Asks for a frame: now, or once at the end of the interval.
    void request();
    // Runs a frame as soon as the rate allows, waiting for it here if need be: for a state that
    // must be seen before the thread is busy for long, such as the "calculating..." of a run.
    void runAtNextSlot();
    // Holds every frame until `until`, however due, unless release() comes first. A held frame
    // then runs once the hold and the interval are over, from the event loop.
    void holdUntil(Clock::time_point until);
    void release();
    // Whether a frame is held for the end of the interval (or of a hold).
    bool pending() const { return held_; }
    // Frames run so far.
    std::int64_t frames() const { return frames_; }
    // The earliest time the next frame may run: the last frame's time and an interval.
    Clock::time_point nextSlot() const { return started_ ? last_ + interval_ : Clock::time_point{}; }

    // Where the time comes from; tests set a clock of their own.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

private:
    bool due(Clock::time_point t) const;
    std::chrono::nanoseconds untilDue(Clock::time_point t) const;
    void runFrame(Clock::time_point at);
    void onTimer();
    void arm(std::chrono::nanoseconds in);

    std::chrono::nanoseconds interval_;
    std::function<void()> frame_;
    QTimer timer_;
    Clock::time_point last_{};
    Clock::time_point holdUntil_{}; // no frame before this time
    bool started_ = false;          // a frame has run, so last_ holds its time
    bool held_ = false;
    bool running_ = false; // a frame is running: a request from inside it waits for the next
    std::int64_t frames_ = 0;
};
