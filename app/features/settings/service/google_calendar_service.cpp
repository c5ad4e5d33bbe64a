/*
 * Links the app to the user's primary Google calendar: it signs in through the browser, keeps the
 * tokens in the keyring and reads and writes events. signInWithGoogle() and
 * initializeFromStoredCredentials() both end in connect(), which sets the client the event methods
 * need; without it they throw. Event requests run through authorized(), which renews an expired
 * access token with refreshToken_ and repeats the request once. Sign-in and renewal report failure
 * as false, with signInProblem_ and lastRenewal_ telling more, while the event methods throw.
 */
#include "app/features/settings/service/google_calendar_service.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>

#include "app/common/console.h"
#include "app/common/env.h"
#include "app/common/google_event_time.h"
#include "app/common/services/url_launcher_service.h"
#include "platform/async/clock.h"
#include "platform/backend/backend_client.h"
#include "platform/channels/platform_exception.h"
#include "platform/net/http_client.h"
#include "platform/net/loopback_redirect_server.h"
#include "platform/state/errors.h"

namespace app {
namespace {

// The Calendar API's alias for the main calendar of the signed-in user, so no calendar id has to
// be looked up.
constexpr auto kPrimary = QLatin1StringView("primary");
// Both spans are counted from the current moment in listEventWindow(), so one listing covers 240
// days: 60 × 86,400 seconds back and 180 × 86,400 ahead.
constexpr qint64 kPastWindowSeconds = 5'184'000;     // 60 days
constexpr qint64 kFutureWindowSeconds = 15'552'000;  // 180 days

// An empty setting counts as unset. A set one replaces the fallback whole; nothing is merged from
// it.
QUrl configuredUrl(const char* key, const QUrl& fallback) {
    const QString value = configuredValue(key);
    return value.isEmpty() ? fallback : QUrl(value);
}

// The URL alphabet uses '-' and '_' in place of '+' and '/', and the '=' padding is dropped, as
// PKCE demands of its values. A 32-byte SHA-256 digest becomes 43 characters.
QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString utcText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// One line without indentation, for printing an event to the console.
QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// 96 random bytes give exactly 128 base64url characters without padding.
constexpr int kVerifierBytes = 96;

// What the keyring's failure means, in the user's words; its own words (and the bus's error names) go to the
// console.
QString keyringWords(const std::exception& error) {
    // The pointer cast gives null for any other kind of exception. The reason then stays empty and
    // the general sentence at the end is used.
    const auto* platform = dynamic_cast<const norv::PlatformException*>(&error);
    const QString reason = platform && platform->code == QLatin1StringView(norv::kSecureStorageError)
                               ? norv::keyringReason(*platform)
                               : QString();
    namespace reasons = norv::keyring_reasons;
    if (reason == QLatin1StringView(reasons::kNoService))
        return QStringLiteral("데스크톱 키링 서비스가 실행 중이 아닙니다.");
    if (reason == QLatin1StringView(reasons::kNoCollection))
        return QStringLiteral("키링에 비밀 정보를 보관할 기본 모음이 없습니다.");
    if (reason == QLatin1StringView(reasons::kLocked)) return QStringLiteral("키링이 잠겨 있습니다.");
    if (reason == QLatin1StringView(reasons::kDismissed))
        return QStringLiteral("키링 잠금 해제 창이 거절되었습니다.");
    if (reason == QLatin1StringView(reasons::kTimedOut))
        return QStringLiteral("키링 잠금 해제 창에 제한 시간 안에 응답이 없어 창을 닫았습니다.");
    if (reason == QLatin1StringView(reasons::kNoAnswer))
        return QStringLiteral("키링이 제때 응답하지 않았습니다.");
    if (reason == QLatin1StringView(reasons::kDenied))
        return QStringLiteral("키링이 접근을 허용하지 않았습니다.");
    // Also the answer for a reason that none of the tests above knows, so the user gets a sentence
    // in every case.
    return QStringLiteral("키링이 요청을 처리하지 못했습니다.");
}

// The keyring's own words, for the console.
QString keyringDetail(const std::exception& error) {
    // Falls back to the general description when the error is of another type or carries no
    // message.
    const auto* platform = dynamic_cast<const norv::PlatformException*>(&error);
    return platform && !platform->message.isEmpty() ? platform->message : norv::describeError(error);
}

}  // namespace

// Each address is overridden by itself: setting just the token address leaves the other three at
// their defaults.
GoogleEndpoints GoogleEndpoints::fromEnv() {
    GoogleEndpoints endpoints;
    endpoints.authorizationUrl = configuredUrl(env_keys::kGoogleAuthorizationUrl, endpoints.authorizationUrl);
    endpoints.tokenUrl = configuredUrl(env_keys::kGoogleTokenUrl, endpoints.tokenUrl);
    endpoints.apiBaseUrl = configuredUrl(env_keys::kGoogleCalendarApiUrl, endpoints.apiBaseUrl);
    endpoints.revokeUrl = configuredUrl(env_keys::kGoogleRevokeUrl, endpoints.revokeUrl);
    return endpoints;
}

// Reads nothing from the keyring. The service starts unconnected, and a caller has to sign in or
// hand over a stored refresh token first.
GoogleCalendarService::GoogleCalendarService(norv::BinaryMessenger* messenger) : storage_(messenger) {}

// The buffer may start uninitialized because all of it is overwritten: 96 / 4 = 24 words of 32
// bits. Another length must stay divisible by 4, or the tail keeps stray bytes, and by 3, or the
// text is no longer a whole number of base64 groups. PKCE allows 43 to 128 characters, so 96 bytes
// is also the upper bound.
QString GoogleCalendarService::generateCodeVerifier() {
    QByteArray bytes(kVerifierBytes, Qt::Uninitialized);
    // QRandomGenerator::system() draws from the operating system's cryptographically secure source.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), kVerifierBytes / 4);
    return base64Url(bytes);
}

// Hashes the verifier's text, not the random bytes behind it. The token endpoint does the same
// with the code_verifier it receives and compares the results, so the two must be made from the
// identical string.
QString GoogleCalendarService::generateCodeChallenge(const QString& verifier) {
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

// All five fields are present even when empty, so that changedFields() can notice a description or
// location the user has cleared. Times are written in UTC, whatever zone the arguments are in.
QJsonObject GoogleCalendarService::eventBody(const QString& title, const QDateTime& start,
                                             const QDateTime& end, const QString& description,
                                             const QString& location) {
    QJsonObject startTime;
    startTime.insert(QStringLiteral("dateTime"), utcText(start));
    startTime.insert(QStringLiteral("timeZone"), QStringLiteral("UTC"));
    QJsonObject endTime;
    endTime.insert(QStringLiteral("dateTime"), utcText(end));
    endTime.insert(QStringLiteral("timeZone"), QStringLiteral("UTC"));
    QJsonObject event;
    event.insert(QStringLiteral("summary"), title);
    event.insert(QStringLiteral("description"), description);
    event.insert(QStringLiteral("location"), location);
    event.insert(QStringLiteral("start"), startTime);
    event.insert(QStringLiteral("end"), endTime);
    return event;
}

// Gives the fields of `event` that differ from `existing`, in the form a PATCH request takes. An
// empty result means there is nothing to send, and patchEventFrom() relies on that.
QJsonObject GoogleCalendarService::changedFields(const QJsonObject& existing, const QJsonObject& event) {
    QJsonObject changes;
    for (const char* key : {"summary", "description", "location"}) {
        const QString name = QString::fromLatin1(key);
        // A missing field reads as empty text, so an event without a location does not differ from
        // one whose location is "".
        if (existing.value(name).toString() != event.value(name).toString())
            changes.insert(name, event.value(name));
    }
    for (const char* key : {"start", "end"}) {
        const QString name = QString::fromLatin1(key);
        const QJsonObject was = existing.value(name).toObject();
        QJsonObject time = event.value(name).toObject();
        const std::optional<QDateTime> before = googleEventTime(was);
        const std::optional<QDateTime> after = googleEventTime(time);
        // Moments are compared, not their text: 09:00+09:00 and 00:00Z are the same start and
        // cause no change. A time that cannot be read on either side counts as changed and is
        // sent.
        if (before && after && *before == *after) continue;
        // The event keeps the zone it is shown in; the moment carries its offset.
        const QString zone = was.value(QStringLiteral("timeZone")).toString();
        // Without a zone in the existing event, the "UTC" set by eventBody() stays.
        if (!zone.isEmpty()) time.insert(QStringLiteral("timeZone"), zone);
        changes.insert(name, time);
    }
    return changes;
}

// The id is kept after the first successful read. A failure is not remembered, so the next call
// looks in the environment again.
QString GoogleCalendarService::clientId() {
    if (!clientId_) {
        const std::optional<QString> value = envValue(QString::fromLatin1(env_keys::kGoogleClientId));
        // A key that is present but empty is treated like a missing one.
        if (!value || value->isEmpty())
            throw GoogleCalendarError(
                QStringLiteral("GOOGLE_CLIENT_ID is missing from the environment file"));
        clientId_ = *value;
    }
    return *clientId_;
}

// Read from the environment at first use and then kept for the life of the service, so later
// changes to the settings have no effect on it.
const GoogleEndpoints& GoogleCalendarService::endpoints() {
    if (!endpoints_) endpoints_ = GoogleEndpoints::fromEnv();
    return *endpoints_;
}

// Sets up the client alone. The refresh token and the keyring entries are the callers' business,
// and they handle them in different orders.
void GoogleCalendarService::connect(const QString& accessToken) {
    // A request still running on the client replaced keeps it until the request ends.
    calendar_ = std::make_shared<GoogleCalendarApi>(std::make_unique<norv::OAuth2Client>(accessToken),
                                                    endpoints().apiBaseUrl);
}

// Returns a shared pointer and not a reference, so a caller that holds it across a co_await keeps
// its client even if signOut() or connect() replaces the member meanwhile. The event methods also
// call it for its exception alone, to stop before any work when there is no connection.
std::shared_ptr<GoogleCalendarApi> GoogleCalendarService::calendar() {
    if (!calendar_) throw GoogleCalendarError(QStringLiteral("Not connected to Google Calendar"));
    return calendar_;
}

// Asks a backend function for the secret that both token requests need. A failed call is logged
// and gives none, as does a reply whose clientSecret is not a string. The callers turn that into
// an error of their own.
QCoro::Task<std::optional<QString>> GoogleCalendarService::_getGoogleClientSecret() {
    try {
        auto call = norv::backend::BackendClient::instance().functions().invoke(
            QString::fromLatin1(kClientSecretFunction));
        const norv::backend::FunctionResponse response = co_await call;
        const QJsonValue secret = response.data.toObject().value(QStringLiteral("clientSecret"));
        if (secret.isString()) co_return secret.toString();
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Failed to get Google Client Secret: ") +
                                    norv::describeError(error);
    }
    co_return std::nullopt;
}

// The problem has to be set before the server closes: signIn() then resumes without a redirect
// and, finding no problem set, would report a timeout instead.
void GoogleCalendarService::cancelSignIn() {
    if (!signInServer_) return;
    signInProblem_ = QStringLiteral("연동을 취소했습니다.");
    signInCancelled_ = true;
    signInServer_->close();
}

// Clears what an earlier attempt left behind, so its message cannot be taken for this one's.
// Exceptions from signIn() are logged here and become false. signInProblem_ may still be unset
// then, since not every failing step has words for the user.
QCoro::Task<bool> GoogleCalendarService::signInWithGoogle() {
    signInProblem_.reset();
    signInCancelled_ = false;
    try {
        auto signingIn = signIn();
        co_return co_await signingIn;
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Error signing in with Google: ") + norv::describeError(error);
    }
    co_return false;
}

// Runs the authorization code flow: listen on a local port, open the browser, wait for the
// redirect, trade the code for tokens, store them, connect. connect() comes last, so a failure at
// any step leaves the connection that existed before in use.
QCoro::Task<bool> GoogleCalendarService::signIn() {
    QString id;
    try {
        // Checked first, so a missing id stops the sign-in before a port is opened or a browser
        // window appears.
        id = clientId();
    } catch (const GoogleCalendarError&) {
        signInProblem_ = QStringLiteral("환경 파일에 Google 클라이언트 ID(GOOGLE_CLIENT_ID)가 없습니다.");
        throw;
    }
    // Just the challenge goes into the browser's address. The verifier stays in this coroutine
    // until the token request, where it proves that the same program asked for the code.
    const QString verifier = generateCodeVerifier();
    const QString challenge = generateCodeChallenge(verifier);
    // The redirect must carry this back: a request without it did not come from our authorization.
    const QString state =
        base64Url(QCryptographicHash::hash(generateCodeVerifier().toLatin1(), QCryptographicHash::Sha256));

    norv::LoopbackRedirectServer server(state, {QByteArray(kSuccessPage), QByteArray(kFailurePage)},
                                        QStringLiteral("/"));
    // Port 0 lets the system choose a free port. The redirect address is therefore known only
    // after listen() has succeeded and must not be built earlier.
    if (!server.listen(0, kSignInTimeout)) throw GoogleCalendarError(server.errorString());
    // From here on cancelSignIn() has a server to close.
    signInServer_ = &server;
    printLine(QStringLiteral("Listening on 127.0.0.1:%1").arg(server.port()));
    // Kept in one variable because the token request must repeat exactly the address given in the
    // authorization request.
    const QString redirectUri = server.redirectUri().toString();

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), id);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
    query.addQueryItem(QStringLiteral("scope"), QString::fromLatin1(kCalendarScopes));
    // Offline access asks Google for a refresh token, and prompt=consent makes it show the consent
    // page again, so that one is also issued to a user who has agreed before.
    query.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("consent"));
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), state);
    // Values are sent fully percent-encoded: the redirect URI and the scopes hold ':', '/' and spaces.
    QString encodedQuery;
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!encodedQuery.isEmpty()) encodedQuery += u'&';
        encodedQuery += name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    QUrl authorizationUrl = endpoints().authorizationUrl;
    // Replaces any query the configured address had. Strict mode takes the percent sequences just
    // as they were written above.
    authorizationUrl.setQuery(encodedQuery, QUrl::StrictMode);

    // Returns instead of throwing, because the user's message and the console line are both given
    // here.
    if (!UrlLauncherService::open(authorizationUrl)) {
        signInProblem_ = QStringLiteral("브라우저를 열 수 없습니다.");
        qWarning().noquote() << QStringLiteral("Error signing in with Google: no browser could be opened");
        co_return false;
    }

    auto waiting = server.waitForRedirect();
    // The coroutine is suspended here, leaving the event loop free, until a redirect arrives, the
    // server is closed or the time limit ends.
    const std::optional<QUrlQuery> redirect = co_await waiting;
    if (!redirect) {
        // Cancelled (the problem says so already), or the time limit passed.
        const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(kSignInTimeout).count();
        // A cancellation keeps its own text. The limit is cut to whole minutes, so 150 seconds
        // would read as 2.
        if (!signInProblem_)
            signInProblem_ =
                QStringLiteral("브라우저에서 %1분 안에 응답이 없어 연동을 멈췄습니다.").arg(minutes);
        qWarning().noquote() << QStringLiteral(
                                    "Error signing in with Google: no answer from the browser (%1)")
                                    .arg(*signInProblem_);
        co_return false;
    }
    // The authorization server redirects with an error in place of a code, for example
    // access_denied when the user declines. There is no code to exchange then.
    if (redirect->hasQueryItem(QStringLiteral("error"))) {
        qWarning().noquote() << QStringLiteral("Error during authentication: ") +
                                    redirect->queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        co_return false;
    }
    // Decoded, so a slash that arrived as "%2F" goes into the form as "/".
    const QString code = redirect->queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);

    // Fetched only once a redirect without an error is here, so a cancelled or declined sign-in
    // does not ask the backend for the secret.
    auto fetchingSecret = _getGoogleClientSecret();
    const std::optional<QString> secret = co_await fetchingSecret;
    if (!secret) throw GoogleCalendarError(QStringLiteral("Google Client Secret not available"));

    QList<std::pair<QString, QString>> form;
    form.append({QStringLiteral("code"), code});
    form.append({QStringLiteral("client_id"), id});
    form.append({QStringLiteral("client_secret"), *secret});
    form.append({QStringLiteral("redirect_uri"), redirectUri});
    form.append({QStringLiteral("grant_type"), QStringLiteral("authorization_code")});
    form.append({QStringLiteral("code_verifier"), verifier});
    norv::HttpClient http(norv::ReplyKind::Json);
    auto posting = http.postForm(endpoints().tokenUrl, form);
    const norv::HttpResponse response = co_await posting;
    // Only 200 counts as success here, and the quoted reply goes to the console because it names
    // the reason.
    if (response.status != 200) {
        qWarning().noquote() << QStringLiteral("Failed to obtain tokens: ") + response.quoted();
        co_return false;
    }
    const QJsonValue reply = response.json();
    if (!reply.isObject()) throw GoogleCalendarError(QStringLiteral("The token reply is not a JSON object"));
    const QJsonObject tokens = reply.toObject();
    const QJsonValue accessToken = tokens.value(QStringLiteral("access_token"));
    // Checked before the keyring is touched, so a reply without a usable token does not overwrite
    // the stored one.
    if (!accessToken.isString() || accessToken.toString().isEmpty())
        throw GoogleCalendarError(QStringLiteral("The token reply has no access token"));
    // May be undefined. Both places that use it below test for a string first, and otherwise the
    // earlier token stays in the keyring and in memory.
    const QJsonValue refreshToken = tokens.value(QStringLiteral("refresh_token"));

    // Storing comes before connect(), so a refusing keyring makes the sign-in fail instead of
    // giving a link that is gone at the next start.
    try {
        auto writingAccess = storage_.write(QString::fromLatin1(kAccessTokenKey), accessToken.toString());
        co_await writingAccess;
        // Google sends a refresh token only with a fresh consent; an earlier one stays valid otherwise.
        if (refreshToken.isString()) {
            auto writingRefresh =
                storage_.write(QString::fromLatin1(kRefreshTokenKey), refreshToken.toString());
            co_await writingRefresh;
        }
        const QJsonValue expiresIn = tokens.value(QStringLiteral("expires_in"));
        // The lifetime is stored as text, whether it came as a number or a string: 3599 becomes
        // "3599". If the reply has none, the stored entry is left alone.
        if (!expiresIn.isUndefined()) {
            const QString text =
                expiresIn.isDouble() ? QString::number(expiresIn.toInteger()) : expiresIn.toString();
            auto writingExpiry = storage_.write(QString::fromLatin1(kExpiresInKey), text);
            co_await writingExpiry;
        }
    } catch (const std::exception& error) {
        // Everything before went well: the user must learn that it is the keyring that failed them. The
        // keyring's own words reach the console with the rethrown failure.
        signInProblem_ = QStringLiteral("데스크톱 키링에 토큰을 저장할 수 없습니다: ") + keyringWords(error);
        throw;
    }

    connect(accessToken.toString());
    // authorized() needs this in memory to renew the access token later, without another read of
    // the keyring.
    if (refreshToken.isString()) refreshToken_ = refreshToken.toString();
    co_return true;
}

// Reads the keyring, not refreshToken_, so it also works before any connection exists. A keyring
// failure is logged in its own words and rethrown as GoogleCalendarError in the user's.
QCoro::Task<std::optional<QString>> GoogleCalendarService::getRefreshToken() {
    try {
        auto reading = storage_.read(QString::fromLatin1(kRefreshTokenKey));
        co_return co_await reading;
    } catch (const norv::PlatformException& error) {
        // Platform errors of another kind pass through unchanged, since the keyring wording would
        // not fit them.
        if (error.code != QLatin1StringView(norv::kSecureStorageError)) throw;
        qWarning().noquote() << QStringLiteral("Failed to read the Google refresh token from the keyring: ") +
                                    keyringDetail(error);
        throw GoogleCalendarError(QStringLiteral("데스크톱 키링에서 토큰을 읽을 수 없습니다: ") +
                                  keyringWords(error));
    }
}

// Memory is cleared first, so new event calls are refused even if the keyring then fails. Nothing
// is revoked at Google: a caller who wants that has to use revokeToken(), and must get hold of the
// token before this removes it.
QCoro::Task<void> GoogleCalendarService::signOut() {
    calendar_.reset();
    refreshToken_.reset();
    // Every entry is tried: one the keyring refuses must not keep the others in it.
    QStringList failed;
    for (const char* key : {kAccessTokenKey, kRefreshTokenKey, kExpiresInKey}) {
        try {
            auto removing = storage_.remove(QString::fromLatin1(key));
            co_await removing;
        } catch (const std::exception& error) {
            qWarning().noquote() << QStringLiteral("Failed to delete %1 from the keyring: %2")
                                        .arg(QLatin1StringView(key), keyringDetail(error));
            failed.append(QStringLiteral("%1 (%2)").arg(QLatin1StringView(key), keyringWords(error)));
        }
    }
    // Thrown after the loop has tried all three entries. The message lists each one that remains
    // with its reason in brackets, separated by commas.
    if (!failed.isEmpty())
        throw GoogleCalendarError(QStringLiteral("데스크톱 키링에서 지우지 못한 토큰이 있습니다: ") +
                                  failed.join(QStringLiteral(", ")));
}

// Returns normally when the token no longer works at Google, whether this call or something
// earlier ended it. Any other outcome throws. The keyring and the current connection are left as
// they are.
QCoro::Task<void> GoogleCalendarService::revokeToken(QString token) {
    norv::HttpClient http(norv::ReplyKind::Json);
    QList<std::pair<QString, QString>> form;
    form.append({QStringLiteral("token"), token});
    norv::HttpResponse response;
    try {
        auto posting = http.postForm(endpoints().revokeUrl, form);
        response = co_await posting;
    } catch (const std::exception& error) {
        // A request without an answer is logged and passed on, because it leaves open whether the
        // token still works.
        qWarning().noquote() << QStringLiteral("Failed to revoke the Google token: ") +
                                    norv::describeError(error);
        throw;
    }
    // The body is parsed only for status 400, and only the error "invalid_token" counts. A 400 for
    // another reason is still a failure.
    const bool alreadyInvalid =
        response.status == 400 && response.json().toObject().value(QStringLiteral("error")).toString() ==
                                      QLatin1StringView("invalid_token");
    if (alreadyInvalid) {
        // Revoked or expired before (at Google's own page, say): what was asked for holds already.
        printLine(QStringLiteral("Google token was no longer valid"));
        co_return;
    }
    if (response.status != 200) {
        qWarning().noquote() << QStringLiteral("Failed to revoke the Google token: ") + response.quoted();
        // The status goes along so that the caller can tell a refusal from a missing answer.
        throw GoogleCalendarError(QStringLiteral("HTTP %1").arg(response.status), response.status);
    }
    printLine(QStringLiteral("Google token revoked"));
}

// Trades a refresh token for a new access token and connects with it. Serves both the start from
// stored credentials and the renewal in authorized(). It returns false on failure, and
// lastRenewal_ then tells whether Google refused the token or the attempt merely did not get
// through.
QCoro::Task<bool> GoogleCalendarService::initializeFromStoredCredentials(QString refreshToken) {
    // Passing unless Google is found to refuse.
    lastRenewal_ = Renewal::NotReached;
    try {
        const QString id = clientId();
        auto fetchingSecret = _getGoogleClientSecret();
        const std::optional<QString> secret = co_await fetchingSecret;
        // Thrown to the handler below, which returns false. lastRenewal_ stays NotReached, so a
        // backend that is down does not look like a refused token.
        if (!secret) throw GoogleCalendarError(QStringLiteral("Google Client Secret not available"));

        QList<std::pair<QString, QString>> form;
        form.append({QStringLiteral("client_id"), id});
        form.append({QStringLiteral("client_secret"), *secret});
        form.append({QStringLiteral("refresh_token"), refreshToken});
        form.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
        norv::HttpClient http(norv::ReplyKind::Json);
        auto posting = http.postForm(endpoints().tokenUrl, form);
        const norv::HttpResponse response = co_await posting;
        // For example, 400 marks the token as refused, while 429 and 503 leave the state at
        // NotReached and a later attempt may succeed.
        if (response.status != 200) {
            qWarning().noquote() << QStringLiteral("Failed to refresh token: ") + response.quoted();
            // A busy or failing token endpoint says nothing of the token.
            if (response.status != 429 && response.status < 500) lastRenewal_ = Renewal::Refused;
            co_return false;
        }
        const QJsonValue accessToken = response.json().toObject().value(QStringLiteral("access_token"));
        // A 200 without a token also ends as NotReached, because it is no refusal.
        if (!accessToken.isString() || accessToken.toString().isEmpty())
            throw GoogleCalendarError(QStringLiteral("The token reply has no access token"));
        // Connects before writing to the keyring, the reverse of signIn(): the refresh token
        // already exists, so losing the new access token costs just another renewal.
        connect(accessToken.toString());
        refreshToken_ = refreshToken;
        lastRenewal_ = Renewal::Connected;
        // Needs its own handler. In the outer one a keyring failure would return false although
        // the connection is up.
        try {
            auto writing = storage_.write(QString::fromLatin1(kAccessTokenKey), accessToken.toString());
            co_await writing;
        } catch (const std::exception& error) {
            // The renewed token works for this run all the same; the next run renews it again.
            qWarning().noquote()
                << QStringLiteral(
                       "The keyring refused the renewed Google access token; it is used for this "
                       "run only: ") +
                       keyringDetail(error);
        }
        co_return true;
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Error initializing from stored credentials: ") +
                                    norv::describeError(error);
    }
    co_return false;
}

// Runs `call` and, if Google answers 401 and a refresh token is known, renews the access token and
// runs it once more. `call` must therefore bear being run twice, which is why the callers' lambdas
// capture copies. The second run is outside the try block, so another 401 goes to the caller and
// cannot start a loop.
template <typename T>
QCoro::Task<T> GoogleCalendarService::authorized(std::function<QCoro::Task<T>(GoogleCalendarApi&)> call) {
    bool expired = false;
    try {
        // The local pointer keeps the client alive while the request runs, since `call` gets just
        // a reference.
        const std::shared_ptr<GoogleCalendarApi> api = calendar();
        auto first = call(*api);
        co_return co_await first;
    } catch (const GoogleCalendarError& error) {
        // Other refusals, such as 404, pass straight through, and so does the "not connected"
        // error with its status 0. Exceptions of other types are not caught at all.
        if (error.status() != 401 || !refreshToken_) throw;
        // C++ does not allow co_await inside a catch handler, so the handler just leaves a mark
        // and the renewal follows after it.
        expired = true;
    }
    // The access token lasts an hour; without renewal every mirror step would fail silently after it.
    auto renewing = renewAccessToken();
    if (!expired || !(co_await renewing)) {
        // The two errors mean different things to the caller: status 0 with passing set says that
        // a later try may work, while 401 says that Google no longer accepts the link and the user
        // has to sign in again.
        if (lastRenewal_ == Renewal::NotReached)
            throw GoogleCalendarError(
                QStringLiteral("The Google access token could not be renewed now: Google did not answer"), 0,
                true);
        throw GoogleCalendarError(QStringLiteral("The Google access token could not be renewed"), 401);
    }
    // Fetched anew, because the renewal put another client in place. The one used above still
    // carries the expired token.
    const std::shared_ptr<GoogleCalendarApi> api = calendar();
    auto again = call(*api);
    co_return co_await again;
}

// refreshToken_ must be set, which authorized() has checked. It is copied first, so that a
// signOut() during the request does not take it away.
QCoro::Task<bool> GoogleCalendarService::renewAccessToken() {
    const QString refreshToken = *refreshToken_;
    auto renewing = initializeFromStoredCredentials(refreshToken);
    co_return co_await renewing;
}

// Gives the events of a single page. Whether more follow is dropped here, so a caller who needs
// that uses listEventWindow().
QCoro::Task<QList<QJsonObject>> GoogleCalendarService::listEvents() {
    auto listing = listEventWindow();
    co_return (co_await listing).events;
}

// Reads one page of events around the current moment. Pass the nextPageToken of one listing to get
// the page after it; an empty token starts at the beginning.
QCoro::Task<GoogleEventListing> GoogleCalendarService::listEventWindow(QString pageToken) {
    // Stands before the try block, here and in the methods below, so a missing connection is
    // thrown without being logged as a failed request.
    calendar();
    try {
        const QDateTime now = norv::clock().now();
        GoogleEventListing listing;
        listing.windowStart = now.addSecs(-kPastWindowSeconds);
        listing.windowEnd = now.addSecs(kFutureWindowSeconds);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("maxResults"), QString::number(kPageSize));
        query.addQueryItem(QStringLiteral("orderBy"), QStringLiteral("startTime"));
        // Recurring events arrive as their single occurrences. The API accepts ordering by start
        // time only together with this setting.
        query.addQueryItem(QStringLiteral("singleEvents"), QStringLiteral("true"));
        query.addQueryItem(QStringLiteral("timeMax"), utcText(listing.windowEnd));
        query.addQueryItem(QStringLiteral("timeMin"), utcText(listing.windowStart));
        if (!pageToken.isEmpty()) query.addQueryItem(QStringLiteral("pageToken"), pageToken);
        auto reading = authorized<QJsonObject>(
            [query](GoogleCalendarApi& api) { return api.listEvents(QString(kPrimary), query); });
        const QJsonObject reply = co_await reading;
        const QJsonArray items = reply.value(QStringLiteral("items")).toArray();
        // A page longer than asked for is cut: what lies past the cut counts as not yet read.
        for (qsizetype i = 0; i < items.size() && i < kPageSize; ++i)
            listing.events.append(items.at(i).toObject());
        listing.nextPageToken = reply.value(QStringLiteral("nextPageToken")).toString();
        // More events exist if Google names a next page or if this one was cut.
        listing.more = !listing.nextPageToken.isEmpty() || items.size() > kPageSize;
        // After a cut the token would lead past the dropped events. With kPageSize + 3 items the
        // last three are left out, `more` is true and the token is empty, so the caller knows the
        // listing is incomplete but cannot skip those three unnoticed.
        if (items.size() > kPageSize) listing.nextPageToken.clear();
        printLine(QStringLiteral("Total events fetched: %1").arg(listing.events.size()));
        co_return listing;
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Error listing events: ") + norv::describeError(error);
        throw;
    }
}

// Google chooses the id, and the caller must keep it to change or delete the event later.
// insertEventAs() is the variant where the caller chooses.
QCoro::Task<QString> GoogleCalendarService::insertEvent(QString title, QDateTime start, QDateTime end,
                                                        QString description, QString location) {
    calendar();
    try {
        const QJsonObject body = eventBody(title, start, end, description, location);
        auto inserting = authorized<QJsonObject>(
            [body](GoogleCalendarApi& api) { return api.insertEvent(QString(kPrimary), body); });
        const QJsonObject created = co_await inserting;
        const QString id = created.value(QStringLiteral("id")).toString();
        // Without an id the event could not be addressed again, so such a reply counts as a
        // failure although the request was accepted.
        if (id.isEmpty())
            throw GoogleCalendarError(QStringLiteral("Failed to create event: No event ID returned"));
        co_return id;
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Error creating event: ") + norv::describeError(error);
        throw;
    }
}

// Unlike the other event calls, this one logs nothing itself and leaves every failure to the
// caller.
QCoro::Task<QJsonObject> GoogleCalendarService::getEvent(QString eventId) {
    calendar();
    auto fetching = authorized<QJsonObject>(
        [eventId](GoogleCalendarApi& api) { return api.getEvent(QString(kPrimary), eventId); });
    co_return co_await fetching;
}

// Reads the event first and lets patchEventFrom() send the differences. A caller that already
// holds the event can call that method directly and save one request.
QCoro::Task<void> GoogleCalendarService::updateEvent(QString eventId, QString title, QDateTime start,
                                                     QDateTime end, QString description, QString location) {
    calendar();
    QJsonObject existing;
    try {
        auto fetching = authorized<QJsonObject>(
            [eventId](GoogleCalendarApi& api) { return api.getEvent(QString(kPrimary), eventId); });
        existing = co_await fetching;
        printLine(QStringLiteral("Existing event: ") + compact(existing));
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Error updating event: ") + norv::describeError(error);
        throw;
    }
    // patchEventFrom() takes the id from the object, so this makes sure it addresses the event
    // that was asked for.
    existing.insert(QStringLiteral("id"), eventId);
    // Outside the try block because patchEventFrom() logs its own failures; inside, each would be
    // logged twice.
    auto patching = patchEventFrom(existing, title, start, end, description, location);
    co_await patching;
}

// Reads the event before deleting it and discards the result. If the read fails, its error is
// thrown and no delete request is sent.
QCoro::Task<void> GoogleCalendarService::deleteEvent(QString eventId) {
    calendar();
    try {
        auto fetching = authorized<QJsonObject>(
            [eventId](GoogleCalendarApi& api) { return api.getEvent(QString(kPrimary), eventId); });
        co_await fetching;
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Error deleting event: ") + norv::describeError(error);
        throw;
    }
    auto removing = removeEvent(eventId);
    co_await removing;
}

// The caller's id makes a repeated insert recognizable: Google answers 409 if the id is taken, and
// that status reaches the caller because authorized() acts on 401 alone.
QCoro::Task<void> GoogleCalendarService::insertEventAs(QString eventId, QString title, QDateTime start,
                                                       QDateTime end, QString description, QString location) {
    calendar();
    try {
        QJsonObject body = eventBody(title, start, end, description, location);
        body.insert(QStringLiteral("id"), eventId);
        auto inserting = authorized<QJsonObject>(
            [body](GoogleCalendarApi& api) { return api.insertEvent(QString(kPrimary), body); });
        co_await inserting;
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Error creating event: ") + norv::describeError(error);
        throw;
    }
}

// `existing` must be the event as Google returned it, with its id. An empty id would make
// eventsUrl() address the whole collection, and fields left out of it would look changed.
QCoro::Task<void> GoogleCalendarService::patchEventFrom(QJsonObject existing, QString title, QDateTime start,
                                                        QDateTime end, QString description,
                                                        QString location) {
    calendar();
    try {
        const QString eventId = existing.value(QStringLiteral("id")).toString();
        // Only what changed is sent: what the user keeps in Google (guests, reminders, the meeting link, the
        // colour) stays.
        const QJsonObject changes =
            changedFields(existing, eventBody(title, start, end, description, location));
        // Nothing differs, so the update is already done and no request is sent.
        if (changes.isEmpty()) co_return;
        auto patching = authorized<QJsonObject>([eventId, changes](GoogleCalendarApi& api) {
            return api.patchEvent(QString(kPrimary), eventId, changes);
        });
        co_await patching;
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Error updating event: ") + norv::describeError(error);
        throw;
    }
}

// Deletes without reading first, so it takes one request where deleteEvent() takes two. If the
// event does not exist, the refusal of the delete itself reaches the caller with its status.
QCoro::Task<void> GoogleCalendarService::removeEvent(QString eventId) {
    calendar();
    try {
        // The reply has no value to hand on. authorized() still works, since co_return accepts a
        // void expression.
        auto deleting = authorized<void>(
            [eventId](GoogleCalendarApi& api) { return api.deleteEvent(QString(kPrimary), eventId); });
        co_await deleting;
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Error deleting event: ") + norv::describeError(error);
        throw;
    }
}

// The service it creates is not connected yet, so signing in or restoring stored credentials has
// to come before any event call.
const norv::Provider<std::shared_ptr<GoogleCalendarService>> googleCalendarServiceProvider{
    [](norv::Ref&) { return std::make_shared<GoogleCalendarService>(); },
    {.name = "googleCalendarServiceProvider"}};

}  // namespace app
