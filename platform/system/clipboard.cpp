/*
 * Sends plain-text clipboard requests over a method channel and turns the untyped answers into C++
 * types. Each call suspends until its answer arrives.
 */
#include "platform/system/clipboard.h"

#include "platform/system/channel_names.h"

namespace norv {

// Maps are filled with insert() in these coroutines: gcc 12 rejects braced map initialisers there.

Clipboard::Clipboard(BinaryMessenger* messenger)
    : channel_(QString::fromLatin1(channel_names::kClipboard), messenger) {}

QCoro::Task<void> Clipboard::setText(QString text) const {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("text"), text);
    auto call = channel_.invokeMethod(QStringLiteral("setData"), arguments);
    co_await call;
}

QCoro::Task<std::optional<QString>> Clipboard::getText() const {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("format"), QStringLiteral("text/plain"));
    auto call = channel_.invokeMethod(QStringLiteral("getData"), arguments);
    const QVariant text = co_await call;
    // The type decides, not the content: a null answer gives nullopt, while an empty string is
    // still returned as a value.
    if (text.typeId() != QMetaType::QString) co_return std::nullopt;
    co_return text.toString();
}

QCoro::Task<bool> Clipboard::hasStrings() const {
    auto call = channel_.invokeMethod(QStringLiteral("hasStrings"));
    const QVariant answer = co_await call;
    // A null answer converts to false, so it reads as no text.
    co_return answer.toBool();
}

}  // namespace norv
