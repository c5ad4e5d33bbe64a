#include "app/features/authentication/view_models/login_view_model.h"

#include "app/features/authentication/repo/authentication_repository.h"

namespace app {

QCoro::Task<Unit> LoginViewModel::build() {
    // Taken once: the repository lives for the process.
    if (!_repository) _repository = ref().read(autRepo);
    co_return Unit{};
}

QCoro::Task<norv::backend::BackendClient> LoginViewModel::logIn(QString email, QString password) {
    const auto repository = _repository ? _repository : ref().read(autRepo);
    auto signingIn = repository->signIn(std::move(email), std::move(password));
    co_await signingIn;
    // A copy: the task's promise moves from what it is handed, which must not be the process-wide client.
    norv::backend::BackendClient client = norv::backend::BackendClient::instance();
    co_return client;
}

QCoro::Task<void> LoginViewModel::resetPassword(QString email) {
    const auto self = shared_from_this();
    const auto repository = _repository ? _repository : ref().read(autRepo);
    setState(norv::AsyncValue<Unit>::loading());
    try {
        auto request = repository->resetPassword(std::move(email));
        co_await request;
        setState(norv::AsyncValue<Unit>::data(Unit{}));
    } catch (...) {
        setState(norv::AsyncValue<Unit>::error(std::current_exception()));
    }
}

const norv::AsyncNotifierProvider<LoginViewModel> logInProvider{{.name = "logInProvider"}};

}  // namespace app
