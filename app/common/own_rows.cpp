/*
 * Follows the backend's author rows for one user and reduces them to a set of row ids.
 * `watchOwnAnonymousRows` makes the stream, the provider family exposes it by user id, and
 * `followOwnRows` copies each new state into the caller's `OwnRows` before notifying it.
 */
#include "app/common/own_rows.h"

#include <QJsonArray>
#include <QJsonObject>

#include "app/common/row_stream.h"

namespace app {

namespace {

const QString kAuthorRows = QStringLiteral("anonymous_authors");
// Ids from these three columns go into one set, so `owns` can look up a row without knowing which
// kind it is.
const QStringList kRowColumns = {QStringLiteral("board_id"), QStringLiteral("comment_id"),
                                 QStringLiteral("note_comment_id")};

}  // namespace

norv::Stream<QSet<QString>> watchOwnAnonymousRows(norv::backend::BackendClient client,
                                                  const QString& userId) {
    // With nobody signed in, the stream gives an empty set and the backend is not queried.
    if (userId.isEmpty()) return onceStream(QSet<QString>());
    return convertRows<QSet<QString>>(client.from(kAuthorRows)
                                          .stream({QStringLiteral("id")})
                                          .eq(QStringLiteral("author_id"), userId)
                                          .asStream(),
                                      [](const QJsonArray& rows) {
                                          QSet<QString> ids;
                                          for (const QJsonValue& value : rows) {
                                              // A column that is null or absent is not a string
                                              // and adds nothing; an id seen twice is kept once.
                                              const QJsonObject row = value.toObject();
                                              for (const QString& column : kRowColumns)
                                                  if (row.value(column).isString())
                                                      ids.insert(row.value(column).toString());
                                          }
                                          return ids;
                                      });
}

// `own.userId` is read once, here. If it changes later, the subscription still follows the
// previous user, so the caller must call this again. `own` is captured by reference and must also
// stay at the same address.
norv::ProviderSubscription followOwnRows(OwnRows& own, std::function<void()> changed) {
    return norv::container().listen(
        ownAnonymousRowsProvider(own.userId),
        [&own, changed = std::move(changed)](const norv::AsyncValue<QSet<QString>>& state) {
            // An error or a state without a value empties the set, so ids from an earlier state
            // don't linger. The assignment precedes `changed`, which can therefore read the new
            // set.
            own.anonymousIds = !state.hasError() && state.hasValue() ? state.value() : QSet<QString>();
            changed();
        },
        true);
}

const norv::StreamProviderFamily<QSet<QString>, QString> ownAnonymousRowsProvider{
    [](norv::Ref&, const QString& userId) {
        return watchOwnAnonymousRows(norv::backend::BackendClient::instance(), userId);
    },
    {.autoDispose = true, .name = "ownAnonymousRowsProvider"}};

}  // namespace app
