/*
 * Queries and updates single rows of the `users` table by id, using the backend client's session
 * to tell the user's own row from other rows. Reads pass backend failures on to the caller, while
 * the write swallows them. The coroutines take their arguments by value, because a reference could
 * dangle once they are suspended.
 */
#include "app/features/user/repo/user_repository.h"

#include <QJsonValue>

#include "app/features/user/models/user_profile_model.h"

namespace app {

namespace {
const QString kUsers = QStringLiteral("users");
}

UserRepository::UserRepository(norv::backend::BackendClient client) : client_(std::move(client)) {}

std::optional<QString> UserRepository::currentUserId() const {
    const auto session = client_.auth().currentSession();
    // A session with an empty user id counts as signed out.
    if (!session || session->userId().isEmpty()) return std::nullopt;
    return session->userId();
}

QCoro::Task<std::optional<QJsonObject>> UserRepository::findProfile(QString userId) {
    // Other people's private columns (keys, PIN, calendar token) are never asked for.
    const bool own = currentUserId() == userId;
    // With nobody signed in the optional is empty and equals no id, so the public columns are
    // requested.
    const QString columns = own ? QStringLiteral("*") : UserProfileModel::publicColumnList();
    auto request = client_.from(kUsers).select(columns).eq(QStringLiteral("id"), userId).maybeSingle().execute();
    // Only a JSON object counts as a found row; any other answer becomes nullopt.
    const QJsonValue row = co_await request;
    if (!row.isObject()) co_return std::nullopt;
    co_return row.toObject();
}

QCoro::Task<bool> UserRepository::userExists(QString userId) {
    auto request =
        client_.from(kUsers).select(QStringLiteral("id")).eq(QStringLiteral("id"), userId).maybeSingle().execute();
    const QJsonValue row = co_await request;
    co_return row.isObject();
}

// Finishing normally does not tell the caller whether the row was written.
QCoro::Task<void> UserRepository::updateUser(QJsonObject values, QString userId) {
    try {
        auto request = client_.from(kUsers).update(values).eq(QStringLiteral("id"), userId).execute();
        co_await request;
    } catch (...) {
        // Without a screen to tell, the failure has no one to go to.
    }
}

const norv::Provider<std::shared_ptr<UserRepository>> userRepo{
    [](norv::Ref&) { return std::make_shared<UserRepository>(norv::backend::BackendClient::instance()); },
    {.name = "userRepo"}};

}  // namespace app
