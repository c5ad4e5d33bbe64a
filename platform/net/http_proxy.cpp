#include "platform/net/http_proxy.h"

namespace norv {

std::optional<HttpProxy> HttpProxy::fromUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0) return std::nullopt;
    HttpProxy proxy;
    proxy.host = url.host();
    proxy.port = quint16(url.port());
    proxy.user = url.userName(QUrl::FullyDecoded);
    proxy.password = url.password(QUrl::FullyDecoded);
    return proxy;
}

QString HttpProxy::display() const {
    return QStringLiteral("http://%1:%2").arg(host).arg(port);
}

}  // namespace norv
