#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/backend/transport.h"

class QObject;

namespace norv::backend {

// The row notices of one table, shared by the readers of one thread that each read the rows of one
// equality (or every row). A write calls only the readers whose rows it may have touched, judged on the
// images of the written rows before and after it; whatever cannot be judged (another process's write,
// a column the transport gives no image of) calls every reader it may concern. One notice costs a few
// lookups per written row, however many readers there are.
class TableWatch : public std::enable_shared_from_this<TableWatch> {
public:
    // The watch of `table` on this thread, made when missing; null when the transport gives no row notices.
    static std::shared_ptr<TableWatch> of(const std::shared_ptr<Transport>& transport, const QString& table);

    TableWatch(std::shared_ptr<Transport> transport, QString table);
    ~TableWatch();
    TableWatch(const TableWatch&) = delete;
    TableWatch& operator=(const TableWatch&) = delete;

    // Calls `onChange` on this thread after a committed write that may touch rows where `filter` holds
    // (any row without a filter), until the handle is dropped.
    std::unique_ptr<ChangeSubscription> add(const std::optional<RowFilter>& filter,
                                            std::function<void()> onChange);

private:
    struct Index;
    class Handle;

    // Subscribes for the current columns; false when the transport has no row notices.
    bool subscribe();
    void remove(quint64 id);
    void deliver();

    std::shared_ptr<Transport> transport_;
    QString table_;
    std::shared_ptr<Index> index_;
    QObject* context_;  // on this thread: notices from the transport's thread are delivered through it
    QStringList columns_;
    QHash<quint64, std::function<void()>> callbacks_;
    quint64 nextId_ = 1;
    std::unique_ptr<ChangeSubscription> subscription_;
};

}  // namespace norv::backend
