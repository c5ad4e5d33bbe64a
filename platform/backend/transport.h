#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

#include "platform/backend/query.h"

namespace norv::backend {

// A live interest in changes of one table; destroying it ends the interest.
class ChangeSubscription {
public:
    virtual ~ChangeSubscription() = default;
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

    // The signed-in user the row rules see (empty: nobody is signed in).
    virtual void setUserId(const QString& userId) = 0;
    virtual QString userId() const = 0;
};

}  // namespace norv::backend
