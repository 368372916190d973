// quillmark-cli train: trains a net file or a new network on a pattern or letter file.
#include "commands.h"
#include "curve.h"
#include "progress.h"
#include "record.h"
#include "setup.h"
#include "training.h"

#include "engine/netfile.h"
#include "engine/rightcount.h"
#include "platform/errors.h"
#include "platform/random.h"
#include "platform/savefile.h"

#include <cstdio>

namespace cli {

namespace {

// Built once on the first call. The exit statuses promised in its closing text are the ones
// trainCommand returns, so both have to change together.
const CommandSpec& trainSpec() {
    static const CommandSpec spec{
        "train",
        "TRAINFILE",
        "Trains a network on a pattern file (.pat, Simple mode) or a letter file (.ocr, OCR mode)\n"
        "with the window's learning commands: a fixed number of steps (--steps), or blocks of ten\n"
        "steps until the error is at or below the target (--target, capped by --max-steps).\n"
        "The error is measured with noise every ten steps, as the window's chart does.",
        {
            sharedOption("net"),
            sharedOption("new"),
            sharedOption("mode"),
            {"out", 'o', "FILE", "write the trained network to this net file"},
            {"no-save", 0, nullptr, "write no net file"},
            {"rate", 0, "X", "learning rate (default 0.2)"},
            {"momentum", 0, "X", "momentum (default 0.5)"},
            {"noise", 0, "X", "noise share of the error measurement, 0 to 1 (default 0.05)"},
            sharedOption("steps"),
            sharedOption("target"),
            sharedOption("max-steps"),
            sharedOption("seed"),
            sharedOption("test"),
            sharedOption("test-every"),
            {"curve", 0, "FILE", "write step, error and right count of every chart update as CSV"},
            {"plot", 0, "FILE", "draw that curve into a PNG picture"},
            {"json", 0, nullptr, "print the outcome as one JSON line"},
            sharedOption("quiet"),
            sharedOption("help"),
        },
        "The same seed and options give the same net file, bit for bit. Without --seed the seed\n"
        "comes from the clock and is printed. --seed S@K starts K draws after seed S, where the\n"
        "window's generator stood (its Replay view gives the whole command). \"--then\" followed\n"
        "by --rate, --momentum, --noise and --steps or --target (with --max-steps) trains once\n"
        "more after the run before, as a second learning command in the window does; options\n"
        "not given keep their values. With --test-every the curve gets a test_right\n"
        "column and the JSON line a test_curve field (\"step:right\" pairs).\n"
        "Ctrl-C stops the training at its next chart update, as the window's \"Stop!\" does, and\n"
        "writes what was trained; a second Ctrl-C ends the program at once.\n"
        "Exit status: 0 done, 1 target not reached (the net is still written) or the training\n"
        "ended with an error (nothing written), 2 bad usage or a bad file (nothing written),\n"
        "130 stopped by Ctrl-C.\n"};
    return spec;
}

// What a run after "--then" may set.
const CommandSpec& thenSpec() {
    // Lists only what may differ between runs on one network; the files, the seed and the outputs
    // belong to the first part of the command line.
    static const CommandSpec spec{"train ... --then",
                                  "",
                                  "One more run after the run before, on the same network and set.",
                                  {
                                      {"rate", 0, "X", "learning rate (default: the run before's)"},
                                      {"momentum", 0, "X", "momentum (default: the run before's)"},
                                      {"noise", 0, "X", "noise share (default: the run before's)"},
                                      sharedOption("steps"),
                                      sharedOption("target"),
                                      sharedOption("max-steps"),
                                      sharedOption("help"),
                                  }};
    return spec;
}

// Options that are absent leave the passed settings untouched, which is how a later run inherits
// from the one before. The run length is not inherited in this way: runLengthFrom throws unless
// exactly one of --steps and --target is given.
TrainSettings settingsFrom(const Args& a, TrainSettings s = {}) {
    if (auto v = a.get("rate")) s.rate = parseReal(*v, "rate");
    if (auto v = a.get("momentum")) s.momentum = parseReal(*v, "momentum");
    if (auto v = a.get("noise")) s.noise = parseShare(*v, "noise");
    runLengthFrom(a, s);
    return s;
}

// Prints a line only for values the record holds, so a run with a fixed number of steps shows no
// target line and a run without a test set no test count.
void printOutcome(const RunRecord& r, const std::string& out) {
    printOut("seed: %llu\n", static_cast<unsigned long long>(r.seed));
    printOut("steps: %lld\n", static_cast<long long>(r.steps));
    if (r.error) printOut("error: %.7f\n", *r.error);
    // The text built for a missed target is a temporary that lives until the whole call has ended,
    // so its c_str() stays valid while it is printed.
    if (r.target && r.reached)
        printOut("target %g %s\n", *r.target,
                 *r.reached ? "reached" : ("not reached within " + std::to_string(r.maxSteps) + " steps").c_str());
    if (r.right) printOut("right: %d of %d\n", *r.right, *r.of);
    if (r.testRight) printOut("test right: %d of %d\n", *r.testRight, *r.testOf);
    if (!out.empty()) printOut("net written to %s\n", out.c_str());
}

} // namespace

// A null pointer selects printing the outcome instead of handing it back as a JSON line.
int trainCommand(const std::vector<std::string>& words) { return trainCommand(words, nullptr); }

// Works in a fixed order: check options and output paths, load the net and its sets, seed, train,
// count, then write all files together. Wrong usage therefore shows before time is spent on
// training. With jsonLine set, the outcome goes into that string and is not printed.
int trainCommand(const std::vector<std::string>& words, std::string* jsonLine) {
    // Runs after the first, each behind a "--then".
    std::vector<std::vector<std::string>> parts(1);
    // "a.pat --steps 100 --then --steps 50" splits into two parts, the second holding only
    // "--steps 50". A closing "--then" leaves an empty part, which gives no run length.
    for (const std::string& w : words) {
        if (w == "--then")
            parts.emplace_back();
        else
            parts.back().push_back(w);
    }
    const std::optional<Args> args = commandArgs(trainSpec(), parts.front(), 1, "exactly one training file");
    if (!args) return 0;
    const Args& a = *args;
    const std::string trainFile = a.operands().front();
    TrainSettings s = settingsFrom(a);
    std::vector<TrainSettings> later;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::optional<Args> more = commandArgs(thenSpec(), parts[i], 0, "no files");
        if (!more) return 0;
        // Each run starts from the settings of the run just before it, not from the first: with
        // rates 0.2 and then 0.1, a third run without --rate uses 0.1.
        TrainSettings t = later.empty() ? s : later.back();
        t.toTarget = false;
        later.push_back(settingsFrom(*more, t));
    }
    const std::string out = a.get("out").value_or("");
    // Both sides are equal when neither option is given or when both are, and both cases are
    // refused. An empty file name counts as no --out.
    if (out.empty() == !a.has("no-save")) throw UsageError("give either --out FILE or --no-save.");
    const std::string curveFile = a.get("curve").value_or(""), plotFile = a.get("plot").value_or("");
    // --out may replace the net file the run started from, but no other input or output.
    const std::vector<std::pair<std::string, std::string>> outputs{
        {out, "out"}, {curveFile, "curve"}, {plotFile, "plot"}};
    // Holds the files no later output may touch. It grows with each output, so two outputs cannot
    // share a file either.
    std::vector<std::string> taken{trainFile};
    if (auto t = a.get("test")) taken.push_back(*t);
    for (const auto& [file, option] : outputs) {
        if (!file.empty()) {
            checkWritable(file, option);
            for (const std::string& other : taken)
                if (sameFile(file, other))
                    throw UsageError("--" + option + " " + file + " would overwrite " + other +
                                     ", which this run reads or writes.");
            taken.push_back(file);
        }
        // The starting net joins the list only after --out has been checked, which is what allows
        // --out to replace it while --curve and --plot may not. This needs "out" to stay first in
        // outputs.
        if (option == "out")
            if (auto n = a.get("net")) taken.push_back(*n);
    }
    // A plot that cannot be drawn is found out before the training, not after it.
    if (!plotFile.empty()) {
        try {
            // Called only for the error it may throw; its result is not used here.
            plotHelper(plotFile);
        } catch (const qm::Error& e) {
            throw UsageError(e.what());
        }
    }
    // "42@1000" gives seed 42 and skip 1000, while "42" alone leaves skip at 0. The clock's seed
    // stays in place only when no --seed is given.
    std::uint64_t seed = clockSeed(), skip = 0;
    if (auto v = a.get("seed")) {
        const std::size_t at = v->find('@');
        seed = static_cast<std::uint64_t>(parseInteger(v->substr(0, at), "seed", 0, INT64_MAX));
        if (at != std::string::npos)
            skip = static_cast<std::uint64_t>(parseInteger(v->substr(at + 1), "seed", 0, INT64_MAX));
    }

    const NetSource source = netSourceFrom(a, trainFile);
    std::unique_ptr<CNeuronet> net = openNetwork(source);
    DataSet trainSet = readDataSet(*net, trainFile);
    DataSet testSet;
    if (auto t = a.get("test")) testSet = readDataSet(*net, *t);
    swapSets(*net, trainSet);

    // The reader and the new matrix seeded from the clock; from here on the seed decides.
    qm::randomSeed(seed);
    // The skip has to come after seeding and before the first draw, or the generator would stand
    // at another place than the one S@K names.
    qm::randomSkip(skip);
    // New weights are drawn again here so that they follow from the seed. A network read from a
    // file keeps the weights it came with.
    if (source.netFile.empty()) net->Matrix->InitWeights();

    const bool json = a.has("json");
    if (a.has("test-every")) {
        // The set's pattern pointer is empty unless --test was read, so it serves as the check for
        // that option.
        if (!testSet.patterns) throw UsageError("--test-every goes with --test.");
        s.testEvery = parseInteger(*a.get("test-every"), "test-every", 1, INT32_MAX);
        // Only the address is stored, so testSet must live until the last run has ended.
        s.testSet = &testSet;
    }
    // Test counts also switch the curve on, even when neither a CSV nor a picture is asked for.
    s.curve = !curveFile.empty() || !plotFile.empty() || s.testEvery > 0;
    s.progress = Progress::wanted(a.has("quiet"));

    RunRecord r;
    r.net = source.netFile;
    std::vector<std::int32_t> sizes;
    // The record gives one less than a layer's Count: a Count of 36 is recorded as 35.
    for (const CNeuronlayer& l : net->Layers) sizes.push_back(l.Count - 1);
    r.sizes = joinSizes(sizes);
    r.mode = modeName(net->Mode);
    r.rate = s.rate;
    r.momentum = s.momentum;
    r.noise = s.noise;
    r.seed = seed;
    r.maxSteps = s.steps;
    if (s.toTarget) r.target = s.target;
    // The later settings were copied before these fields were known, so they are filled in now.
    // Without this, the curve and the test counts would end with the first run.
    for (TrainSettings& t : later) {
        t.curve = s.curve;
        t.progress = s.progress;
        t.testEvery = s.testEvery;
        t.testSet = s.testSet;
    }

    // Set up only now, so a Ctrl-C while files are still loading keeps its usual action and ends
    // the program, when there is nothing trained to save.
    stopOnInterrupt();
    TrainOutcome o;
    try {
        o = train(*net, s);
        for (const TrainSettings& t : later) {
            // train() clears the net's stop flag at its start, so without this check a Ctrl-C
            // would end one run and the next would begin.
            if (o.interrupted) break;
            TrainOutcome next = train(*net, t);
            // Each run counts its steps from 0. After a first run of 100 steps, points at 10 and
            // 20 become 110 and 120. The shift has to come before o.steps is raised by the new
            // run.
            for (CurvePoint& p : next.curve) p.step += o.steps;
            for (TestPoint& p : next.testCurve) p.step += o.steps;
            o.curve.insert(o.curve.end(), next.curve.begin(), next.curve.end());
            o.testCurve.insert(o.testCurve.end(), next.testCurve.begin(), next.testCurve.end());
            o.steps += next.steps;
            // Error and reached are those of the last run, while steps and seconds add up. If the
            // last run has a fixed number of steps, reached becomes empty again.
            o.error = next.error;
            o.reached = next.reached;
            o.seconds += next.seconds;
            o.interrupted = next.interrupted;
        }
    } catch (const qm::Error& e) {
        // The record goes out with the failure text and without a final error or counts. Returning
        // here, before a save is opened, leaves the output files as they were.
        r.failed = e.what();
        if (jsonLine)
            *jsonLine = toJsonLine(r);
        else if (json)
            print(toJsonLine(r) + '\n');
        complain(std::string("the training stopped with an error, and nothing was written: ") + e.what());
        return 1;
    }
    r.steps = o.steps;
    r.error = o.error;
    r.reached = o.reached;
    r.time = o.seconds;
    if (s.testEvery > 0) r.testCurve = testCurveText(o.testCurve);
    // The training set is still in the net at this point, so this is the count on the training
    // data.
    const RightCount right = CountRight(*net);
    r.right = right.right;
    r.of = right.total;
    if (testSet.patterns) {
        swapSets(*net, testSet);
        const RightCount t = CountRight(*net);
        // Swapping a second time gives the training set back to the net and the test set back to
        // testSet.
        swapSets(*net, testSet);
        r.testRight = t.right;
        r.testOf = t.total;
    }

    // Every output is written in full before any replaces its target, so a failure leaves
    // them all as they were (or names the ones already replaced).
    try {
        // Held by pointer so that the references save() returns stay valid when the vector grows.
        std::vector<std::unique_ptr<qm::SafeSave>> saves;
        auto save = [&](const std::string& file) -> qm::SafeSave& {
            return *saves.emplace_back(std::make_unique<qm::SafeSave>(qpath(file)));
        };
        if (!out.empty()) writeNetFile(save(out), *net);
        if (!curveFile.empty()) writeCurveCsv(save(curveFile), o.curve, o.testCurve);
        if (!plotFile.empty())
            writeCurvePlot(save(plotFile), o.curve, right.total, s.target, o.testCurve, r.testOf.value_or(0));
        std::vector<qm::SafeSave*> all;
        for (auto& p : saves) all.push_back(p.get());
        // The step that puts the new files in place; an exception while writing one of them skips
        // it for all.
        qm::commitTogether(all);
    } catch (const qm::Error& e) {
        throw UsageError(e.what());
    }
    // Reported only after the commit, so a file is never named as written when saving failed.
    for (const std::string* file : {&out, &curveFile, &plotFile})
        if (!file->empty()) noteWritten(*file);
    if (jsonLine)
        *jsonLine = toJsonLine(r);
    else if (json)
        print(toJsonLine(r) + '\n');
    else
        printOutcome(r, out);
    // With --json the message is left out, but the status is 130 either way. It goes before the
    // target check, so a stopped run does not return 1 for a missed target.
    if (o.interrupted) {
        if (!json)
            complain("stopped by Ctrl-C after " + std::to_string(o.steps) + " steps" +
                     (out.empty() ? "." : "; the network trained so far was written."));
        return 130;
    }
    // An empty reached means the last run had no target to miss and counts as success; only a
    // missed target gives 1.
    return o.reached.value_or(true) ? 0 : 1;
}

} // namespace cli
