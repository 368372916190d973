#pragma once
// One training run as the window's learning commands do it: Learn for a step count,
// LearnToError for a target, the error measured and charted every ten steps on headless
// ports, so the arithmetic and the random sequence are the window's own.
#include "args.h"

#include "engine/neuronet.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct DataSet;

struct TrainSettings {
    double rate = 0.2, momentum = 0.5, noise = 0.05, target = 0.005; // the window's start values
    bool toTarget = false;
    // The step count, or for a run to the target its cap (reached at a block of ten).
    std::int64_t steps = 0;
    bool curve = false;    // record a point at every chart update
    bool progress = false; // draw the progress bar
    // With a test set: its right count at every testEvery-th chart update (0: never).
    std::int64_t testEvery = 0;
    DataSet* testSet = nullptr;
};

struct CurvePoint {
    std::int64_t step = 0;
    double error = 0;
    std::int32_t right = 0;
};

// The test set's right count at a chart update.
struct TestPoint {
    std::int64_t step = 0;
    std::int32_t right = 0;
};

struct TrainOutcome {
    std::int64_t steps = 0;
    double error = 0;            // the network's Error at the end, as the window shows it
    std::optional<bool> reached; // only for a run to the target
    std::vector<CurvePoint> curve;
    std::vector<TestPoint> testCurve; // every testEvery-th chart update
    double seconds = 0;
    bool interrupted = false; // Ctrl-C stopped the run, as the window's "Stop!" does
};

// --steps N, or --target X with --max-steps N: exactly one of the two runs.
void runLengthFrom(const Args& args, TrainSettings& settings);
// The options that give a child process the same run length.
std::vector<std::string> runLengthArgs(const TrainSettings& settings);

// From here on Ctrl-C stops a run at its next chart update instead of ending the process; a
// second Ctrl-C ends it. Nothing changes where SIGINT is ignored (a job in the background).
void stopOnInterrupt();
bool interrupted(); // Ctrl-C was pressed since stopOnInterrupt

// Clears the stop request, sets the rate and momentum, and runs. Raises what the run raises
// (a floating-point error, for example); the network then holds the steps done so far.
TrainOutcome train(CNeuronet& net, const TrainSettings& settings);

// A seed from the clock, small enough to give back as --seed.
std::uint64_t clockSeed();

} // namespace cli
