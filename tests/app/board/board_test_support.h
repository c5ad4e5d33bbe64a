#pragma once

#include <QAbstractItemModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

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

// What a model told its views, in order, as short texts: "changed 3-3", "inserted 0-0", "removed 2-2",
// "moved 5-5 to 0", "reset".
class ModelLog {
public:
    explicit ModelLog(QAbstractItemModel* model) {
        QObject::connect(model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& a, const QModelIndex& b) {
                             entries.append(QStringLiteral("changed %1-%2").arg(a.row()).arg(b.row()));
                         });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int a, int b) {
            entries.append(QStringLiteral("inserted %1-%2").arg(a).arg(b));
        });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int a, int b) {
            entries.append(QStringLiteral("removed %1-%2").arg(a).arg(b));
        });
        QObject::connect(model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex&, int a, int b, const QModelIndex&, int to) {
                             entries.append(QStringLiteral("moved %1-%2 to %3").arg(a).arg(b).arg(to));
                         });
        QObject::connect(model, &QAbstractItemModel::modelReset,
                         [this] { entries.append(QStringLiteral("reset")); });
    }
    QStringList entries;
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
