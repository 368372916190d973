#pragma once
// The narrow ports a training run needs from the window.
#include <QString>

namespace qm {

// Processes the pending window messages (the run's way of keeping the window responsive).
class MessagePump {
public:
    virtual ~MessagePump() = default;
    virtual void processMessages() = 0;
};

// A label the run can caption and repaint at once.
class CaptionPort {
public:
    virtual ~CaptionPort() = default;
    virtual void setCaption(const QString& text) = 0;
    virtual QString caption() const = 0;
    virtual void repaintNow() = 0;
};

// Headless stand-ins, for tests and benchmarks.
class NullPump : public MessagePump {
public:
    void processMessages() override { ++calls; }
    long calls = 0;
};

class TextLabel : public CaptionPort {
public:
    void setCaption(const QString& t) override {
        text = t;
        ++captions;
    }
    QString caption() const override { return text; }
    void repaintNow() override { ++repaints; }
    QString text;
    long captions = 0, repaints = 0;
};

} // namespace qm
