/*
 * Runs a sign-up from the collected form to a parked user name, and turns failures into text.
 * signUp sets the state to loading, pauses, sends the request, parks the name in both the provider
 * and the preferences, and creates the profile at once if the account is already signed in. From
 * the pause on, anything thrown ends up in the state as an error.
 */
#include "app/features/authentication/view_models/sign_up_view_model.h"

#include "app/common/console.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/authentication/services/account_hooks.h"
#include "platform/async/delay.h"
#include "platform/backend/auth_error.h"

namespace app {

const norv::StateProvider<QVariantMap> signUpForm{[](norv::Ref&) { return QVariantMap(); },
                                                  {.name = "signUpForm"}};

const norv::StateProvider<std::optional<PendingUserName>> pendingUserNameProvider{
    [](norv::Ref&) { return std::optional<PendingUserName>(); }, {.name = "pendingUserNameProvider"}};

QCoro::Task<Unit> SignUpViewModel::build() {
    // Taken once: the repository lives for the process.
    if (!_authRepository) _authRepository = ref().read(autRepo);
    co_return Unit{};
}

QCoro::Task<void> SignUpViewModel::signUp() {
    // Keeps the view model alive across the awaits, so that setState still has an object to act on
    // if its other owners let go.
    const auto self = shared_from_this();
    setState(norv::AsyncValue<Unit>::loading());
    norv::ProviderContainer& container = ref().container();
    const auto repository = _authRepository ? _authRepository : ref().read(autRepo);
    // A copy taken before the pause: later edits to the form do not change this request.
    const QVariantMap form = container.read(signUpForm);
    try {
        printLine(QStringLiteral("Try.. create User..."));
        auto pause = norv::delay(kPause);
        co_await pause;
        const QString email = form.value(QStringLiteral("email")).toString();
        const QString name = form.value(QStringLiteral("name")).toString();
        auto request = repository->emailSignUp(email, form.value(QStringLiteral("password")).toString());
        const std::optional<AuthUser> user = co_await request;
        if (user) {
            printLine(QStringLiteral("User created in Auth, waiting for email confirmation..."));
            // Kept with its address and stored, so it only ever names this account, also after a restart.
            const PendingUserName pending{user->email.value_or(email), name};
            container.notifier(pendingUserNameProvider).setState(pending);
            auto storing = PendingUserNameStore::save(pending);
            co_await storing;
            printLine(QStringLiteral("Saved pending user name: ") + name);
            // A backend that confirms at once has signed the account in before the name was parked.
            const std::optional<AuthUser> signedIn = repository->user();
            // Comparing ids keeps the name from going to another account whose session is current.
            // The slot is tested because calling an empty std::function throws, which would turn a
            // successful sign-up into an error state.
            if (signedIn && signedIn->id == user->id && accountHooks().createPendingProfile) {
                auto creating = accountHooks().createPendingProfile(*signedIn);
                co_await creating;
            }
        }
        setState(norv::AsyncValue<Unit>::data(Unit{}));
    } catch (...) {
        printLine(QStringLiteral("Sign Up Error: ") + authErrorText(std::current_exception()));
        setState(norv::AsyncValue<Unit>::error(std::current_exception()));
    }
}

const norv::AsyncNotifierProvider<SignUpViewModel> signUpProvider{{.name = "signUpProvider"}};

// The first match wins. Text from authErrorText ends with the code, so "User already registered
// (user_already_exists)" hits the first test; the second catches the same message when it came
// without a code.
QString signUpErrorMessage(const QString& errorText) {
    if (errorText.contains(QStringLiteral("user_already_exists")))
        return QStringLiteral("이미 등록된 이메일입니다.");
    if (errorText.contains(QStringLiteral("User already registered")))
        return QStringLiteral("이미 등록된 이메일입니다.");
    if (errorText.contains(QStringLiteral("network"))) return QStringLiteral("네트워크 연결을 확인해주세요.");
    return QStringLiteral("회원가입 중 오류가 발생했습니다.\n잠시 후 다시 시도해주세요.");
}

// Rethrowing recovers the error's type: an AuthError gives "message (code)", or the message alone
// when the code is empty. Other errors, and a null pointer, fall through to describeError.
QString authErrorText(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const norv::backend::AuthError& authError) {
        return authError.code.isEmpty()
                   ? authError.message
                   : authError.message + QStringLiteral(" (") + authError.code + QLatin1Char(')');
    } catch (...) {
    }
    return norv::describeError(error);
}

}  // namespace app
