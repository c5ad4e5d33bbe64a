#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include "tests/support/fake_http_server.h"

namespace norv::test {

// Google's OAuth token endpoint and the Calendar v3 events of "primary" on 127.0.0.1. authorize() plays
// the consent page: it reads an authorization URL, remembers its PKCE challenge and hands out a code;
// the token endpoint accepts that code only with the matching verifier, client and redirect URI. Calendar
// requests need the current access token as a Bearer header (401 otherwise).
class FakeGoogleServer {
public:
    FakeGoogleServer();

    QUrl authorizationUrl() const { return http.url(QStringLiteral("/o/oauth2/v2/auth")); }
    QUrl tokenUrl() const { return http.url(QStringLiteral("/token")); }
    QUrl apiBaseUrl() const { return http.url(QStringLiteral("/")); }

    // The query of the consent request; issues a fresh code for it.
    QString authorize(const QUrl& authorizationRequest);

    QString clientId = QStringLiteral("client-123.apps.googleusercontent.com");
    QString clientSecret = QStringLiteral("GOCSPX-test-secret");
    QString accessToken = QStringLiteral("ya29.access-1");
    QString refreshToken = QStringLiteral("1//refresh-1");
    int expiresIn = 3599;
    // When set, the token endpoint answers this status and body instead.
    int forcedTokenStatus = 0;
    QByteArray forcedTokenBody;

    QMap<QString, QJsonObject> events;
    // Requests seen by the token endpoint, as decoded forms.
    QList<QUrlQuery> tokenRequests;

    FakeHttpServer http;

private:
    FakeHttpServer::Response token(const FakeHttpServer::Request& request);
    FakeHttpServer::Response calendar(const FakeHttpServer::Request& request);

    QString issuedCode_;
    QString challenge_;
    QString redirectUri_;
    int codes_ = 0;
    int nextEventId_ = 0;
};

}  // namespace norv::test
