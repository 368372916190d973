#pragma once
// Undo and redo of the window's commands: each command that changes the network, a set or
// what the window shows keeps the state from before it (snapshot.h), newest last.
#include "snapshot.h"

#include <QString>
#include <QtCore/qnamespace.h>

#include <cstddef>
#include <cstdint>
#include <deque>

class TForm1;

class UndoHistory {
public:
    // Held states at most: some levels, and bytes. The oldest go first.
    static constexpr std::size_t kMaxLevels = 100;
    static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

    struct Step {
        QString name; // what the command did, for "Undo <name>"
        snapshot::Records state;
    };

    // A command has run: `before` is the state it changed. Clears what could be redone.
    // Returns how many of the oldest steps were dropped to stay within the limits, or
    // kNotKept for a step that alone is larger than kMaxBytes.
    static constexpr std::size_t kNotKept = SIZE_MAX;
    std::size_t done(QString name, snapshot::Records before);
    // The step to undo, taking `now` (the present state) as the step to redo; and the other
    // way round. Only when canUndo() or canRedo().
    Step undo(snapshot::Records now);
    Step redo(snapshot::Records now);
    // A redo or undo whose state could not be put back goes back where it came from.
    void undoFailed(Step s);
    void redoFailed(Step s);

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    const QString& undoName() const { return undo_.back().name; }
    const QString& redoName() const { return redo_.back().name; }
    std::size_t levels() const { return undo_.size(); }
    // Bytes of every state held, for undo and redo alike.
    std::size_t bytes() const { return bytes_; }

private:
    static std::size_t sizeOf(const Step& s) {
        return s.state.capacity() * sizeof(double) + static_cast<std::size_t>(s.name.capacity()) * sizeof(QChar);
    }
    std::size_t trim();
    std::deque<Step> undo_, redo_;
    std::size_t bytes_ = 0;
};

// The name of a command that can be undone, or null for one that changes nothing kept.
const char* undoableName(void (TForm1::*handler)());
const char* undoableName(void (TForm1::*handler)(Qt::MouseButton, Qt::KeyboardModifiers, int, int));
template <typename... Args> const char* undoableName(void (TForm1::*)(Args...)) { return nullptr; }
