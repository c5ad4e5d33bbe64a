#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <optional>

#include "tests/support/fake_http_server.h"

namespace norv::test {

// Google's OAuth token endpoint and the Calendar v3 events of "primary" on 127.0.0.1. authorize() plays
// the consent page: it reads an authorization URL, remembers its PKCE challenge and hands out a code;
// the token endpoint accepts that code only with the matching verifier, client and redirect URI. Calendar
// requests need the current access token as a Bearer header (401 otherwise). The list applies timeMin (an
// event's end after it), timeMax (its start before it), orderBy=startTime and maxResults as Google does, and
// hands out a nextPageToken while more remain.
class FakeGoogleServer {
public:
    // The kinds of Calendar request, for failures injected into the next one of a kind.
    enum class Kind { List, Get, Insert, Update, Delete };

    FakeGoogleServer();

    QUrl authorizationUrl() const { return http.url(QStringLiteral("/o/oauth2/v2/auth")); }
    QUrl tokenUrl() const { return http.url(QStringLiteral("/token")); }
    QUrl apiBaseUrl() const { return http.url(QStringLiteral("/")); }
    QUrl revokeUrl() const { return http.url(QStringLiteral("/revoke")); }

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
    // The user deletes the event in Google: as Google does, its id is not taken again.
    void deleteInGoogle(const QString& id) {
        events.remove(id);
        deletedIds_.append(id);
    }
    // The next request of `kind` answers `status` (once).
    void failNext(Kind kind, int status) { failures_.insert(kind, status); }
    // Called with each authorised Calendar request that is not failed, before it is answered: a test's way to
    // change something else while a command waits for Google.
    std::function<void(Kind)> onRequest;
    // The access token handed out so far stops working; the token endpoint hands out a new one.
    void expireAccessToken();
    // Calendar requests answered so far, by kind (injected failures and 401s included).
    QMap<Kind, int> requestCounts;
    // The most events one page holds, whatever maxResults asks (Google may send fewer than asked).
    int pageLimit = 2500;
    // PATCH requests answered so far, and the fields the last one sent. Writes stamp `updated` (the clock's
    // time).
    int patches = 0;
    QJsonObject lastPatch;
    // While true, Calendar requests are taken and answered only at http.releaseHeld(): a server that keeps
    // the connection and says nothing.
    bool holdAnswers = false;
    // The next Calendar request of `kind` is carried out, and its connection dropped before any answer.
    void loseNextAnswer(Kind kind) { lostAnswers_.append(kind); }
    // The next Calendar request of `kind` is carried out, and answered `status` as if it had failed.
    void failNextAfterDoing(Kind kind, int status) { lateFailures_.insert(kind, status); }
    // While not 0, every authorised Calendar request is answered with this status (a busy Google).
    int busyStatus = 0;
    // The query of the last list request.
    QUrlQuery lastListQuery;
    // Requests seen by the token endpoint, as decoded forms.
    QList<QUrlQuery> tokenRequests;
    // Tokens revoked so far, as sent. Revoking the current access or refresh token ends the grant: neither
    // works any longer. An unknown token answers 400 "invalid_token"; a set status answers instead.
    QStringList revokedTokens;
    int forcedRevokeStatus = 0;

    FakeHttpServer http;

private:
    FakeHttpServer::Response token(const FakeHttpServer::Request& request);
    FakeHttpServer::Response calendar(const FakeHttpServer::Request& request);
    // `answered`: the kind of a request carried out.
    FakeHttpServer::Response answerCalendar(const FakeHttpServer::Request& request,
                                            std::optional<Kind>& answered);
    FakeHttpServer::Response revoke(const FakeHttpServer::Request& request);
    bool grantEnded_ = false;

    QString issuedCode_;
    QString challenge_;
    QString redirectUri_;
    int codes_ = 0;
    int nextEventId_ = 0;
    int tokens_ = 1;
    QMap<Kind, int> failures_;
    QList<Kind> lostAnswers_;
    QStringList deletedIds_;
    QMap<Kind, int> lateFailures_;
};

}  // namespace norv::test
