/*
 * Wraps the backend's authentication client and turns its sessions and responses into AuthUser
 * values. The helper userOf converts a session for sign-up, the synchronous user() and the event
 * stream alike, so all three agree on what counts as signed out. Of the two providers at the end,
 * the second builds its stream by watching the first.
 */
#include "app/features/authentication/repo/authentication_repository.h"

#include "app/common/release_site.h"

namespace app {

namespace {

// A session whose user object is empty counts as no user, just like a missing session, so no
// AuthUser is built from an empty record.
std::optional<AuthUser> userOf(const std::optional<norv::backend::Session>& session) {
    if (!session || session->user.isEmpty()) return std::nullopt;
    return AuthUser::fromJson(session->user);
}

}  // namespace

AuthenticationRepository::AuthenticationRepository(norv::backend::BackendClient client)
    : client_(std::move(client)) {}

QCoro::Task<void> AuthenticationRepository::signIn(QString email, QString password) {
    auto request = auth().signInWithPassword(std::move(email), std::move(password));
    co_await request;
}

QCoro::Task<std::optional<AuthUser>> AuthenticationRepository::emailSignUp(QString email, QString password) {
    auto request =
        auth().signUp(std::move(email), std::move(password), QJsonObject(), emailConfirmationLink());
    const norv::backend::AuthResponse response = co_await request;
    // The response's own user wins, since a sign-up that still awaits confirmation can bring a
    // user without a session. The session's user is only the fallback.
    if (response.user && !response.user->isEmpty()) co_return AuthUser::fromJson(*response.user);
    if (response.session) co_return userOf(response.session);
    co_return std::nullopt;
}

QCoro::Task<void> AuthenticationRepository::resetPassword(QString email) {
    auto request = auth().resetPasswordForEmail(std::move(email), resetPasswordLink());
    co_await request;
}

QCoro::Task<void> AuthenticationRepository::signOut() {
    auto request = auth().signOut();
    co_await request;
}

std::optional<AuthUser> AuthenticationRepository::user() const {
    return userOf(auth().currentSession());
}

norv::Stream<std::optional<AuthUser>> AuthenticationRepository::authStateChanges() const {
    return auth().onAuthStateChange().map(
        [](const norv::backend::AuthState& state) { return userOf(state.session); });
}

const norv::Provider<std::shared_ptr<AuthenticationRepository>> autRepo{
    [](norv::Ref&) {
        return std::make_shared<AuthenticationRepository>(norv::backend::BackendClient::instance());
    },
    {.name = "autRepo"}};

const norv::StreamProvider<std::optional<AuthUser>> authStateProvider{
    [](norv::Ref& ref) { return ref.watch(autRepo)->authStateChanges(); }, {.name = "authStateProvider"}};

}  // namespace app
