/*
 * Turns command-line options and file names into a network and the sets it works on, reporting bad
 * input as UsageError. A NetSource from netSourceFrom goes to openNetwork, and the network that
 * gives must exist before readDataSet runs, because its mode and layer counts choose the reader
 * and the shape a file must have. Errors the readers raise as qm::Error leave here as UsageError
 * with the same text. The checks on names and folders pass the raw bytes to POSIX calls, and need
 * no network.
 */
#include "setup.h"

#include "engine/netfile.h"
#include "ocr/letterfile.h"
#include "patterns/patternfile.h"
#include "platform/errors.h"
#include "platform/filenames.h"

#include <QDir>

#include <sys/stat.h>

#include <cstdlib>

#include <unistd.h>

namespace cli {

QString qpath(const std::string& path) { return qm::decodePath(path); }

namespace {

// The size test comes first because the unsigned subtraction would wrap for a short name. Case
// counts: "a.OCR" does not end with ".ocr".
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The folder as the messages name it: absolute, as QFileInfo::absolutePath() gave it.
std::string absoluteName(const std::string& dir) {
    if (!dir.empty() && dir[0] == '/') return dir;
    // Works on the text alone, so it can also name a folder that does not exist: "." under /data
    // becomes "/data/.", then "/data".
    return qm::pathText(QDir::cleanPath(QDir::currentPath() + "/" + qm::decodePath(dir)));
}

} // namespace

bool sameFile(const std::string& a, const std::string& b) {
    // On the names' bytes: Qt's own reading of a name that is not UTF-8 would make two
    // such names one.
    struct stat sa {
    }, sb{};
    // Device and inode together identify a file, so hard links match too. If either name cannot be
    // looked up, the names are compared instead.
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Resolves only the folder, since the file may not exist yet: "x.net" and "./x.net" both
    // become the current folder's real path plus "/x.net".
    auto name = [](const std::string& p) {
        const std::size_t slash = p.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
        char* real = ::realpath(dir.c_str(), nullptr);
        // realpath gives null for a folder it cannot resolve; the folder then stays as typed.
        std::string full =
            (real ? std::string(real) : dir) + "/" + p.substr(slash == std::string::npos ? 0 : slash + 1);
        std::free(real);
        return full;
    };
    return name(a) == name(b);
}

std::string modeName(char mode) { return mode == 'P' ? "simple" : "ocr"; }

NetSource netSourceFrom(const Args& args, const std::string& trainFile) {
    NetSource src;
    const bool fromFile = args.has("net"), fresh = args.has("new");
    if (fromFile == fresh) throw UsageError("give either --net FILE or --new SIZES.");
    if (fromFile) {
        if (args.has("mode")) throw UsageError("--mode is for a new network; a net file holds its own mode.");
        // Sizes stay empty and mode keeps its default 'P' here, whatever the file holds, so test
        // netFile before using either.
        src.netFile = *args.get("net");
        return src;
    }
    src.sizes = parseSizes(*args.get("new"), "new");
    const bool guessed = !args.has("mode");
    src.mode = modeFrom(args, trainFile);
    if (src.mode == 'O' && (src.sizes.front() != 225 || src.sizes.back() != 26))
        throw UsageError(
            std::string(guessed ? "a letter file trains an OCR network, which has" : "an OCR network has") +
            " 225 inputs (the 15 x 15 grid) and 26 outputs (A to Z), such as 225-20-26; --new " + joinSizes(src.sizes) +
            " is not one.");
    return src;
}

char modeFrom(const Args& args, const std::string& trainFile) {
    const std::string mode = args.get("mode").value_or(endsWith(trainFile, ".ocr") ? "ocr" : "simple");
    if (mode == "simple") return 'P';
    if (mode == "ocr") return 'O';
    throw UsageError("--mode is simple or ocr, not \"" + mode + "\".");
}

std::unique_ptr<CNeuronet> openNetwork(const NetSource& source) {
    try {
        if (!source.netFile.empty()) return readNetFile(qpath(source.netFile));
        return makeNetwork(source.sizes, source.mode);
    } catch (const qm::Error& e) {
        throw UsageError(e.what());
    }
}

DataSet readDataSet(const CNeuronet& net, const std::string& path, LetterPixels pixels) {
    // Count is one more than the values a file supplies: a first layer with Count 226 takes 225
    // inputs.
    const std::int32_t inputs = net.Layers.front().Count - 1, outputs = net.Layers.back().Count - 1;
    const bool ocr = net.Mode != 'P';
    if (ocr && endsWith(path, ".pat"))
        throw UsageError("\"" + path +
                         "\" looks like a pattern file, but an OCR network learns from letter files (.ocr).");
    if (!ocr && endsWith(path, ".ocr"))
        throw UsageError("\"" + path +
                         "\" looks like a letter file, but a Simple network learns from pattern files (.pat).");
    DataSet set;
    try {
        if (ocr) {
            // Needed although netSourceFrom checks new networks, because one read from a net file
            // has not passed that check.
            if (inputs != 225)
                throw UsageError("an OCR network needs 225 inputs to read letters; this one has " +
                                 std::to_string(inputs) + ".");
            LetterFileRead read = readLetterFile(qpath(path), outputs, pixels);
            set.letters = std::move(read.letters);
            set.patterns = std::move(read.patterns);
            return set;
        }
        PatternFileRead read = readPatternFile(qpath(path), inputs, outputs);
        const PatternFileHeader& h = read.header;
        // Without a set, the header tells why. The shape is compared first, so the next test can
        // put what remains down to the pair count.
        if (!read.set && (h.inputs != inputs || h.targets != outputs))
            throw UsageError("File \"" + path + "\": its pairs have " + std::to_string(h.inputs) + " inputs and " +
                             std::to_string(h.targets) + " targets, but the network has " + std::to_string(inputs) +
                             " inputs and " + std::to_string(outputs) + " outputs.");
        if (!read.set)
            throw UsageError("File \"" + path + "\": it announces " + std::to_string(h.count) +
                             " pattern pairs; a pattern set holds 1 to 1000.");
        set.patterns = std::move(read.set);
        return set;
    } catch (const qm::Error& e) {
        throw UsageError(e.what());
    }
}

void swapSets(CNeuronet& net, DataSet& set) {
    // Ownership moves both ways: until a second call with the same set undoes the exchange, `set`
    // holds the network's former sets and must stay alive.
    std::swap(net.Patterns, set.patterns);
    std::swap(net.LetterSet, set.letters);
}

void checkWritable(const std::string& path, const std::string& option) {
    struct stat st {};
    // A failed stat is no error here, as the output file may not exist yet.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw UsageError("--" + option + " " + path + " is a folder, not a file.");
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw UsageError("--" + option + " " + path + ": the folder \"" + absoluteName(dir) + "\" does not exist.");
    // Creating a file in a folder takes both write and search permission on it.
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        throw UsageError("--" + option + " " + path + ": the folder \"" + absoluteName(dir) +
                         "\" does not take new files.");
}

} // namespace cli
