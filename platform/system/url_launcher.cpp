/*
 * Passes requests to open URLs and files to the host and reports its yes or no. canLaunch and
 * launch differ only in the method name they give to call(), which sends the URL and awaits the
 * answer.
 */
#include "platform/system/url_launcher.h"

#include "platform/system/channel_names.h"

namespace norv {

UrlLauncher::UrlLauncher(BinaryMessenger* messenger)
    : channel_(QString::fromLatin1(channel_names::kUrlLauncher), messenger) {}

QCoro::Task<bool> UrlLauncher::call(QString method, QString url) const {
    QVariantMap arguments;  // not a braced initialiser: gcc 12 rejects those in coroutines
    arguments.insert(QStringLiteral("url"), url);
    auto invoking = channel_.invokeMethod(std::move(method), arguments);
    const QVariant answer = co_await invoking;
    // A null answer counts as false; a failed call throws instead.
    co_return answer.toBool();
}

QCoro::Task<bool> UrlLauncher::canLaunch(QString url) const {
    return call(QStringLiteral("canLaunch"), std::move(url));
}

QCoro::Task<bool> UrlLauncher::launch(QString url) const {
    return call(QStringLiteral("launch"), std::move(url));
}

// Does not go through call(), because the host gets a plain path under "path" here, not a "url".
QCoro::Task<bool> UrlLauncher::openFile(QString path) const {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("path"), path);
    auto invoking = channel_.invokeMethod(QStringLiteral("openFile"), arguments);
    const QVariant answer = co_await invoking;
    co_return answer.toBool();
}

}  // namespace norv
