#pragma once

#include <QString>
#include <memory>

#include "platform/net/http_client.h"

namespace norv {

// An HTTP client that holds an OAuth 2.0 access token: every request it sends carries
// "Authorization: Bearer <token>" and then goes through the inner client.
class OAuth2Client {
public:
    explicit OAuth2Client(QString accessToken, std::unique_ptr<HttpClient> inner = {});

    const QString& accessToken() const { return accessToken_; }
    HttpClient& inner() { return *inner_; }

    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, QByteArray body = {},
                                   HttpHeaders headers = {});

private:
    QString accessToken_;
    std::unique_ptr<HttpClient> inner_;
};

}  // namespace norv
