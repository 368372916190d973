#pragma once
// Building a network from layer sizes, and the net file: mode flag, layer count, neuron
// counts with bias, then the weights [i][j][k] for k >= 1.
#include "neuronet.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qm {
class SafeSave;
}

// A network of these sizes (ordinary neurons per layer) and mode, with a fresh random matrix
// of side largest size + 1. A negative size raises RangeError, and tables too large for the
// memory free now (qm::availableMemory), beside what the network it is to replace still
// holds and what the window keeps, raise OutOfMemoryError, before anything is allocated.
std::unique_ptr<CNeuronet> makeNetwork(std::span<const std::int32_t> sizes, char mode,
                                       const CNeuronet* replacing = nullptr);

// Memory the check leaves for the window itself: its pictures, dialogs and message boxes.
inline constexpr std::uint64_t kWindowReserve = std::uint64_t{64} << 20;

// Why a network of these sizes does not fit into `memory` free bytes beside the one it
// replaces (none when null) and the window's reserve, or an empty text when it fits.
std::string tooLargeFor(std::span<const std::int32_t> sizes, const CNeuronet* replacing, std::uint64_t memory);

// Reads and checks the whole file (layer count 2 to 10, sizes of 0 or more, enough weight
// records, every weight finite, a size that fits in memory) and returns the complete network.
// Raises IoError, RangeError or OutOfMemoryError with a message naming the file and problem.
std::unique_ptr<CNeuronet> readNetFile(const QString& path, const CNeuronet* replacing = nullptr);

// Replaces the file only when every record was written.
void writeNetFile(const QString& path, const CNeuronet& net);
// Writes the records into a save that the caller commits, with other files.
void writeNetFile(qm::SafeSave& out, const CNeuronet& net);
