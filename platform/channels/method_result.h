#pragma once

#include <QString>
#include <QVariant>
#include <memory>

#include "platform/channels/binary_messenger.h"

namespace norv {

// The answer to one method call. Copies share one answer: the first of success(), error() or
// notImplemented() is sent, later ones are ignored with a warning.
class MethodResult {
public:
    // `channel` and `method` only name the call in warnings.
    MethodResult(BinaryReply reply, QString channel, QString method);

    // A result the codec cannot carry is answered as an error with code "error" instead.
    void success(const QVariant& result = {}) const;
    void error(const QString& code, const QString& message = {}, const QVariant& details = {}) const;
    // The caller gets MissingPluginException.
    void notImplemented() const;

    bool isAnswered() const;

private:
    struct State;
    // Claims the answer; false (with a warning) when it was already given.
    bool claim() const;

    std::shared_ptr<State> state_;
};

}  // namespace norv
