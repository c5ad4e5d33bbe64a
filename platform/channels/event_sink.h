#pragma once

#include <QString>
#include <QVariant>
#include <memory>

namespace norv {

class BinaryMessenger;

// Where a stream handler pushes the events of one listener. Copies share one stream; once the listener
// cancels or the stream has ended, further events are dropped.
class EventSink {
public:
    // Throws CodecError when `event` cannot be encoded.
    void success(const QVariant& event) const;
    void error(const QString& code, const QString& message = {}, const QVariant& details = {}) const;
    // Tells the listener that no more events will come.
    void endOfStream() const;

    bool isActive() const;

private:
    friend class EventChannelStream;
    struct State;

    EventSink(BinaryMessenger* messenger, QString eventsChannel);
    void close() const;
    void deliver(const QByteArray& message) const;

    std::shared_ptr<State> state_;
};

}  // namespace norv
