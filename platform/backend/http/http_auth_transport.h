#pragma once

#include <QUrl>

#include "platform/backend/auth_error.h"
#include "platform/backend/auth_transport.h"
#include "platform/backend/http/hosted_endpoint.h"

namespace norv::backend {

// The hosted authentication service at <project URL>/auth/v1. Calls carry the project key as `apikey`
// and as bearer, or the user's token where one is given; they ask for the newer error format, and every
// error body (of any format) becomes the AuthError the embedded accounts raise for the same case. A call
// that gets no answer throws AuthError with status 0, which the auth client treats as retryable.
class HttpAuthTransport : public AuthTransport {
public:
    HttpAuthTransport(QUrl base, QString anonKey);

    QCoro::Task<QJsonObject> signUp(QString email, QString password, QJsonObject data, CodeChallenge pkce,
                                    QString redirectTo) override;
    QCoro::Task<QJsonObject> passwordGrant(QString email, QString password) override;
    QCoro::Task<QJsonObject> pkceGrant(QString authCode, QString codeVerifier) override;
    QCoro::Task<QJsonObject> refreshTokenGrant(QString refreshToken) override;
    QCoro::Task<void> recover(QString email, QString redirectTo, CodeChallenge pkce) override;
    QCoro::Task<QJsonObject> getUser(QString accessToken) override;
    QCoro::Task<QJsonObject> updateUser(QString accessToken, QJsonObject attributes) override;
    // Ends only this session (scope=local), as the embedded accounts do.
    QCoro::Task<void> logout(QString accessToken) override;

    // The AuthError an error answer stands for, from any of the service's three body shapes.
    static AuthError errorOf(const HostedReply& reply);

private:
    // Sends `body` when `withBody`, and gives the JSON object answered; throws AuthError on failure.
    QCoro::Task<QJsonObject> call(QByteArray method, QString path, QString query, QString bearer,
                                  QJsonObject body, bool withBody);

    HostedEndpoint endpoint_;
};

}  // namespace norv::backend
