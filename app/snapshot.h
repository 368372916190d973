#pragma once
// The whole state of the window as a list of records: the network (every weight, change and
// last change its layers use, every neuron value, the learning parameters, Error and the error
// history), both sets, the random generator's position, and every control of the window
// description (enabled and shown, place, text or value, the pictures pixel by pixel). Undo
// keeps these in memory; the kept session writes one to a file.
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

class TForm1;

namespace snapshot {

using Records = std::vector<double>;

// Everything that later results depend on. Entries of the matrix that no layer uses are left
// out: no command reads them.
Records take(const TForm1& form);

// Puts a taken state back. The records are read and checked whole, and the network built,
// before anything changes: a state that does not fit this window (damaged, or from another
// version) raises qm::IoError and leaves the window as it was.
void restore(TForm1& form, std::span<const double> records);

} // namespace snapshot
