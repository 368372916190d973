/*
 * Draws a bar, the speed and the error on one line of standard error, over and over in place.
 * update() can be called at every step, since it returns early until the time in next_ has come
 * and then moves that time on. finish() wipes the line, and the destructor calls it too, so no bar
 * stays behind when an exception ends the run.
 */
#include "progress.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {
constexpr auto redraw = std::chrono::milliseconds(100);

// Short runs stay quiet: the bar shows once a run has lasted this long. QM_PROGRESS_AFTER_MS
// sets it, so that a test sees the bar whatever the machine's speed.
std::chrono::milliseconds firstDraw() {
    const char* text = std::getenv("QM_PROGRESS_AFTER_MS");
    long ms = 0;
    // Only a whole, non-negative number counts: "250" gives 250 ms, while "250ms" or "-1" falls
    // through to the default.
    if (text && *text) {
        const char* end = text + std::strlen(text);
        if (const auto [stop, ec] = std::from_chars(text, end, ms); ec == std::errc() && stop == end && ms >= 0)
            return std::chrono::milliseconds(ms);
    }
    return std::chrono::milliseconds(400);
}
} // namespace

bool Progress::wanted(bool quiet) { return !quiet && isatty(STDERR_FILENO) == 1; }

// A total of 0 or less becomes 1, so the share is never a division by zero.
Progress::Progress(bool enabled, std::int64_t total)
    : enabled_(enabled), total_(total > 0 ? total : 1), start_(Clock::now()), next_(start_ + firstDraw()) {}

Progress::~Progress() { finish(); }

void Progress::update(std::int64_t done, double error) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (now < next_) return;
    next_ = now + redraw;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double share = static_cast<double>(done) / static_cast<double>(total_);
    constexpr int width = 30;
    // At 15 of 60 steps the share is 0.25, and 7 of the 30 places are filled.
    const int filled = static_cast<int>(share * width);
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = 0;
    // The carriage return starts the line anew, and the escape at the end clears what a longer
    // earlier text left there.
    std::fprintf(stderr, "\r[%s] %3d%%  %lld/%lld steps  %.0f steps/s  error %.7f\033[K", bar,
                 static_cast<int>(share * 100), static_cast<long long>(done), static_cast<long long>(total_),
                 seconds > 0 ? static_cast<double>(done) / seconds : 0.0, error);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

} // namespace cli
