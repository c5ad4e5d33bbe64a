#pragma once

#include <QObject>

#include "platform/channels/method_channel.h"

namespace norv {

// A plug-in answering the method calls of one channel. It answers from the moment it exists until it is
// destroyed; the channel then has no handler and callers get MissingPluginException.
class MethodCallPlugin : public QObject {
    Q_OBJECT
public:
    ~MethodCallPlugin() override;

protected:
    MethodCallPlugin(const char* channelName, BinaryMessenger* messenger, QObject* parent);

    // Answers `call` through `result`, now or later; methods it does not know get result.notImplemented().
    virtual void handle(const MethodCall& call, MethodResult result) = 0;

private:
    MethodChannel channel_;
};

// Answers a call whose arguments are missing or of the wrong kind.
void invalidArgument(MethodResult& result, const QString& message);

}  // namespace norv
