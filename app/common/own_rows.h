#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "app/common/row_stream.h"
#include "app/common/rows_in_background.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"
#include "platform/state/stream_combinators.h"

namespace app {

// Which posts, comments and note comments the signed-in user wrote. A row names its author in creator_id,
// except an anonymous one: it names none, and the backend tells its author alone, in anonymous_authors,
// that the row is theirs.
struct OwnRows {
    QString userId;              // empty while nobody is signed in
    QSet<QString> anonymousIds;  // the anonymous rows the user wrote

    bool owns(const QString& creatorId, const std::optional<QString>& rowId) const {
        if (userId.isEmpty()) return false;
        if (!creatorId.isEmpty()) return creatorId == userId;
        return rowId && anonymousIds.contains(*rowId);
    }
};

// The ids of the anonymous rows that `userId` wrote, as they change.
norv::Stream<QSet<QString>> watchOwnAnonymousRows(norv::backend::BackendClient client, const QString& userId);

// By the signed-in user's id; none for an empty id.
extern const norv::StreamProviderFamily<QSet<QString>, QString> ownAnonymousRowsProvider;

// Keeps `own.anonymousIds` those of `own.userId` (none after a failure) while the subscription lives, calling
// `changed` after each update. `own` must outlive the subscription.
norv::ProviderSubscription followOwnRows(OwnRows& own, std::function<void()> changed);

// The rows of `table` that `userId` wrote, as they change: those that name them as creator and their
// anonymous ones (`anonymousIds`), as one list ordered by created_at (the newest first when `newestFirst`).
template <class Model>
norv::Stream<QList<Model>> ownRowModels(norv::backend::BackendClient client, const QString& table,
                                        const QString& userId, const QSet<QString>& anonymousIds,
                                        bool newestFirst) {
    if (userId.isEmpty()) return onceStream(QList<Model>());
    const QString id = QStringLiteral("id"), createdAt = QStringLiteral("created_at");
    norv::Stream<QList<Model>> named =
        rowModelsInBackground<Model>(client.from(table)
                                         .stream({id})
                                         .eq(QStringLiteral("creator_id"), userId)
                                         .order(createdAt, !newestFirst)
                                         .asStream(),
                                     id);
    if (anonymousIds.isEmpty()) return named;
    QList<norv::backend::FilterValue> ids;
    for (const QString& rowId : anonymousIds) ids.append(rowId);
    norv::Stream<QList<Model>> anonymous =
        rowModelsInBackground<Model>(client.from(table).stream({id}).inFilter(id, ids).asStream(), id);
    return norv::combineLatest(std::move(named), std::move(anonymous))
        .map([newestFirst](const std::pair<QList<Model>, QList<Model>>& both) {
            QList<Model> rows = both.first + both.second;
            std::stable_sort(rows.begin(), rows.end(), [newestFirst](const Model& a, const Model& b) {
                return newestFirst ? b.createdAt < a.createdAt : a.createdAt < b.createdAt;
            });
            return rows;
        });
}

}  // namespace app
