/*
 * Hands calls to an inner transport and returns its results unchanged, so a subclass need override
 * just the calls it cares about. Tasks and subscriptions come straight from the inner transport,
 * and the user id is kept there, not here.
 */
#pragma once

#include <memory>
#include <utility>

#include "platform/backend/transport.h"

namespace norv::backend {

// Passes every call on to another transport; a wrapper that watches or changes some calls overrides those.
class ForwardingTransport : public Transport {
public:
    // `inner` must not be null: the forwarding methods dereference it without a check.
    explicit ForwardingTransport(std::shared_ptr<Transport> inner) : inner_(std::move(inner)) {}

    QCoro::Task<Response> execute(Query query) override { return inner_->execute(std::move(query)); }
    QCoro::Task<Response> rpc(RpcCall call) override { return inner_->rpc(std::move(call)); }
    std::unique_ptr<ChangeSubscription> subscribe(const QString& table,
                                                  std::function<void()> onChange) override {
        return inner_->subscribe(table, std::move(onChange));
    }
    std::unique_ptr<ChangeSubscription> subscribeWhere(const QString& table, const RowFilter& filter,
                                                       std::function<void()> onChange) override {
        return inner_->subscribeWhere(table, filter, std::move(onChange));
    }
    std::unique_ptr<ChangeSubscription> subscribeRows(
        const QString& table, const QStringList& columns,
        std::function<void(const RowChanges&)> onChanges) override {
        return inner_->subscribeRows(table, columns, std::move(onChanges));
    }
    // Changes the inner transport itself, so others sharing it are affected too.
    void setUserId(const QString& userId) override { inner_->setUserId(userId); }
    QString userId() const override { return inner_->userId(); }

    const std::shared_ptr<Transport>& inner() const { return inner_; }

private:
    // Shared ownership keeps the inner transport alive at least as long as this wrapper.
    std::shared_ptr<Transport> inner_;
};

}  // namespace norv::backend
