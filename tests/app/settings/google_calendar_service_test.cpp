/*
 * Runs the Google Calendar service against local fakes: an HTTP server plays Google, a memory
 * store plays the keyring and a launcher callback plays the browser. A sign-in opens an
 * authorization URL, the callback answers on the redirect address with a code, a denial or
 * nothing, and the service trades a code for tokens, stores them and then uses them for calendar
 * calls. The tests look at the requests the server saw, the pages the browser got, the stored
 * entries and the console. Time comes from a fake clock, so a time-out is reached by advancing it.
 * The environment file, the plug-in and the opener have to be in place before a sign-in starts.
 */
#include "app/features/settings/service/google_calendar_service.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimeZone>
#include <QUrlQuery>

#include "app/common/env.h"
#include "app/common/services/url_launcher_service.h"
#include "platform/async/fake_clock.h"
#include "platform/channels/messenger.h"
#include "platform/net/http_client.h"
#include "plugins/secure_storage/memory_secret_store.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_google_server.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using norv::test::ConsoleCapture;
using norv::test::FakeGoogleServer;
using norv::test::wait;

// What the browser does with the authorization URL it is asked to open.
enum class BrowserAction { Consent, Deny, Nothing };

// One answer of the loopback server, copied out of the reply before that is deleted. The status
// stays 0 when no HTTP answer came, for instance after a refused connection.
struct BrowserVisit {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

class GoogleCalendarServiceTest : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The client secret's edge function answers only a signed-in user, as the settings screen has.
        signUp(test::kEmail);
        // Kept apart from the value because qgetenv gives an empty array both for an unset
        // variable and for one set to nothing, and TearDown has to restore the right one of the
        // two.
        hadSecret = qEnvironmentVariableIsSet("GOOGLE_CLIENT_SECRET");
        savedSecret = qgetenv("GOOGLE_CLIENT_SECRET");
        qputenv("GOOGLE_CLIENT_SECRET", google.clientSecret.toUtf8());
        writeEnv();

        // Shared with the plug-in: the service reaches the store through the messenger, while the
        // tests read its entries and set failures on it directly.
        store = std::make_shared<norv::MemorySecretStore>();
        storagePlugin = std::make_unique<norv::SecureStoragePlugin>(&messenger, store);
        // Plays the browser: records the URL, takes the redirect address and the state back out of
        // it and, depending on action, calls that address. The request is merely started here, so
        // the opener returns before the service has received the redirect.
        UrlLauncherService::setOpener([this](const QUrl& url) {
            opened.append(url);
            const QUrlQuery query(url);
            const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
            if (action == BrowserAction::Consent)
                visit(redirect, {{"state", state}, {"code", google.authorize(url)}, {"scope", "calendar"}});
            else if (action == BrowserAction::Deny)
                visit(redirect, {{"error", "access_denied"}, {"state", state}});
            return true;
        });
        service = std::make_unique<GoogleCalendarService>(&messenger);
    }

    void TearDown() override {
        // The service goes before the plug-in that answers its messages. The opener captures this
        // fixture, so it has to be cleared before the fixture ends.
        service.reset();
        UrlLauncherService::setOpener({});
        storagePlugin.reset();
        if (hadSecret)
            qputenv("GOOGLE_CLIENT_SECRET", savedSecret);
        else
            qunsetenv("GOOGLE_CLIENT_SECRET");
        AppFixture::TearDown();
    }

    // Opening for writing empties the file first, so a test that has put a shorter one in its
    // place can call this again to get the five settings back. The client secret is not among
    // them; SetUp puts it in an environment variable.
    void writeEnv() {
        QFile file(dir.filePath(QStringLiteral(".env")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("GOOGLE_CLIENT_ID=" + google.clientId.toUtf8() + "\n");
        file.write("GOOGLE_OAUTH_AUTH_URL=" + google.authorizationUrl().toEncoded() + "\n");
        file.write("GOOGLE_OAUTH_TOKEN_URL=" + google.tokenUrl().toEncoded() + "\n");
        file.write("GOOGLE_CALENDAR_API_URL=" + google.apiBaseUrl().toEncoded() + "\n");
        file.write("GOOGLE_OAUTH_REVOKE_URL=" + google.revokeUrl().toEncoded() + "\n");
        // Closed before loading, so that buffered text has reached the file when loadEnv opens it
        // by name.
        file.close();
        wait(loadEnv(file.fileName()));
    }

    // A GET to the loopback server as the browser makes it; the answer lands in `visits`.
    void visit(QUrl url, const QList<std::pair<QString, QString>>& items,
               const QString& path = QStringLiteral("/")) {
        // Values are percent-encoded before they are added, because QUrlQuery leaves a plus sign
        // as it is and takes a percent sequence as already encoded. The code 4/abc, for example,
        // goes in as 4%2Fabc.
        QUrlQuery query;
        for (const auto& [name, value] : items)
            query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        // Replaces the redirect address's own path, which lets a test ask for another path on the
        // same port.
        url.setPath(path);
        url.setQuery(query);
        QNetworkReply* reply = network.get(QNetworkRequest(url));
        // Runs when the answer is complete, so tests wait for visits to grow before reading an
        // entry. The reply is also the context object of the connection, and it is released once
        // its data has been copied.
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            BrowserVisit seen;
            seen.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            seen.body = reply->readAll();
            seen.contentType = reply->rawHeader("Content-Type");
            visits.append(seen);
            reply->deleteLater();
        });
    }

    // Reads the address from the first URL opened, even when a test signs in more than once.
    // Before a URL has been opened, value(0) gives an empty one and so does this.
    QUrl redirectUri() const {
        return QUrl(
            QUrlQuery(opened.value(0)).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    }
    // Tells whether something still listens on the port. The operating system completes the
    // connection for a listening socket, so no event loop has to run meanwhile. The limit of 1000
    // ms is real time and does not follow the fake clock.
    bool loopbackAccepts(quint16 port) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(1000);
    }
    bool signIn() { return wait(service->signInWithGoogle()); }
    // A second client on the same messenger, for entries that the service does not write itself.
    norv::SecureStorage storagePluginClient() { return norv::SecureStorage(&messenger); }

    // Members are destroyed in reverse order, so the service goes before the plug-in, the plug-in
    // before the messenger, and the scoped clock before the clock it refers to.
    norv::FakeClock clock;
    norv::ScopedClock scopedClock{clock};
    FakeGoogleServer google;
    norv::Messenger messenger;
    QNetworkAccessManager network;
    std::shared_ptr<norv::MemorySecretStore> store;
    std::unique_ptr<norv::SecureStoragePlugin> storagePlugin;
    std::unique_ptr<GoogleCalendarService> service;
    BrowserAction action = BrowserAction::Consent;
    QList<QUrl> opened;
    QList<BrowserVisit> visits;
    bool hadSecret = false;
    QByteArray savedSecret;
};

TEST(GoogleCalendarPkceTest, VerifierIs128Base64UrlCharactersAndChallengeIsItsS256) {
    const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
    QSet<QString> seen;
    // The verifiers are collected in a set, so a repeated one would leave fewer than 20 at the
    // end.
    for (int i = 0; i < 20; ++i) {
        const QString verifier = GoogleCalendarService::generateCodeVerifier();
        EXPECT_EQ(verifier.size(), 128);
        EXPECT_TRUE(alphabet.match(verifier).hasMatch()) << verifier.toStdString();
        const QString challenge = GoogleCalendarService::generateCodeChallenge(verifier);
        // A SHA-256 digest has 32 bytes, or 256 bits. At 6 bits a character that takes 43
        // characters, and the padding that would fill them up to 44 is left out.
        EXPECT_EQ(challenge.size(), 43);
        EXPECT_FALSE(challenge.contains(u'='));
        seen.insert(verifier);
    }
    EXPECT_EQ(seen.size(), 20);
    // RFC 7636, appendix B.
    EXPECT_EQ(GoogleCalendarService::generateCodeChallenge(
                  QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST_F(GoogleCalendarServiceTest, SignInExchangesTheCodeStoresTheTokensAndConnects) {
    // Started before the sign-in, so that the lines logged during it can be searched at the end.
    ConsoleCapture console;
    EXPECT_TRUE(signIn());
    EXPECT_TRUE(service->isConnected());

    ASSERT_EQ(opened.size(), 1);
    const QUrl& authorization = opened.first();
    EXPECT_EQ(authorization.adjusted(QUrl::RemoveQuery), google.authorizationUrl());
    QStringList names;
    for (const auto& item : QUrlQuery(authorization).queryItems()) names << item.first;
    // Compared as an ordered list, so a parameter that is added, dropped or moved fails here even
    // when the values checked below are right.
    EXPECT_EQ(names, QStringList({"response_type", "client_id", "redirect_uri", "scope", "access_type",
                                  "prompt", "code_challenge", "code_challenge_method", "state"}));
    const QUrlQuery query(authorization);
    auto param = [&](const char* name) {
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    EXPECT_EQ(param("response_type"), "code");
    EXPECT_EQ(param("client_id"), google.clientId);
    EXPECT_EQ(param("scope"),
              "https://www.googleapis.com/auth/calendar https://www.googleapis.com/auth/calendar.events");
    EXPECT_EQ(param("access_type"), "offline");
    EXPECT_EQ(param("prompt"), "consent");
    EXPECT_EQ(param("code_challenge_method"), "S256");
    // The state differs from run to run, so just a least length is checked.
    EXPECT_GE(param("state").size(), 32);
    const QUrl redirect = redirectUri();
    EXPECT_EQ(redirect.scheme(), "http");
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_EQ(redirect.path(), "/");
    // The port is not known beforehand; it is read from the redirect address and has to match the
    // one the service logged.
    EXPECT_TRUE(console.contains(QStringLiteral("Listening on 127.0.0.1:%1").arg(redirect.port())));

    // The token request repeats the redirect URI byte for byte and proves the verifier (the fake checks it).
    ASSERT_EQ(google.tokenRequests.size(), 1);
    EXPECT_EQ(google.tokenRequests[0].queryItemValue("redirect_uri", QUrl::FullyDecoded),
              redirect.toString());
    EXPECT_EQ(google.tokenRequests[0].queryItemValue("grant_type"), "authorization_code");

    // The sign-in can end before the browser has read its page, so the visit is waited for
    // separately.
    ASSERT_TRUE(norv::test::waitUntil([&] { return visits.size() == 1; }));
    EXPECT_EQ(visits[0].status, 200);
    EXPECT_EQ(visits[0].contentType, "text/html");
    EXPECT_EQ(visits[0].body, "Authentication successful! You can close this window.");
    // The listener belongs to one sign-in: once that has ended, the port must refuse connections.
    EXPECT_FALSE(loopbackAccepts(redirect.port()));

    EXPECT_EQ(store->entries().value("access_token"), google.accessToken);
    EXPECT_EQ(store->entries().value("refresh_token"), google.refreshToken);
    EXPECT_EQ(store->entries().value("expires_in"), "3599");
    EXPECT_EQ(wait(service->getRefreshToken()), std::optional<QString>(google.refreshToken));
    // No console line may carry the access token, the refresh token or the client secret, on the
    // successful path too.
    for (const QString& line : console.lines()) {
        EXPECT_FALSE(line.contains(google.accessToken) || line.contains(google.refreshToken) ||
                     line.contains(google.clientSecret) || line.contains("4/code-"))
            << line.toStdString();
    }
}

// One request the loopback server has to refuse. The real state is known just after the URL has
// been opened, so the table holds a marker that the test replaces before sending.
struct RefusedRequest {
    const char* name;
    QList<std::pair<QString, QString>> items;  // "<state>" stands for the real state
    QString path;
    int status;
};

TEST_F(GoogleCalendarServiceTest, RequestsWithoutTheRightStateOrPathAreRefusedAndTheSignInTimesOut) {
    // The status tells the refusals apart: 400 for a state that is missing or different, 404 for
    // another path even with the right state. The last case shows that a reported error does not
    // end the sign-in either unless its state fits.
    const QList<RefusedRequest> cases = {
        {"wrong state", {{"state", "forged"}, {"code", "4/attacker"}}, "/", 400},
        {"missing state", {{"code", "4/attacker"}}, "/", 400},
        {"wrong path", {{"state", "<state>"}, {"code", "4/attacker"}}, "/favicon.ico", 404},
        {"error with wrong state", {{"state", "forged"}, {"error", "access_denied"}}, "/", 400},
    };
    // The opener now merely records the URL, which leaves the test to send its own requests to the
    // redirect address.
    action = BrowserAction::Nothing;
    // Kept without waiting: the sign-in has to stay open while the requests go in, and its result
    // is collected after the clock has moved.
    auto signingIn = service->signInWithGoogle();
    ASSERT_TRUE(norv::test::waitUntil([&] { return opened.size() == 1; }));
    const QString state = QUrlQuery(opened[0]).queryItemValue("state", QUrl::FullyDecoded);
    for (int i = 0; i < cases.size(); ++i) {
        auto items = cases[i].items;
        for (auto& item : items)
            if (item.second == "<state>") item.second = state;
        visit(redirectUri(), items, cases[i].path);
        // The requests go out one at a time, each answered before the next is sent, so visits[i]
        // is the answer to cases[i].
        ASSERT_TRUE(norv::test::waitUntil([&] { return visits.size() == i + 1; })) << cases[i].name;
        EXPECT_EQ(visits[i].status, cases[i].status) << cases[i].name;
        EXPECT_TRUE(loopbackAccepts(redirectUri().port())) << cases[i].name;  // still waiting
    }
    // None of the codes offered above may have been passed on to the token endpoint.
    EXPECT_TRUE(google.tokenRequests.isEmpty());

    // After four refusals the sign-in is still open, and the time limit is what ends it: no
    // connection, a closed port and nothing stored.
    clock.advance(GoogleCalendarService::kSignInTimeout);
    EXPECT_FALSE(wait(signingIn));
    EXPECT_FALSE(service->isConnected());
    EXPECT_FALSE(loopbackAccepts(redirectUri().port()));
    EXPECT_TRUE(store->entries().isEmpty());
}

TEST_F(GoogleCalendarServiceTest, SignInWithoutARedirectGivesUpAtTheTimeOut) {
    action = BrowserAction::Nothing;
    auto signingIn = service->signInWithGoogle();
    ASSERT_TRUE(norv::test::waitUntil([&] { return opened.size() == 1; }));
    // The limit is checked from both sides: one second before it the port still accepts, and the
    // last second ends the wait.
    clock.advance(GoogleCalendarService::kSignInTimeout - std::chrono::seconds(1));
    EXPECT_TRUE(loopbackAccepts(redirectUri().port()));
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(wait(signingIn));
    EXPECT_FALSE(loopbackAccepts(redirectUri().port()));
}

TEST_F(GoogleCalendarServiceTest, DeniedConsentShowsTheFailurePageAndRequestsNoToken) {
    ConsoleCapture console;
    // The denial carries the right state, so unlike a request with a wrong one it ends the sign-in
    // at once, without the clock being moved.
    action = BrowserAction::Deny;
    EXPECT_FALSE(signIn());
    EXPECT_TRUE(console.contains("Error during authentication: access_denied"));
    ASSERT_TRUE(norv::test::waitUntil([&] { return visits.size() == 1; }));
    EXPECT_EQ(visits[0].status, 400);
    EXPECT_EQ(visits[0].contentType, "text/html");
    EXPECT_EQ(visits[0].body, "Authentication failed. You can close this window.");
    EXPECT_TRUE(google.tokenRequests.isEmpty());
    EXPECT_FALSE(loopbackAccepts(redirectUri().port()));
    EXPECT_FALSE(service->isConnected());
}

TEST_F(GoogleCalendarServiceTest, RefusedTokenExchangeStoresNothing) {
    ConsoleCapture console;
    // The browser step succeeds and the exchange after it is refused. The answer's body has to
    // reach the console whole, and no entry may be written before the tokens are there.
    google.forcedTokenStatus = 400;
    google.forcedTokenBody = R"({"error":"invalid_grant"})";
    EXPECT_FALSE(signIn());
    EXPECT_TRUE(console.contains(R"(Failed to obtain tokens: {"error":"invalid_grant"})"));
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_FALSE(service->isConnected());
}

TEST_F(GoogleCalendarServiceTest, SignInWithoutAClientSecretFails) {
    ConsoleCapture console;
    // The service was built in SetUp while the variable was set, so this failure shows that the
    // secret is looked up at the sign-in and not when the service is made.
    qunsetenv("GOOGLE_CLIENT_SECRET");
    EXPECT_FALSE(signIn());
    // Two lines are expected: one from the failed lookup of the secret and one from the sign-in
    // that ends because of it.
    EXPECT_TRUE(console.contains("Failed to get Google Client Secret: "));
    EXPECT_TRUE(console.contains("Error signing in with Google: Google Client Secret not available"));
    EXPECT_TRUE(google.tokenRequests.isEmpty());
}

TEST_F(GoogleCalendarServiceTest, SignOutDisconnectsAndDeletesTheThreeEntries) {
    ASSERT_TRUE(signIn());
    // An entry that is not the service's own has to survive: sign-out deletes its entries by name
    // and does not empty the store.
    wait(storagePluginClient().write("unrelated", "kept"));
    wait(service->signOut());
    EXPECT_FALSE(service->isConnected());
    EXPECT_EQ(store->entries().keys(), QStringList({"norvendale.secure_storage.keys", "unrelated"}));
    EXPECT_EQ(wait(service->getRefreshToken()), std::nullopt);
    // The tokens stay good at Google: the next sign-in of the account restores the link from its profile.
    EXPECT_TRUE(google.revokedTokens.isEmpty());
    // Caught by hand because the message is checked too; ADD_FAILURE covers the path on which
    // nothing is thrown. The tests below use the same form.
    try {
        wait(service->listEvents());
        ADD_FAILURE() << "listEvents succeeded while disconnected";
    } catch (const GoogleCalendarError& error) {
        EXPECT_STREQ(error.what(), "Not connected to Google Calendar");
    }
}

// An entry the keyring will not delete does not keep the others in it; the failure names each entry left, in
// the user's words, and the keyring's own words go to the console.
TEST_F(GoogleCalendarServiceTest, SignOutDeletesEveryEntryItCanAndNamesTheOnesLeft) {
    ASSERT_TRUE(signIn());
    // Two of the three entries refuse deletion, for different reasons. The third, refresh_token,
    // has to go all the same, and the error has to pair each entry left with its own reason.
    store->setRemovalFailure("access_token",
                             "the desktop keyring could not delete access_token: org.freedesktop.DBus.Error."
                             "AccessDenied: not for you",
                             norv::keyring_reasons::kDenied);
    store->setRemovalFailure("expires_in", "the desktop keyring could not delete expires_in: it is locked",
                             norv::keyring_reasons::kLocked);
    ConsoleCapture console;
    try {
        wait(service->signOut());
        ADD_FAILURE() << "signOut succeeded with entries left";
    } catch (const GoogleCalendarError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  "데스크톱 키링에서 지우지 못한 토큰이 있습니다: access_token (키링이 접근을 허용하지 "
                  "않았습니다.), expires_in (키링이 잠겨 있습니다.)");
    }
    // The link is dropped although entries remain: a keyring failure does not keep the service
    // connected.
    EXPECT_FALSE(service->isConnected());
    EXPECT_EQ(store->entries().keys(),
              QStringList({"access_token", "expires_in", "norvendale.secure_storage.keys"}));
    EXPECT_TRUE(
        console.contains("Failed to delete access_token from the keyring: the desktop keyring could "
                         "not delete access_token: org.freedesktop.DBus.Error.AccessDenied: not for "
                         "you"));
    EXPECT_TRUE(
        console.contains("Failed to delete expires_in from the keyring: the desktop keyring could not delete "
                         "expires_in: it is "
                         "locked"));

    // An empty detail lifts the failure. Signing out again then deletes what was left, which shows
    // that signOut also works on a service that is already disconnected.
    store->setRemovalFailure("access_token", {});
    store->setRemovalFailure("expires_in", {});
    wait(service->signOut());
    EXPECT_EQ(store->entries().keys(), QStringList({"norvendale.secure_storage.keys"}));
}

// Revoking ends the grant at Google: the refresh token renews nothing afterwards. A token Google no longer
// knows counts as revoked; a refusal or no answer reaches the caller.
TEST_F(GoogleCalendarServiceTest, ARevokedTokenEndsTheGrantAtGoogle) {
    ASSERT_TRUE(signIn());
    const QString refreshToken = google.refreshToken;
    wait(service->revokeToken(refreshToken));
    EXPECT_EQ(google.revokedTokens, QStringList({refreshToken}));
    ASSERT_EQ(google.http.requests().last().header("content-type"), "application/x-www-form-urlencoded");
    // The temporary service lives to the end of this full expression and so outlasts the wait on
    // its task. Using another object leaves the connected state of the fixture's service alone.
    EXPECT_FALSE(wait(GoogleCalendarService(&messenger).initializeFromStoredCredentials(refreshToken)));

    ConsoleCapture console;
    wait(service->revokeToken(refreshToken));  // already ended
    EXPECT_TRUE(console.contains("Google token was no longer valid"));

    // From here the fake answers revocations with 503, and the error has to carry that status to
    // the caller.
    google.forcedRevokeStatus = 503;
    try {
        wait(service->revokeToken(QStringLiteral("1//another")));
        ADD_FAILURE() << "a refused revocation succeeded";
    } catch (const GoogleCalendarError& error) {
        EXPECT_EQ(error.status(), 503);
    }
    EXPECT_TRUE(console.contains("Failed to revoke the Google token: "));

    norv::test::FakeHttpServer::Response held;
    // The server takes a held request but does not answer it, so the time-out is what ends the
    // call.
    held.hold = true;
    google.http.route("POST", QStringLiteral("/revoke"), held);
    auto revoking = service->revokeToken(QStringLiteral("1//another"));
    // The clock may move just after the request has arrived, so that its time limit is already
    // running when the clock jumps.
    ASSERT_TRUE(google.http.waitForRequests(google.http.requests().size() + 1));
    clock.advance(norv::HttpClient::kDefaultTimeout);
    // The type tells the two failures apart: a refusal by Google arrives as GoogleCalendarError, a
    // missing answer as HttpError.
    EXPECT_THROW(wait(revoking), norv::HttpError);
    // One line for the 503 and one for the time-out. The revocation of the token that had already
    // ended does not count, since it is logged in other words.
    EXPECT_EQ(console.count("Failed to revoke the Google token: "), 2);
}

// Google renewed the access token but the keyring will not keep it: the renewed token serves this run (a
// renewal at start and the one after a 401 alike), and the console says that the keyring refused it.
TEST_F(GoogleCalendarServiceTest, ARenewedTokenTheKeyringRefusesIsUsedForThisRun) {
    ConsoleCapture console;
    // Sets the access token that the fake gives out at the next renewal.
    google.accessToken = QStringLiteral("ya29.renewed");
    store->setFailure("the desktop keyring could not store access_token: it is locked",
                      norv::keyring_reasons::kLocked);
    EXPECT_TRUE(wait(service->initializeFromStoredCredentials(google.refreshToken)));
    EXPECT_TRUE(service->isConnected());
    EXPECT_TRUE(wait(service->listEvents()).isEmpty());
    EXPECT_EQ(console.count("The keyring refused the renewed Google access token; it is used for this run "
                            "only: the desktop keyring could not store access_token: it is locked"),
              1);

    // Makes the fake reject the token in use. The next call meets a 401, renews and tries again,
    // so the caller sees an empty list and no error.
    google.expireAccessToken();
    EXPECT_TRUE(wait(service->listEvents()).isEmpty());  // renewed after the 401, though not stored
    // One line for each renewal: the first at the start, the second after the 401.
    EXPECT_EQ(console.count("The keyring refused the renewed Google access token"), 2);
    EXPECT_FALSE(store->entries().contains("access_token"));
}

TEST_F(GoogleCalendarServiceTest, StoredRefreshTokenRenewsTheAccessToken) {
    ConsoleCapture console;
    google.accessToken = QStringLiteral("ya29.renewed");
    EXPECT_TRUE(wait(service->initializeFromStoredCredentials(google.refreshToken)));
    EXPECT_TRUE(service->isConnected());
    EXPECT_EQ(store->entries().value("access_token"), "ya29.renewed");
    ASSERT_EQ(google.tokenRequests.size(), 1);
    EXPECT_EQ(google.tokenRequests[0].queryItemValue("grant_type"), "refresh_token");
    EXPECT_TRUE(wait(service->listEvents()).isEmpty());  // the renewed token is accepted

    // A new service, not connected before, so a false isConnected() comes from this refused
    // renewal. The count of one also shows that the successful renewal above logged no failure.
    GoogleCalendarService other(&messenger);
    EXPECT_FALSE(wait(other.initializeFromStoredCredentials("1//revoked")));
    EXPECT_FALSE(other.isConnected());
    EXPECT_EQ(console.count("Failed to refresh token: "), 1);
}

TEST_F(GoogleCalendarServiceTest, EventsAreInsertedListedRewrittenAndDeleted) {
    ASSERT_TRUE(signIn());
    // 10:00 at nine hours ahead of UTC is 01:00 UTC, the start expected below; an end 3600 seconds
    // later is 02:00 UTC.
    const QDateTime start(QDate(2026, 3, 2), QTime(10, 0), QTimeZone(9 * 3600));
    const QString id = wait(service->insertEvent("회의", start, start.addSecs(3600), "설명", "서울"));
    ASSERT_TRUE(google.events.contains(id));
    const QJsonObject created = google.events.value(id);
    EXPECT_EQ(created["summary"].toString(), "회의");
    EXPECT_EQ(created["start"].toObject().value("dateTime").toString(), "2026-03-02T01:00:00.000Z");
    EXPECT_EQ(created["start"].toObject().value("timeZone").toString(), "UTC");
    EXPECT_EQ(created["end"].toObject().value("dateTime").toString(), "2026-03-02T02:00:00.000Z");

    // The guests are put straight into the fake's event, without the service knowing of them, to
    // show that an update does not wipe fields it was not told about.
    QJsonObject withGuests = google.events.value(id);
    withGuests.insert("attendees", QJsonArray{QJsonObject{{"email", "a@example.com"}}});
    google.events.insert(id, withGuests);
    // 7200 seconds after the start is 12:00 local time, or 03:00 UTC, and the new end is an hour
    // later. The empty strings are meant as values: they clear the description and the location.
    wait(service->updateEvent(id, "변경", start.addSecs(7200), start.addSecs(10800), "", ""));
    const QJsonObject rewritten = google.events.value(id);
    EXPECT_EQ(rewritten["id"].toString(), id);
    EXPECT_EQ(rewritten["summary"].toString(), "변경");
    // Only the changed fields are sent: the guests stay, and the description and location sent empty over
    // "설명" and "서울" are the only others.
    EXPECT_TRUE(rewritten.contains("attendees"));
    EXPECT_EQ(google.lastPatch.keys(), QStringList({"description", "end", "location", "start", "summary"}));
    EXPECT_EQ(rewritten["start"].toObject().value("dateTime").toString(), "2026-03-02T03:00:00.000Z");
    // Nothing changed: nothing is sent.
    const int patches = google.patches;
    wait(service->updateEvent(id, "변경", start.addSecs(7200), start.addSecs(10800), "", ""));
    EXPECT_EQ(google.patches, patches);

    // Emptied so that the last request afterwards is surely the listing.
    google.http.clearRequests();
    const QList<QJsonObject> listed = wait(service->listEvents());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0]["id"].toString(), id);
    const auto& request = google.http.requests().last();
    EXPECT_EQ(request.header("authorization"), "Bearer " + google.accessToken.toUtf8());
    QStringList names;
    for (const auto& item : request.query.queryItems()) names << item.first;
    EXPECT_EQ(names, QStringList({"maxResults", "orderBy", "singleEvents", "timeMax", "timeMin"}));
    EXPECT_EQ(request.query.queryItemValue("maxResults"), "1000");
    // The window runs from 5,184,000 seconds back, which is 60 days, to 15,552,000 seconds ahead,
    // which is 180 days. The fake clock stands still between the call and this check, so the times
    // match to the millisecond.
    EXPECT_EQ(request.query.queryItemValue("timeMin", QUrl::FullyDecoded),
              clock.now().addSecs(-5'184'000).toUTC().toString(Qt::ISODateWithMs));
    EXPECT_EQ(request.query.queryItemValue("timeMax", QUrl::FullyDecoded),
              clock.now().addSecs(15'552'000).toUTC().toString(Qt::ISODateWithMs));

    wait(service->deleteEvent(id));
    EXPECT_TRUE(google.events.isEmpty());

    ConsoleCapture console;
    // The event is gone already, so a second deletion gets a 404, and that has to reach the caller
    // as an error.
    EXPECT_THROW(wait(service->deleteEvent(id)), GoogleCalendarError);
    EXPECT_TRUE(console.contains("Error deleting event: HTTP 404"));
}

TEST_F(GoogleCalendarServiceTest, CalendarRequestsWithoutAnAnswerTimeOutOnTheClock) {
    ASSERT_TRUE(signIn());
    norv::test::FakeHttpServer::Response held;
    held.hold = true;
    // Takes over the listing's path after the sign-in, so the token exchange is answered as usual
    // and just this call hangs.
    google.http.route("GET", QStringLiteral("/calendar/v3/calendars/primary/events"), held);
    ConsoleCapture console;
    auto listing = service->listEvents();
    ASSERT_TRUE(google.http.waitForRequests(google.http.requests().size() + 1));
    clock.advance(norv::HttpClient::kDefaultTimeout);
    try {
        wait(listing);
        ADD_FAILURE() << "listEvents succeeded without an answer";
    } catch (const norv::HttpError& error) {
        // The flag separates a time-out from other failures that use the same error type.
        EXPECT_TRUE(error.timedOut);
    }
    EXPECT_TRUE(console.contains("Error listing events: "));
    // A listing that fails for want of an answer does not undo the sign-in.
    EXPECT_TRUE(service->isConnected());
}

TEST_F(GoogleCalendarServiceTest, ALinkReplacedWhileARequestWaitsLetsThatRequestEnd) {
    ASSERT_TRUE(signIn());
    norv::test::FakeHttpServer::Response held;
    held.hold = true;
    google.http.route("GET", QStringLiteral("/calendar/v3/calendars/primary/events"), held);
    // Starts the listing and leaves it waiting, so that the link can be changed underneath it.
    auto listing = service->listEvents();
    ASSERT_TRUE(google.http.waitForRequests(google.http.requests().size() + 1));
    // The client the request runs on goes while it waits: a renewal replaces it, a sign-out drops it.
    ASSERT_TRUE(wait(service->initializeFromStoredCredentials(google.refreshToken)));
    wait(service->signOut());
    // The held request still has to reach its own time limit after the renewal and the sign-out,
    // so whatever it runs on must live as long as the request does.
    clock.advance(norv::HttpClient::kDefaultTimeout);
    EXPECT_THROW(wait(listing), norv::HttpError);
    EXPECT_FALSE(service->isConnected());
}

TEST_F(GoogleCalendarServiceTest, ASignInThatCannotGoOnSaysWhy) {
    {
        SCOPED_TRACE("no browser");
        // An opener that returns false reports that no browser could be started. The sign-in ends
        // at once, without the clock being moved.
        UrlLauncherService::setOpener([](const QUrl&) { return false; });
        EXPECT_FALSE(signIn());
        EXPECT_EQ(service->signInProblem(),
                  std::optional<QString>(QStringLiteral("브라우저를 열 수 없습니다.")));
        EXPECT_FALSE(service->signingIn());
    }
    {
        SCOPED_TRACE("cancelled while waiting for the browser");
        // Records the URL but sends no redirect, so the sign-in stays waiting. The time-limit
        // block below relies on this opener as well.
        UrlLauncherService::setOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        auto signingIn = service->signInWithGoogle();
        // Cancelling needs a sign-in that is under way, so the test waits until the service
        // reports one.
        ASSERT_TRUE(norv::test::waitUntil([&] { return service->signingIn(); }));
        service->cancelSignIn();
        EXPECT_FALSE(wait(signingIn));
        EXPECT_EQ(service->signInProblem(), std::optional<QString>(QStringLiteral("연동을 취소했습니다.")));
        // The opener of the block before recorded nothing, so the first URL opened, and with it
        // this port, belongs to the cancelled sign-in.
        EXPECT_FALSE(loopbackAccepts(redirectUri().port()));
    }
    {
        SCOPED_TRACE("the time limit");
        auto signingIn = service->signInWithGoogle();
        ASSERT_TRUE(norv::test::waitUntil([&] { return service->signingIn(); }));
        clock.advance(GoogleCalendarService::kSignInTimeout);
        EXPECT_FALSE(wait(signingIn));
        ASSERT_TRUE(service->signInProblem());
        EXPECT_TRUE(service->signInProblem()->contains(QStringLiteral("응답이 없어")));
    }
    {
        SCOPED_TRACE("no client id");
        QFile file(dir.filePath(QStringLiteral(".env")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The new file holds the authorization URL and no client id. Loading it has to forget the
        // id read earlier, or this sign-in would go on instead of naming the missing setting.
        file.write("GOOGLE_OAUTH_AUTH_URL=" + google.authorizationUrl().toEncoded() + "\n");
        file.close();
        wait(loadEnv(file.fileName()));
        // A separate service keeps its problem text to itself, so the fixture's service still
        // holds the one from the time limit when the last step clears it.
        GoogleCalendarService unconfigured(&messenger);
        EXPECT_FALSE(wait(unconfigured.signInWithGoogle()));
        ASSERT_TRUE(unconfigured.signInProblem());
        EXPECT_TRUE(unconfigured.signInProblem()->contains(QStringLiteral("GOOGLE_CLIENT_ID")));
    }
    // A success forgets the last problem.
    writeEnv();
    action = BrowserAction::Consent;
    // The blocks above replaced the opener from SetUp, so one that answers with the state and a
    // code is put in again.
    UrlLauncherService::setOpener([this](const QUrl& url) {
        visit(QUrl(QUrlQuery(url).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)),
              {{"state", QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)},
               {"code", google.authorize(url)}});
        return true;
    });
    EXPECT_TRUE(signIn());
    EXPECT_EQ(service->signInProblem(), std::nullopt);
}

// The browser step and the token exchange went well, but the keyring refuses the tokens: the sign-in fails
// saying in the user's words that the keyring failed and how (its own words and the bus's error names go to
// the console), and a later try succeeds once the keyring takes them again.
TEST_F(GoogleCalendarServiceTest, AKeyringThatRefusesTheTokensIsSaidAndALaterTrySucceeds) {
    namespace reasons = norv::keyring_reasons;
    // Pairs the reason the store reports with the sentence the user sees. The last row is a reason
    // the service does not know, which has to fall back to the sentence for kFailed.
    const struct {
        const char* reason;
        QString words;
    } refusals[] = {
        {reasons::kNoService, "데스크톱 키링 서비스가 실행 중이 아닙니다."},
        {reasons::kNoCollection, "키링에 비밀 정보를 보관할 기본 모음이 없습니다."},
        {reasons::kLocked, "키링이 잠겨 있습니다."},
        {reasons::kDismissed, "키링 잠금 해제 창이 거절되었습니다."},
        {reasons::kTimedOut, "키링 잠금 해제 창에 제한 시간 안에 응답이 없어 창을 닫았습니다."},
        {reasons::kNoAnswer, "키링이 제때 응답하지 않았습니다."},
        {reasons::kDenied, "키링이 접근을 허용하지 않았습니다."},
        {reasons::kFailed, "키링이 요청을 처리하지 못했습니다."},
        {"a kind not known yet", "키링이 요청을 처리하지 못했습니다."},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.reason);
        // The detail is the same in every round, so the difference in the shown words can come
        // just from the reason. The equality check below also keeps the bus's error name out of
        // the shown text, while the console has to have it.
        const QString detail = QStringLiteral(
            "the desktop keyring could not store access_token: org.freedesktop.DBus.Error.Failed: no");
        store->setFailure(detail, QString::fromLatin1(refusal.reason));
        ConsoleCapture console;
        // The same service is used for all the rounds, so a refused sign-in must leave it able to
        // start the next.
        EXPECT_FALSE(signIn());
        EXPECT_FALSE(service->isConnected());
        EXPECT_EQ(service->signInProblem(),
                  std::optional<QString>(QStringLiteral("데스크톱 키링에 토큰을 저장할 수 없습니다: ") +
                                         refusal.words));
        EXPECT_TRUE(console.contains(detail));
    }

    // An empty detail lifts the failure, and the next sign-in runs through without a new service.
    store->setFailure({});
    EXPECT_TRUE(signIn());
    EXPECT_TRUE(service->isConnected());
    EXPECT_EQ(service->signInProblem(), std::nullopt);
    EXPECT_EQ(wait(service->getRefreshToken()),
              std::optional<QString>(store->entries().value("refresh_token")));
    // Completes the comparison above, which two empty strings would pass as well.
    EXPECT_FALSE(store->entries().value("refresh_token").isEmpty());
}

TEST_F(GoogleCalendarServiceTest, AKeyringThatCannotBeReadIsSaidInTheUsersWords) {
    ASSERT_TRUE(signIn());
    // Set after the sign-in, so the token is in the store and it is the reading that fails.
    store->setFailure(
        "the desktop keyring could not read refresh_token: org.freedesktop.DBus.Error.NoReply: x",
        norv::keyring_reasons::kNoAnswer);
    ConsoleCapture console;
    try {
        wait(service->getRefreshToken());
        ADD_FAILURE() << "the read succeeded";
    } catch (const GoogleCalendarError& error) {
        // A failed read throws, whereas a missing entry gives no value, as after a sign-out. The
        // caller can thus tell an unreadable keyring from an account that was not linked.
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  "데스크톱 키링에서 토큰을 읽을 수 없습니다: 키링이 제때 응답하지 않았습니다.");
    }
    EXPECT_TRUE(
        console.contains("Failed to read the Google refresh token from the keyring: the desktop keyring "
                         "could not read refresh_token: org.freedesktop.DBus.Error.NoReply: x"));
}

TEST_F(GoogleCalendarServiceTest, ProviderSharesOneServiceInTheContainer) {
    // Two reads have to give the same object, since the connected state lives in the service.
    // Reading the provider does not sign in by itself, so the shared service starts disconnected.
    const auto first = norv::container().read(googleCalendarServiceProvider);
    const auto second = norv::container().read(googleCalendarServiceProvider);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_FALSE(first->isConnected());
}

}  // namespace
}  // namespace app
