#pragma once

#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/backend/transport.h"

class QObject;

namespace norv::backend {

// A row's key value as the text row notices name it by (RowChanges::keys); none for a value of no such text.
std::optional<QString> rowKeyText(const QJsonValue& value);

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

    // A reader's place in the watch; dropping it ends the calls.
    class Reader : public ChangeSubscription {
    public:
        Reader(std::shared_ptr<TableWatch> watch, quint64 id) : watch_(std::move(watch)), id_(id) {}
        ~Reader() override;

        // For a reader added with a key column: the rows of the writes it was called for since the last
        // take, by key. `everything` when they cannot be named by that column: another process wrote, a
        // write changed a key, or the written rows' keys are not what the column holds.
        RowChanges takeChanges();

    private:
        std::shared_ptr<TableWatch> watch_;
        quint64 id_;
    };

    // Calls `onChange` on this thread after a committed write that may touch rows where `filter` holds
    // (any row without a filter), until the reader is dropped. With a `keyColumn` (the table's one-column
    // primary key) the reader also keeps which rows were written, for takeChanges().
    std::unique_ptr<Reader> add(const std::optional<RowFilter>& filter, std::function<void()> onChange,
                                const QString& keyColumn = {});

private:
    struct Index;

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
