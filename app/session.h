#pragma once
// The kept session: the whole window state (snapshot.h) written when the window closes, in
// the user's data folder, and offered for restoring at the next start.
#include "snapshot.h"

#include <QString>

#include <cstdint>

namespace session {

// $XDG_DATA_HOME/quillmark/session, by default under ~/.local/share.
QString path();

// What the line that offers a session tells about it, and the state itself.
struct Kept {
    std::int64_t savedMs = 0; // milliseconds since 1970, UTC
    QString netName;          // empty: a network never loaded or saved
    bool hasNet = false;
    char mode = 'P';
    std::int32_t setSize = -1; // pairs or letters; -1: no set
    snapshot::Records state;
};

// Writes through the safe save: an old session stays whole until the new one is complete.
void write(const QString& file, const Kept& kept);
// Reads and checks a session file; raises qm::IoError for one that is damaged, foreign or
// from another version.
Kept read(const QString& file);

// "Restore the last session (x.net, 52 letters, 3 minutes ago)".
QString offer(const Kept& kept, std::int64_t nowMs);

} // namespace session
