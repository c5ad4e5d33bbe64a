#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "platform/channels/method_channel.h"

namespace norv {

// The system clipboard, as plain text.
class Clipboard {
public:
    explicit Clipboard(BinaryMessenger* messenger = &defaultMessenger());

    QCoro::Task<void> setText(QString text) const;
    // Empty when the clipboard holds no text.
    QCoro::Task<std::optional<QString>> getText() const;
    // Whether the clipboard holds non-empty text.
    QCoro::Task<bool> hasStrings() const;

private:
    MethodChannel channel_;
};

}  // namespace norv
