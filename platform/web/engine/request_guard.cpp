/*
 * Each request is judged by its URL alone: one that fails the test is logged and blocked, the
 * others pass untouched.
 */
#include "platform/web/engine/request_guard.h"

#include <QDebug>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>

#include "platform/web/app_scheme.h"

namespace norv::web {

bool RequestGuard::allows(const QUrl& url) {
    const QString scheme = url.scheme();
    // QUrl lowercases the scheme, so "DATA:" matches here too.
    return isAppOrigin(url) || scheme == u"data" || scheme == u"blob" || scheme == u"about";
}

void RequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (allows(info.requestUrl())) return;
    qInfo().noquote() << QStringLiteral("Blocked web request: ") + info.requestUrl().toDisplayString();
    info.block(true);
}

}  // namespace norv::web
