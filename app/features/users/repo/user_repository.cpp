/*
 * Reads and writes profiles and follow relations in the backend, and offers a live list of the
 * profiles a user follows. For that list, fetchFollowUser() queues each batch of follow rows or
 * error in a FollowListPump, and drainFollowRows() handles the queue one item at a time, loading
 * the profiles and emitting them. Failure handling differs by method: plain reads,
 * createUserRepo() and writeUser() let exceptions through, updateUser() shows a message, the
 * follow methods log, and deleteUser() logs and rethrows.
 */
#include "app/features/users/repo/user_repository.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <variant>

#include "app/common/console.h"
#include "app/common/not_signed_in_error.h"
#include "app/common/row_reader.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/net/http_limits.h"

namespace app {

namespace {

const QString kUsers = QStringLiteral("users");
const QString kUserFollows = QStringLiteral("user_follows");
const QString kFollowerId = QStringLiteral("follower_id");
const QString kFollowingId = QStringLiteral("following_id");

// Turns the follow rows of each emission into the followed profiles, one emission after the other, so
// the lists come out in the order of the changes even though each needs several reads.
struct FollowListPump {
    explicit FollowListPump(UserRepository repo) : repository(std::move(repo)) {}

    // The pump has its own copy, so it does not depend on the repository that created the stream.
    UserRepository repository;
    // Weak, because the core's callbacks own the pump; a strong pointer back would form a cycle
    // that is never freed.
    std::weak_ptr<norv::detail::StreamCore> target;
    norv::StreamSubscription upstream;
    // Errors share the queue with the rows, so a failure is reported in its place between two
    // lists.
    std::deque<std::variant<QJsonArray, std::exception_ptr>> pending;
    // True while a drain is active, which keeps a second one from starting and overtaking it.
    bool running = false;
    // Bumped when the last listener leaves: lists still being built then belong to nobody.
    quint64 generation = 0;
};

// The shared_ptr is taken by value so that the coroutine frame keeps the pump alive between reads.
QCoro::Task<void> drainFollowRows(std::shared_ptr<FollowListPump> pump) {
    pump->running = true;
    while (!pump->pending.empty()) {
        // Copied out before the pop, because the loop below goes on reading the item after
        // suspensions, when the queue may already have changed.
        const auto item = pump->pending.front();
        pump->pending.pop_front();
        // Remembered before the first co_await, to be compared once the reads are done.
        const quint64 generation = pump->generation;
        std::exception_ptr failure;
        QList<UserProfileModel> profiles;
        if (const auto* error = std::get_if<std::exception_ptr>(&item)) {
            failure = *error;
        } else {
            try {
                for (const QJsonValue& row : std::get<QJsonArray>(item)) {
                    // The profiles are read one after another, so the list keeps the order of the
                    // follow rows at the cost of one request for each.
                    auto finding =
                        pump->repository.findProfile(row.toObject().value(kFollowingId).toString());
                    const std::optional<QJsonObject> found = co_await finding;
                    // A follow whose profile row is not found is skipped: three rows with one
                    // missing profile give a list of two.
                    if (found) profiles.append(UserProfileModel::fromJson(*found));
                }
            } catch (...) {
                // One failed read turns the whole emission into an error; the profiles gathered so
                // far are not emitted.
                failure = std::current_exception();
            }
        }
        // Locked only after the reads, so a slow list does not keep an abandoned stream alive.
        const auto core = pump->target.lock();
        // A list begun in generation 0 is dropped if the last listener left meanwhile and made it
        // 1. The loop continues instead of returning, because a new listener may already have
        // queued items.
        if (!core || generation != pump->generation) continue;
        if (failure)
            core->addError(failure);
        else
            norv::detail::emitData(*core, profiles);
    }
    // Nothing suspends between the empty-queue test and this line, so an item arriving later finds
    // running false and starts a new drain.
    pump->running = false;
}

void enqueueFollowRows(const std::weak_ptr<FollowListPump>& weakPump,
                       std::variant<QJsonArray, std::exception_ptr> item) {
    const auto pump = weakPump.lock();
    // The stream is gone, so a late event has nowhere to go.
    if (!pump) return;
    pump->pending.push_back(std::move(item));
    // The task can be discarded because a QCoro task starts at once and runs on without its
    // handle. It sets running before its first suspension, so the next call only adds to the
    // queue.
    if (!pump->running) drainFollowRows(pump);
}

}  // namespace

UserRepository::UserRepository(norv::backend::BackendClient client) : client_(std::move(client)) {}

std::optional<QString> UserRepository::currentUserId() const {
    const auto session = client_.auth().currentSession();
    if (!session || session->userId().isEmpty()) return std::nullopt;
    return session->userId();
}

// The follow methods call this inside their try blocks, so being signed out is logged there like
// any other failure.
QString UserRepository::requireCurrentUserId() const {
    const std::optional<QString> id = currentUserId();
    if (!id) throw NotSignedInError();
    return *id;
}

QCoro::Task<std::optional<QJsonObject>> UserRepository::findProfile(QString userId) {
    // Other people's private columns (keys, PIN, calendar token) are never asked for.
    const bool own = currentUserId() == userId;
    // Without a session the optional is empty and matches no id, so the public columns are
    // selected.
    const QString columns = own ? QStringLiteral("*") : UserProfileModel::publicColumnList();
    auto request =
        client_.from(kUsers).select(columns).eq(QStringLiteral("id"), userId).maybeSingle().execute();
    const QJsonValue row = co_await request;
    if (!row.isObject()) co_return std::nullopt;
    co_return row.toObject();
}

QCoro::Task<QList<UserProfileModel>> UserRepository::fetchAllUser() {
    // The signed-in user's own entry is limited to the public columns as well; its private fields
    // are unset in this list.
    auto request = client_.from(kUsers).select(UserProfileModel::publicColumnList()).execute();
    const QJsonValue rows = co_await request;
    co_return rowsToModels<UserProfileModel>(rows.toArray());
}

QCoro::Task<QList<UserProfileModel>> UserRepository::searchUsers(QString query) {
    // The matching is done by the database function search_users, which also decides the columns
    // that come back.
    auto request =
        client_.rpc(QStringLiteral("search_users"), {{QStringLiteral("query_text"), query}}).execute();
    const QJsonValue rows = co_await request;
    co_return rowsToModels<UserProfileModel>(rows.toArray());
}

QCoro::Task<bool> UserRepository::userExists(QString userId) {
    auto request = client_.from(kUsers)
                       .select(QStringLiteral("id"))
                       .eq(QStringLiteral("id"), userId)
                       .maybeSingle()
                       .execute();
    const QJsonValue row = co_await request;
    co_return row.isObject();
}

QCoro::Task<void> UserRepository::createUserRepo(UserProfileModel profile) {
    auto request = client_.from(kUsers).insert(profile.toJson()).execute();
    co_await request;
}

// Leaves failures to the caller; updateUser() is the variant that turns them into a message on the
// screen.
QCoro::Task<void> UserRepository::writeUser(QJsonObject values, QString userId) {
    auto request = client_.from(kUsers).update(values).eq(QStringLiteral("id"), userId).execute();
    co_await request;
}

QCoro::Task<void> UserRepository::updateUser(QJsonObject values, QString userId, QWidget* context) {
    // The screen may close while the write runs: its bar is then shown nowhere.
    const QPointer<QWidget> screen(context);
    try {
        auto writing = writeUser(values, userId);
        co_await writing;
    } catch (...) {
        // Every failure gives this one message, and the task then completes normally, so a caller
        // cannot tell the outcome from it.
        if (screen)
            showSnackBar(screen,
                         QStringLiteral("프로필 업로드에 실패했습니다. 중복된 닉네임은 허용되지 않습니다"),
                         true);
        // Leaves here so that the success message below is not shown after a failure.
        co_return;
    }
    if (screen) showSnackBar(screen, QStringLiteral("프로필 업로드에 성공했습니다"));
}

QCoro::Task<void> UserRepository::followUser(QString targetId) {
    try {
        QJsonObject row;
        row.insert(kFollowerId, requireCurrentUserId());
        row.insert(kFollowingId, targetId);
        auto request = client_.from(kUserFollows).insert(row).execute();
        co_await request;
    } catch (...) {
        printFailure(QStringLiteral("Follow 실패 : "), std::current_exception());
    }
}

QCoro::Task<void> UserRepository::unFollowUser(QString targetId) {
    try {
        // Both filters are needed: with the follower alone, the delete would remove everyone this
        // user follows.
        auto request = client_.from(kUserFollows)
                           .remove()
                           .eq(kFollowerId, requireCurrentUserId())
                           .eq(kFollowingId, targetId)
                           .execute();
        co_await request;
    } catch (...) {
        printFailure(QStringLiteral("팔로우 취소에 실패했습니다 : "), std::current_exception());
    }
}

QCoro::Task<bool> UserRepository::isFollowing(QString targetId) {
    try {
        auto request = client_.from(kUserFollows)
                           .select()
                           .eq(kFollowerId, requireCurrentUserId())
                           .eq(kFollowingId, targetId)
                           .maybeSingle()
                           .execute();
        const QJsonValue row = co_await request;
        // An object means the follow row exists; without a match there is none, and the answer is
        // false.
        co_return row.isObject();
    } catch (...) {
        // Two rows for one follow make maybeSingle fail as well: that counts as not following.
        printFailure(QStringLiteral("팔로우 상태 확인에 실패했습니다: "), std::current_exception());
    }
    co_return false;
}

norv::Stream<QList<UserProfileModel>> UserRepository::fetchFollowUser(const QString& userId) const {
    // Limited to the rows in which `userId` is the follower, with `id` as the key that identifies
    // a row in the stream.
    const norv::Stream<QJsonArray> rows =
        client_.from(kUserFollows).stream({QStringLiteral("id")}).eq(kFollowerId, userId).asStream();
    auto core = std::make_shared<norv::detail::StreamCore>();
    auto pump = std::make_shared<FollowListPump>(*this);
    pump->target = core;
    // The realtime subscription lives exactly as long as somebody listens to the profile lists.
    core->onListen = [pump, rows] {
        // The handlers get a weak pointer because the pump holds the subscription that holds them;
        // a strong one would keep both alive for good.
        const std::weak_ptr<FollowListPump> weakPump = pump;
        pump->upstream =
            rows.listen([weakPump](const QJsonArray& list) { enqueueFollowRows(weakPump, list); },
                        [weakPump](std::exception_ptr error) { enqueueFollowRows(weakPump, error); });
    };
    core->onCancel = [pump] {
        // Stopping the source comes first so that nothing new arrives. Clearing then drops the
        // waiting items, and the new generation invalidates the list that is still being built.
        pump->upstream.cancel();
        pump->pending.clear();
        ++pump->generation;
    };
    // The returned stream carries the core, whose two callbacks hold the pump, so no other owner
    // is needed.
    return norv::Stream<QList<UserProfileModel>>(core);
}

QCoro::Task<void> UserRepository::deleteUser(QString userId) {
    try {
        norv::backend::FunctionInvokeOptions options;
        QJsonObject body;
        body.insert(QStringLiteral("userId"), userId);
        options.body = body;
        auto call = client_.functions().invoke(QStringLiteral("deleteUser"), options);
        const norv::backend::FunctionResponse response = co_await call;
        // A reply with another status is turned into an exception, so it takes the same path
        // through the catch block as a failed call.
        if (response.status != 200)
            throw DeleteUserError(
                (QStringLiteral("Failed to delete user: ") + norv::quotedBody(response.body)).toStdString());
        printLine(QStringLiteral("User and related data deleted successfully"));
    } catch (...) {
        printFailure(QStringLiteral("Failed to delete user: "), std::current_exception());
        // Rethrown after logging, so the caller does not carry on as if the account were gone.
        throw;
    }
}

const norv::Provider<std::shared_ptr<UserRepository>> userRepo{
    [](norv::Ref&) { return std::make_shared<UserRepository>(norv::backend::BackendClient::instance()); },
    {.name = "userRepo"}};

}  // namespace app
