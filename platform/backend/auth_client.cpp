/*
 * Carries a user's session through sign-up, sign-in, refresh, recovery and sign-out. Replies from
 * the AuthTransport become a session in Session::fromJson(); setSession() then puts it in memory,
 * tells the tables, rearms the refresh timer and writes it to storage, and emitEvent() announces
 * it afterwards, so listeners find the new state in place. Flows that end in a mailed code start
 * in newChallenge(), whose stored verifier exchangeCodeForSession() needs later.
 * refreshInBackground(), run by the timer, decides whether a failed refresh is retried or ends the
 * session.
 */
#include "platform/backend/auth_client.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>

#include "platform/async/clock.h"
#include "platform/backend/auth_error.h"
#include "platform/state/errors.h"

namespace norv::backend {

namespace {

const QString kRecoveryMark = QStringLiteral("/recovery");

qint64 nowSeconds() {
    return norv::clock().now().toSecsSinceEpoch();
}

// 112 hex characters from 56 random bytes: a valid verifier of the largest common size.
QString newVerifier() {
    QByteArray bytes(56, Qt::Uninitialized);
    // fillRange() counts 32-bit words: 56 / 4 = 14 words fill the uninitialized buffer exactly. A
    // size that is not a multiple of four would leave its last bytes unset.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

// Hashes the verifier's text, not the random bytes behind it, since the text is what pkceGrant()
// is given later. The 32-byte digest becomes 43 characters once the padding is dropped.
QString challengeOf(const QString& verifier) {
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Failures the service may not repeat on a second try: the stored session cannot be saved by retrying.
bool retryable(const AuthError& error) {
    // Status 0 is what refreshInBackground() gives to failures that are not an AuthError. So 0 and
    // 503 are worth another try, while 400 counts as a refusal.
    return error.status == 0 || error.status >= 500;
}

// A link on which the service reports a failure carries it in the query (PKCE) or the fragment.
void throwLinkError(const QUrl& url) {
    for (const QUrlQuery& part : {QUrlQuery(url), QUrlQuery(url.fragment())}) {
        if (!part.hasQueryItem(QStringLiteral("error_description"))) continue;
        // Form encoding: '+' stands for a space.
        const QString description =
            part.queryItemValue(QStringLiteral("error_description"), QUrl::FullyEncoded);
        // Plus signs are replaced before percent-decoding, which is why the value is read fully
        // encoded: "a%2Bb+c" becomes "a+b c", whereas the reverse order would turn the real plus
        // into a space too.
        throw AuthError(QUrl::fromPercentEncoding(description.toUtf8().replace('+', ' ')), 400,
                        part.queryItemValue(QStringLiteral("error_code")));
    }
}

}  // namespace

std::optional<Session> Session::fromJson(const QJsonObject& json) {
    if (!json.contains(QStringLiteral("access_token")) || !json.contains(QStringLiteral("refresh_token")) ||
        !json.contains(QStringLiteral("expires_in")))
        return std::nullopt;
    Session session;
    session.accessToken = json.value(QStringLiteral("access_token")).toString();
    session.tokenType = json.value(QStringLiteral("token_type")).toString();
    session.refreshToken = json.value(QStringLiteral("refresh_token")).toString();
    session.expiresIn = json.value(QStringLiteral("expires_in")).toInteger();
    // A reply without expires_at is dated from the local clock: at 1000 with expires_in 3600 it
    // expires at 4600. toJson() writes expires_at, so a restored session keeps its first expiry
    // instead of gaining a fresh lifetime.
    session.expiresAt = json.contains(QStringLiteral("expires_at"))
                            ? json.value(QStringLiteral("expires_at")).toInteger()
                            : nowSeconds() + session.expiresIn;
    session.user = json.value(QStringLiteral("user")).toObject();
    return session;
}

QJsonObject Session::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("access_token"), accessToken);
    json.insert(QStringLiteral("token_type"), tokenType);
    json.insert(QStringLiteral("expires_in"), expiresIn);
    json.insert(QStringLiteral("expires_at"), expiresAt);
    json.insert(QStringLiteral("refresh_token"), refreshToken);
    json.insert(QStringLiteral("user"), user);
    return json;
}

QString authEventName(AuthEvent event) {
    switch (event) {
        case AuthEvent::InitialSession:
            return QStringLiteral("INITIAL_SESSION");
        case AuthEvent::SignedIn:
            return QStringLiteral("SIGNED_IN");
        case AuthEvent::SignedOut:
            return QStringLiteral("SIGNED_OUT");
        case AuthEvent::TokenRefreshed:
            return QStringLiteral("TOKEN_REFRESHED");
        case AuthEvent::UserUpdated:
            return QStringLiteral("USER_UPDATED");
        case AuthEvent::PasswordRecovery:
            return QStringLiteral("PASSWORD_RECOVERY");
    }
    return {};
}

AuthClient::AuthClient(std::shared_ptr<AuthTransport> auth, std::shared_ptr<SessionStorage> storage,
                       std::shared_ptr<Transport> tables)
    : AuthClient(std::move(auth), std::move(storage), std::move(tables), Options{}) {}

AuthClient::AuthClient(std::shared_ptr<AuthTransport> auth, std::shared_ptr<SessionStorage> storage,
                       std::shared_ptr<Transport> tables, Options options)
    : auth_(std::move(auth)),
      storage_(std::move(storage)),
      tables_(std::move(tables)),
      options_(std::move(options)) {}

// refreshInBackground() may still be suspended when the client goes; it holds alive_ weakly and
// reads this flag before it touches members after a failure.
AuthClient::~AuthClient() {
    *alive_ = false;
}

std::optional<QJsonObject> AuthClient::currentUser() const {
    if (!session_) return std::nullopt;
    return session_->user;
}

Stream<AuthState> AuthClient::onAuthStateChange() const {
    auto replaying = std::make_shared<detail::StreamCore>();
    auto upstream = std::make_shared<StreamSubscription>();
    // The core owns onListen, so a strong pointer in that lambda would form a cycle and the core
    // would never be freed.
    std::weak_ptr<detail::StreamCore> weak = replaying;
    // The lambda holds the shared slot, not a copy of its value, so the replay shows the newest
    // event at the time of listening, not at the time the stream was made.
    replaying->onListen = [source = events_.stream(), latest = latest_, upstream, weak] {
        auto target = weak.lock();
        if (!target) return;
        if (*latest) detail::emitData<AuthState>(*target, **latest);
        *upstream = source.listen([weak](const AuthState& state) {
            if (auto target = weak.lock()) detail::emitData<AuthState>(*target, state);
        });
    };
    replaying->onCancel = [upstream] { upstream->cancel(); };
    return Stream<AuthState>(std::move(replaying));
}

void AuthClient::emitEvent(AuthEvent event) {
    // Copies session_ as it stands, so callers finish setSession() first. The slot is written
    // before the event goes out, so a listener that joins during delivery is replayed this event
    // rather than the one before.
    AuthState state{event, session_};
    *latest_ = state;
    events_.add(state);
}

QCoro::Task<void> AuthClient::setSession(std::optional<Session> session) {
    // Memory, tables and timer change before the first suspension, so other code running during
    // the storage write already finds the new session.
    session_ = std::move(session);
    if (tables_) tables_->setUserId(session_ ? session_->userId() : QString());
    // Cancelled on both paths: a signed-out client must not refresh, and a new session brings its
    // own expiry. With 3600 seconds left, the next refresh comes after 3600 - 90 = 3510.
    refreshTimer_.cancel();
    if (session_) {
        if (options_.autoRefreshToken)
            scheduleRefresh(std::chrono::seconds(session_->expiresAt - nowSeconds() - kRefreshMarginSeconds));
        auto saving = storage_->setItem(
            options_.storageKey,
            QString::fromUtf8(QJsonDocument(session_->toJson()).toJson(QJsonDocument::Compact)));
        co_await saving;
    } else {
        auto removing = storage_->removeItem(options_.storageKey);
        co_await removing;
    }
}

void AuthClient::scheduleRefresh(std::chrono::milliseconds delay) {
    std::weak_ptr<bool> alive = alive_;
    // A session already inside the margin gives a negative delay, which becomes zero. Assigning to
    // refreshTimer_ cancels the timer it held, so at most one refresh is pending.
    refreshTimer_ = Timer::singleShot(std::max(delay, std::chrono::milliseconds(0)), [this, alive] {
        if (auto flag = alive.lock(); flag && *flag) refreshInBackground();
    });
}

QCoro::Task<void> AuthClient::refreshInBackground() {
    std::weak_ptr<bool> alive = alive_;
    std::optional<AuthError> failure;
    try {
        auto refreshing = refreshSession();
        co_await refreshing;
    } catch (const AuthError& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure = AuthError(norv::describeError(error), 0);
    }
    // On success setSession() has already dealt with the next refresh. The flag comes before
    // session_ in the test because a member may be read only while the client exists.
    if (auto flag = alive.lock(); !failure || !flag || !*flag || !session_) co_return;
    // A refused refresh token ends the session once its access token is no longer good.
    if (!retryable(*failure) && session_->expiresAt <= nowSeconds()) {
        // Refusals at 90, 60 and 30 seconds before expiry only schedule another try; the first one
        // at or after expiry ends up here. A 503 never does, however late.
        auto forgetting = setSession(std::nullopt);
        co_await forgetting;
        emitEvent(AuthEvent::SignedOut);
    } else {
        scheduleRefresh(std::chrono::seconds(kRetrySeconds));
    }
}

QCoro::Task<void> AuthClient::initialize() {
    auto reading = storage_->getItem(options_.storageKey);
    const std::optional<QString> stored = co_await reading;
    std::optional<Session> session;
    if (stored) session = Session::fromJson(QJsonDocument::fromJson(stored->toUtf8()).object());
    // With 91 seconds left the stored session is used as it is; with 90 it is refreshed first.
    if (session && session->expiresAt - nowSeconds() <= kRefreshMarginSeconds) {
        bool forget = false;
        try {
            auto task = auth_->refreshTokenGrant(session->refreshToken);
            session = Session::fromJson(co_await task);
        } catch (const AuthError& error) {
            // Kept in storage when the service could not be reached, so a later start can try again.
            forget = !retryable(error);
            session.reset();
        }
        if (forget) {
            auto forgetting = storage_->removeItem(options_.storageKey);
            co_await forgetting;
        }
    }
    if (session) {
        auto saving = setSession(session);
        co_await saving;
    } else {
        // setSession(std::nullopt) would also erase the stored entry, which has to stay after a
        // failure that a later start may overcome.
        session_.reset();
        if (tables_) tables_->setUserId({});
    }
    emitEvent(AuthEvent::InitialSession);
}

QCoro::Task<CodeChallenge> AuthClient::newChallenge(bool recovery) {
    const QString verifier = newVerifier();
    // The stored value marks recovery flows; only the verifier itself is ever sent.
    auto keeping = storage_->setItem(verifierKey(), recovery ? verifier + kRecoveryMark : verifier);
    co_await keeping;
    CodeChallenge pkce;
    pkce.challenge = challengeOf(verifier);
    pkce.method = QStringLiteral("s256");
    co_return pkce;
}

QCoro::Task<AuthResponse> AuthClient::signUp(QString email, QString password, QJsonObject data,
                                             QString emailRedirectTo) {
    auto challenging = newChallenge(false);
    const CodeChallenge pkce = co_await challenging;
    auto task = auth_->signUp(email, password, data, pkce, emailRedirectTo);
    const QJsonObject body = co_await task;
    AuthResponse response;
    response.session = Session::fromJson(body);
    if (response.session) {
        response.user = response.session->user;
        // A session granted at once needs no code exchange, so the verifier is dropped; in the
        // pending case it stays for the mailed code.
        auto dropping = storage_->removeItem(verifierKey());
        co_await dropping;
        auto saving = setSession(response.session);
        co_await saving;
        emitEvent(AuthEvent::SignedIn);
    } else if (body.contains(QStringLiteral("id"))) {
        response.user = body;
    }
    co_return response;
}

// A session the service granted becomes the client's: stored, told to the tables, announced.
QCoro::Task<AuthResponse> AuthClient::adoptSession(QJsonObject body, AuthEvent event) {
    // An incomplete body throws before anything is changed, so an earlier session survives it.
    AuthResponse response;
    response.session = Session::fromJson(body);
    if (!response.session)
        throw AuthError(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing"));
    response.user = response.session->user;
    auto saving = setSession(response.session);
    co_await saving;
    emitEvent(event);
    co_return response;
}

QCoro::Task<AuthResponse> AuthClient::signInWithPassword(QString email, QString password) {
    auto task = auth_->passwordGrant(email, password);
    const QJsonObject body = co_await task;
    auto adopting = adoptSession(body, AuthEvent::SignedIn);
    co_return co_await adopting;
}

QCoro::Task<void> AuthClient::signOut() {
    if (session_) {
        try {
            // Has to come before setSession(), which discards the access token that logout()
            // needs.
            auto task = auth_->logout(session_->accessToken);
            co_await task;
        } catch (const AuthError&) {
            // The local session goes whatever the service says (it may already have ended it).
        }
    }
    auto forgetting = setSession(std::nullopt);
    co_await forgetting;
    emitEvent(AuthEvent::SignedOut);
}

QCoro::Task<void> AuthClient::resetPasswordForEmail(QString email, QString redirectTo) {
    // The argument adds the mark by which exchangeCodeForSession() later chooses PasswordRecovery
    // over SignedIn.
    auto challenging = newChallenge(true);
    const CodeChallenge pkce = co_await challenging;
    auto task = auth_->recover(email, redirectTo, pkce);
    co_await task;
}

QCoro::Task<AuthResponse> AuthClient::exchangeCodeForSession(QString authCode) {
    auto reading = storage_->getItem(verifierKey());
    const std::optional<QString> stored = co_await reading;
    if (!stored)
        throw AuthError(
            QStringLiteral("PKCE code verifier not found in storage. This can happen if the auth flow was "
                           "initiated in a different browser or device, or if the storage was cleared."),
            400, QStringLiteral("pkce_code_verifier_not_found"));
    // A verifier is hexadecimal, so it cannot end like the mark by chance. The mark is cut off
    // before sending: of 121 stored characters, the 112 of the verifier remain.
    const bool recovery = stored->endsWith(kRecoveryMark);
    const QString verifier = recovery ? stored->chopped(kRecoveryMark.size()) : *stored;
    auto task = auth_->pkceGrant(authCode, verifier);
    const QJsonObject body = co_await task;
    // Removed only once the grant has succeeded; if pkceGrant() throws, the verifier stays for
    // another attempt.
    auto dropping = storage_->removeItem(verifierKey());
    co_await dropping;
    auto adopting = adoptSession(body, recovery ? AuthEvent::PasswordRecovery : AuthEvent::SignedIn);
    co_return co_await adopting;
}

QCoro::Task<QJsonObject> AuthClient::updateUser(QJsonObject attributes) {
    if (!session_)
        throw AuthError(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing"));
    auto task = auth_->updateUser(session_->accessToken, attributes);
    const QJsonObject user = co_await task;
    // The session is looked at again because a sign-out or refresh may have run during the call;
    // the new user is joined to the tokens that are current now.
    if (session_) {
        Session updated = *session_;
        updated.user = user;
        auto saving = setSession(updated);
        co_await saving;
    }
    emitEvent(AuthEvent::UserUpdated);
    co_return user;
}

QCoro::Task<Session> AuthClient::refreshSession() {
    if (!session_)
        throw AuthError(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing"));
    // A failure goes to the caller with the session left as it was; the retry and the forced
    // sign-out belong to refreshInBackground().
    auto task = auth_->refreshTokenGrant(session_->refreshToken);
    const std::optional<Session> session = Session::fromJson(co_await task);
    if (!session)
        throw AuthError(QStringLiteral("Auth session missing!"), 400, QStringLiteral("session_missing"));
    auto saving = setSession(session);
    co_await saving;
    emitEvent(AuthEvent::TokenRefreshed);
    co_return *session;
}

bool AuthClient::isAuthLink(const QUrl& url) {
    // A code counts only in the query, where getSessionFromUrl() reads it, while an error may also
    // sit in the fragment, as in throwLinkError().
    const QUrlQuery query(url);
    const QUrlQuery fragment(url.fragment());
    return query.hasQueryItem(QStringLiteral("code")) ||
           query.hasQueryItem(QStringLiteral("error_description")) ||
           fragment.hasQueryItem(QStringLiteral("error_description"));
}

QCoro::Task<AuthResponse> AuthClient::getSessionFromUrl(QUrl url) {
    // Comes first, so a link with both an error and a code reports the error.
    throwLinkError(url);
    const QString code = QUrlQuery(url).queryItemValue(QStringLiteral("code"));
    if (code.isEmpty())
        throw AuthError(QStringLiteral("No code detected."), 400, QStringLiteral("validation_failed"));
    auto exchanging = exchangeCodeForSession(code);
    co_return co_await exchanging;
}

}  // namespace norv::backend
