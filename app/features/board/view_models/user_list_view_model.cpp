/*
 * Loads the user list without one given user, and counts what a user has written.
 * UserListViewModel filters the repository's full list in build and keeps a copy that users()
 * hands out without waiting. userStatsProvider asks the backend directly through countUserRows,
 * one table after the other, and collects the numbers in a map by name.
 */
#include "app/features/board/view_models/user_list_view_model.h"

#include <QJsonArray>
#include <QJsonObject>
#include <utility>

#include "app/features/users/repo/user_repository.h"
#include "platform/backend/backend_client.h"

namespace app {

UserListViewModel::UserListViewModel(QString userId) : _userId(std::move(userId)) {}

QCoro::Task<QList<UserProfileModel>> UserListViewModel::build() {
    _userRepository = ref().read(userRepo);
    const auto repo = _userRepository;
    auto fetching = repo->fetchAllUser();
    QList<UserProfileModel> all = co_await fetching;
    QList<UserProfileModel> others;
    // The reference is not const so that a kept profile can be moved out of the fetched list,
    // which is not used after the loop.
    for (UserProfileModel& user : all)
        if (user.id != _userId) others.append(std::move(user));
    _users = others;
    co_return others;
}

const norv::AsyncNotifierProviderFamily<UserListViewModel, QString> userListProvider{
    {.name = "userListProvider"}};

namespace {

// The rows that name `userId` as their creator, and, when `anonymousKey` is given, the anonymous ones whose
// author they are: the backend shows those to the author alone, so others count only the named rows.
QCoro::Task<int> countUserRows(QString table, QString userId, QString anonymousKey = {}) {
    // Only the id column is selected, since the count is the length of the returned array.
    auto reading = norv::backend::BackendClient::instance()
                       .from(table)
                       .select(QStringLiteral("id"))
                       .eq(QStringLiteral("creator_id"), userId)
                       .execute();
    int count = int((co_await reading).toArray().size());
    if (anonymousKey.isEmpty()) co_return count;
    auto authored = norv::backend::BackendClient::instance()
                        .from(QStringLiteral("anonymous_authors"))
                        .select(anonymousKey)
                        .eq(QStringLiteral("author_id"), userId)
                        .execute();
    // An author row without a string under the key is skipped: with 3 named posts and 5 author
    // rows, 2 of them holding a board_id, the result is 3 + 2 = 5.
    for (const QJsonValue& row : (co_await authored).toArray())
        if (row.toObject().value(anonymousKey).isString()) ++count;
    co_return count;
}

}  // namespace

const norv::FutureProviderFamily<QMap<QString, int>, QString> userStatsProvider{
    [](norv::Ref&, const QString& userId) -> QCoro::Task<QMap<QString, int>> {
        // Each count is awaited before the next one starts, and an exception from one ends the
        // whole build, so the map is never delivered half filled.
        QMap<QString, int> stats;
        auto posts = countUserRows(QStringLiteral("boards"), userId, QStringLiteral("board_id"));
        stats.insert(QStringLiteral("postCount"), co_await posts);
        auto comments = countUserRows(QStringLiteral("comments"), userId, QStringLiteral("comment_id"));
        stats.insert(QStringLiteral("commentCount"), co_await comments);
        // No anonymous key is passed, so only the rows that name the user as creator count.
        auto requests = countUserRows(QStringLiteral("merge_requests"), userId);
        stats.insert(QStringLiteral("mergeRequestCount"), co_await requests);
        co_return stats;
    },
    {.name = "userStatsProvider"}};

}  // namespace app
