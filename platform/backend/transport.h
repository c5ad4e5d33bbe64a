#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/backend/query.h"

namespace norv::backend {

// A live interest in changes of one table; destroying it ends the interest.
class ChangeSubscription {
public:
    virtual ~ChangeSubscription() = default;
};

// One row a write inserted, updated or deleted: its values of the columns a subscriber asked for, as rows
// are read (text, numbers, booleans, null). A column the transport cannot give is left out.
struct RowImage {
    std::optional<QJsonObject> before;  // none for an inserted row
    std::optional<QJsonObject> after;   // none for a deleted row
};

// Rows of one table that a committed write touched.
struct RowChanges {
    // Primary keys (as text) of rows inserted or updated.
    QStringList keys;
    // Some rows were deleted.
    bool deleted = false;
    // The writer could not say which rows: any row may have changed.
    bool everything = false;
    // When `imagesKnown`, every row the write inserted, updated or deleted (a row written twice may
    // appear twice); otherwise `images` tells nothing.
    QList<RowImage> images;
    bool imagesKnown = false;
};

// An equality that every row of a reader satisfies: `column` equals `value` (an eq operand's text).
struct RowFilter {
    QString column;
    QString value;
    bool keyColumn = false;  // `column` is the table's primary key, which writes do not change
};

// Carries queries to a backend: the embedded engine on SQLite, or a hosted service over HTTP.
// Results arrive on the caller's event loop; failures are thrown as BackendError.
class Transport {
public:
    virtual ~Transport() = default;

    virtual QCoro::Task<Response> execute(Query query) = 0;
    virtual QCoro::Task<Response> rpc(RpcCall call) = 0;

    // Calls `onChange` on the caller's event loop after a write that may touch rows of `table` was
    // committed (by this process or, for the embedded engine, another one on the same data folder).
    virtual std::unique_ptr<ChangeSubscription> subscribe(const QString& table,
                                                          std::function<void()> onChange) = 0;
    // As subscribe(), for a reader of the rows where `filter` holds: a transport may leave out writes that
    // touch no such row, before or after the write. By default it tells of every write of the table.
    virtual std::unique_ptr<ChangeSubscription> subscribeWhere(const QString& table, const RowFilter& filter,
                                                               std::function<void()> onChange) {
        Q_UNUSED(filter);
        return subscribe(table, std::move(onChange));
    }

    // Row-level notices for `table`, for callers that keep copies of rows. The transport calls `onChanges`
    // before the answer of the write reaches its caller, possibly on a thread of its own (so it must be
    // quick and thread-safe); other processes' writes give `everything`, before the next answer that may
    // show them. The notices carry images of the written rows' `columns` where the transport can give
    // them. Null when the transport cannot promise that: callers then read again each time.
    virtual std::unique_ptr<ChangeSubscription> subscribeRows(
        const QString& table, const QStringList& columns, std::function<void(const RowChanges&)> onChanges) {
        Q_UNUSED(table);
        Q_UNUSED(columns);
        Q_UNUSED(onChanges);
        return nullptr;
    }

    // The signed-in user the row rules see (empty: nobody is signed in).
    virtual void setUserId(const QString& userId) = 0;
    virtual QString userId() const = 0;
};

}  // namespace norv::backend
