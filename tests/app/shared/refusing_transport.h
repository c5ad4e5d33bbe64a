#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/backend/backend_error.h"
#include "platform/backend/transport.h"

namespace app::test {

// Forwards to another transport (normally the embedded one), row notices included, except that while `refuse`
// is set it fails the requests on `table` (every table when empty) of kind `operation` (every kind when
// unset) with `error`, as a backend that rejects them would.
class RefusingTransport : public norv::backend::Transport {
public:
    explicit RefusingTransport(
        std::shared_ptr<norv::backend::Transport> inner, QString table = {},
        std::optional<norv::backend::Operation> operation = norv::backend::Operation::Update,
        norv::backend::BackendError error = norv::backend::BackendError(QStringLiteral("request refused")))
        : table(std::move(table)), operation(operation), error(std::move(error)), inner_(std::move(inner)) {}

    bool refuse = false;
    QString table;
    std::optional<norv::backend::Operation> operation;
    norv::backend::BackendError error;
    // Requests sent (refused ones included), by table.
    QHash<QString, int> requests;

    QCoro::Task<norv::backend::Response> execute(norv::backend::Query query) override {
        ++requests[query.table];
        if (refuse && (table.isEmpty() || query.table == table) &&
            (!operation || query.operation == *operation))
            throw error;
        auto running = inner_->execute(std::move(query));
        co_return co_await running;
    }
    QCoro::Task<norv::backend::Response> rpc(norv::backend::RpcCall call) override {
        return inner_->rpc(std::move(call));
    }
    std::unique_ptr<norv::backend::ChangeSubscription> subscribe(const QString& table,
                                                                 std::function<void()> onChange) override {
        return inner_->subscribe(table, std::move(onChange));
    }
    std::unique_ptr<norv::backend::ChangeSubscription> subscribeRows(
        const QString& table, std::function<void(const norv::backend::RowChanges&)> onChanges) override {
        return inner_->subscribeRows(table, std::move(onChanges));
    }
    void setUserId(const QString& userId) override { inner_->setUserId(userId); }
    const std::shared_ptr<norv::backend::Transport>& inner() const { return inner_; }
    QString userId() const override { return inner_->userId(); }

private:
    std::shared_ptr<norv::backend::Transport> inner_;
};

}  // namespace app::test
