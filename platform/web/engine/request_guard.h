#pragma once

#include <QWebEngineUrlRequestInterceptor>

namespace norv::web {

// Bundled pages work offline: every request that leaves the application's own origin (and the data and
// blob URLs a page makes itself) is blocked, so nothing is fetched at run time.
class RequestGuard : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    static bool allows(const QUrl& url);
};

}  // namespace norv::web
