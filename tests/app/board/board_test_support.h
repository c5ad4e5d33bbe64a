#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "app/features/board/models/board_model.h"
#include "app/features/board/repo/board_repository.h"
#include "platform/state/state.h"
#include "tests/app/shared/app_fixture.h"

namespace app::test {

// A post of `creator` in the gallery, written at 2026-01-01 09:00 plus `minute`.
inline BoardModel boardPost(const QString& title, const QString& creator, int minute,
                            const QString& gallery = QStringLiteral("🆓자유게시판"),
                            const QString& body = QStringLiteral("body\n")) {
    BoardModel post;
    post.title = title;
    post.boardName = gallery;
    post.content = QJsonArray{QJsonObject{{"insert", body}}};
    post.creatorId = creator;
    post.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0).addSecs(60 * minute));
    post.updatedAt = post.createdAt;
    return post;
}

// Inserts the post as the signed-in user and answers its id.
inline QString storePost(const BoardModel& post) {
    const QJsonValue row = wait(norv::backend::BackendClient::instance()
                                    .from(QStringLiteral("boards"))
                                    .insert(post.toJson())
                                    .select(QStringLiteral("id"))
                                    .single()
                                    .execute());
    return row.toObject().value(QStringLiteral("id")).toString();
}

// The latest data a stream provider gave, kept while the test listens.
template <typename T>
class LatestValue {
public:
    template <typename P>
    explicit LatestValue(const P& provider)
        : subscription_(norv::container().listen(
              provider,
              [this](const norv::AsyncValue<T>& state) {
                  if (state.hasError() && !state.isLoading()) ++errors;
                  if (state.hasValue() && !state.isLoading()) {
                      value = state.value();
                      ++emissions;
                  }
              },
              true)) {}

    // Waits until the latest value satisfies `ok`.
    template <typename Predicate>
    bool becomes(Predicate ok) {
        return waitUntil([&] { return value && ok(*value); });
    }

    std::optional<T> value;
    int emissions = 0;
    int errors = 0;

private:
    norv::ProviderSubscription subscription_;
};

// Bob and then Ann, who stays signed in, each with a `users` row, on the embedded backend; for the views.
class BoardViewFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(kEmail, QStringLiteral("ann"));
    }

    static void signIn(const QString& email) { wait(auth().signInWithPassword(email, kPassword)); }

    QString bob, ann;
};

}  // namespace app::test
