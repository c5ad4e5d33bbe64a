/*
 * Puts the bearer token in front of the caller's headers and passes the request to the inner
 * client, whose task is returned as it is.
 */
#include "platform/net/oauth2_client.h"

namespace norv {

// Without an inner client, one for JSON replies is created.
OAuth2Client::OAuth2Client(QString accessToken, std::unique_ptr<HttpClient> inner)
    : accessToken_(std::move(accessToken)),
      inner_(inner ? std::move(inner) : std::make_unique<HttpClient>(ReplyKind::Json)) {}

QCoro::Task<HttpResponse> OAuth2Client::send(QByteArray method, QUrl url, QByteArray body,
                                             HttpHeaders headers) {
    headers.prepend(
        {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + accessToken_.toUtf8()});
    return inner_->send(std::move(method), std::move(url), std::move(body), std::move(headers));
}

}  // namespace norv
