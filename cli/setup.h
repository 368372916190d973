#pragma once
// The network and the sets a command works on, read with the window's readers. Every check
// runs before anything is trained or written, so a bad input leaves no file behind.
#include "args.h"

#include "engine/neuronet.h"
#include "ocr/letterfile.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cli {

// A file name from the command line as the system gives it, bytes that are not UTF-8 included.
QString qpath(const std::string& path);

// Where the network comes from: a net file, or layer sizes and a mode.
struct NetSource {
    std::string netFile; // empty for a new network
    std::vector<std::int32_t> sizes;
    char mode = 'P';
};

// --net or --new with --mode; the mode of a new network follows the training file's ending
// (".ocr" is OCR) unless --mode says it. An OCR network has 225 inputs and 26 outputs.
NetSource netSourceFrom(const Args& args, const std::string& trainFile);

// --mode, or without it the training file's ending: 'O' for ".ocr", else 'P'.
char modeFrom(const Args& args, const std::string& trainFile);

// Reads or builds the network; a bad file or size raises UsageError with the reader's text.
std::unique_ptr<CNeuronet> openNetwork(const NetSource& source);

// The sets of a pattern file (Simple mode) or a letter file (OCR mode), shaped for `net`.
struct DataSet {
    std::unique_ptr<CMusterSatz> patterns;
    std::unique_ptr<CLetterSet> letters;
};
// A letter file's pixels are kept only when asked (the test command's confusion table names
// each letter's character); a training needs just the patterns.
DataSet readDataSet(const CNeuronet& net, const std::string& path, LetterPixels pixels = LetterPixels::Drop);
// Exchanges the network's sets with `set`'s, so a second set can be measured and put back.
void swapSets(CNeuronet& net, DataSet& set);

// The directory of `path` exists and takes a new file, and `path` is no directory.
void checkWritable(const std::string& path, const std::string& option);

// Two names of one file (after following links, for files that exist).
bool sameFile(const std::string& a, const std::string& b);

// Mode as the tool names it: "simple" or "ocr".
std::string modeName(char mode);

} // namespace cli
