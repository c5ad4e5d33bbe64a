#pragma once

#include <QHash>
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

    QCoro::Task<norv::backend::Response> execute(norv::backend::Query query) override {
        ++requests[query.table];
        if (refuse && (table.isEmpty() || query.table == table) &&
            (!operation || query.operation == *operation)) {
            if (allowed <= 0) throw error;
            --allowed;
        }
        auto running = inner()->execute(std::move(query));
        co_return co_await running;
    }
};

}  // namespace app::test
