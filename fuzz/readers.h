#pragma once
// Reading one file with the reader the window's "Load Net" or "Open" uses, and checking what
// came back. Shared by the fuzz targets and the corpus replay of the test suite.
#include <QString>

#include <stdexcept>
#include <string>

namespace qm::fuzz {

enum class Reader { Net, Pattern, Letter };

// The reader's folder under the corpus: "net", "pattern" or "letter".
const char* folderName(Reader reader);

// Something the program must never do with any file: a result that breaks its own shape, a
// save that does not give back what was loaded, an error of our own without a message.
class Violation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

struct Outcome {
    bool loaded = false; // false: refused with `message`
    std::string message;
};

// Reads `path` as the window does. A file that loads is saved to `scratch` and read back, and
// both must hold what the file held. A refusal with one of our own errors is an outcome;
// a Violation is raised as described above, and anything else the reader raises passes through.
Outcome readLikeWindow(Reader reader, const QString& path, const QString& scratch);

} // namespace qm::fuzz
