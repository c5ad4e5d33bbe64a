/*
 * Asks the host for standard folders over a method channel. Each getter only picks the host's
 * method name; path() sends it without arguments, suspends until the answer arrives and returns it
 * as text. Nothing is cached, so each call asks the host again.
 */
#include "platform/system/path_provider.h"

#include "platform/system/channel_names.h"

namespace norv {

PathProvider::PathProvider(BinaryMessenger* messenger)
    : channel_(QString::fromLatin1(channel_names::kPathProvider), messenger) {}

QCoro::Task<QString> PathProvider::path(QString method) const {
    auto call = channel_.invokeMethod(std::move(method));
    const QVariant answer = co_await call;
    // A null answer becomes an empty string, so callers must check for that before building a file
    // path on it.
    co_return answer.toString();
}

QCoro::Task<QString> PathProvider::getTemporaryDirectory() const {
    return path(QStringLiteral("getTemporaryDirectory"));
}

QCoro::Task<QString> PathProvider::getApplicationSupportDirectory() const {
    return path(QStringLiteral("getApplicationSupportDirectory"));
}

QCoro::Task<QString> PathProvider::getApplicationDocumentsDirectory() const {
    return path(QStringLiteral("getApplicationDocumentsDirectory"));
}

QCoro::Task<QString> PathProvider::getApplicationCacheDirectory() const {
    return path(QStringLiteral("getApplicationCacheDirectory"));
}

QCoro::Task<QString> PathProvider::getDownloadsDirectory() const {
    return path(QStringLiteral("getDownloadsDirectory"));
}

QCoro::Task<QString> PathProvider::getLibraryDirectory() const {
    return path(QStringLiteral("getLibraryDirectory"));
}

}  // namespace norv
