#pragma once
// Our small error hierarchy. Every message is a plain sentence the window can show as it is.
#include <stdexcept>
#include <string>

namespace qm {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An index outside its bounds, a negative length, or a value that does not fit its target.
class RangeError : public Error {
public:
    using Error::Error;
};

// A file that cannot be created or opened, a failed write, or a read past the end.
class IoError : public Error {
public:
    IoError(const std::string& file, const std::string& reason)
        : Error("File \"" + file + "\": " + reason), file_(file), reason_(reason) {}
    // A message of its own, which already names the file.
    IoError(const std::string& file, const std::string& reason, const std::string& message)
        : Error(message), file_(file), reason_(reason) {}
    const std::string& file() const { return file_; }
    const std::string& reason() const { return reason_; }

private:
    std::string file_, reason_;
};

// Division by zero, an invalid operation (0/0, inf - inf) or an overflow.
class FloatError : public Error {
public:
    enum Kind { DivisionByZero, InvalidOperation, Overflow };
    FloatError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A text that is not a number of the kind asked for.
class ConvertError : public Error {
public:
    using Error::Error;
};

class OutOfMemoryError : public Error {
public:
    using Error::Error;
};

} // namespace qm
