#pragma once
// A one-line progress bar on stderr: share done, steps per second and the current error.
// Shown only on a terminal, and only once a run has lasted long enough to need it.
#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

class Progress {
public:
    // total: the steps the run does at most; enabled false keeps it silent.
    Progress(bool enabled, std::int64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(std::int64_t done, double error);
    void finish(); // clears the line, if one was drawn

    // stderr is a terminal and the user did not ask for quiet.
    static bool wanted(bool quiet);

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool drawn_ = false;
    std::int64_t total_;
    Clock::time_point start_, next_;
};

} // namespace cli
