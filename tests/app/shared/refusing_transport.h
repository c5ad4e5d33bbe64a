#pragma once

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/backend/backend_error.h"
#include "platform/backend/forwarding_transport.h"

namespace app::test {

// Forwards to another transport (normally the embedded one), row notices included, except that while `refuse`
// is set it fails the requests on `table` (every table when empty) of kind `operation` (every kind when
// unset) with `error`, as a backend that rejects them would.
class RefusingTransport : public norv::backend::ForwardingTransport {
public:
    explicit RefusingTransport(
        std::shared_ptr<norv::backend::Transport> inner, QString table = {},
        std::optional<norv::backend::Operation> operation = norv::backend::Operation::Update,
        norv::backend::BackendError error = norv::backend::BackendError(QStringLiteral("request refused")))
        : ForwardingTransport(std::move(inner)),
          table(std::move(table)),
          operation(operation),
          error(std::move(error)) {}

    bool refuse = false;
    // While `refuse` is set, this many of the requests it would fail are still let through first.
    int allowed = 0;
    QString table;
    std::optional<norv::backend::Operation> operation;
    norv::backend::BackendError error;
    // Requests sent (refused ones included), by table.
    QHash<QString, int> requests;

    // The next read of `heldTable` is answered only once releaseHeld() is called, with what it read at once:
    // a reply that lands late, after later ones.
    void holdNextRead(const QString& heldTable) {
        holdTable_ = heldTable;
        gate_ = std::make_shared<QPromise<void>>();
        gate_->start();
    }
    void releaseHeld() {
        if (gate_) gate_->finish();
        gate_.reset();
    }

    QCoro::Task<norv::backend::Response> execute(norv::backend::Query query) override {
        ++requests[query.table];
        if (refuse && (table.isEmpty() || query.table == table) &&
            (!operation || query.operation == *operation)) {
            if (allowed <= 0) throw error;
            --allowed;
        }
        std::shared_ptr<QPromise<void>> gate;
        if (!holdTable_.isEmpty() && query.table == holdTable_ &&
            query.operation == norv::backend::Operation::Select) {
            holdTable_.clear();
            gate = gate_;
        }
        auto running = inner()->execute(std::move(query));
        norv::backend::Response response = co_await running;
        if (gate) {
            QFuture<void> released = gate->future();
            co_await released;
        }
        co_return response;
    }

private:
    QString holdTable_;
    std::shared_ptr<QPromise<void>> gate_;
};

}  // namespace app::test
