#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <map>
#include <memory>
#include <optional>

#include "platform/backend/backend_error.h"
#include "platform/backend/transport.h"

namespace norv::backend::test {

// A transport that records what it is asked and answers from `rows`. With `holdReads` set, each answer
// waits until the test calls releaseNext(), so tests can change things while a read is in flight.
class FakeTransport : public Transport {
public:
    QList<Query> queries;
    QList<RpcCall> calls;
    QJsonArray rows;
    QJsonValue rpcResult;
    std::optional<BackendError> failNext;
    bool holdReads = false;

    QCoro::Task<Response> execute(Query query) override {
        queries.append(query);
        co_return co_await answer(rows);
    }

    QCoro::Task<Response> rpc(RpcCall call) override {
        calls.append(call);
        co_return co_await answer(rpcResult);
    }

    std::unique_ptr<ChangeSubscription> subscribe(const QString& table,
                                                  std::function<void()> onChange) override {
        const int id = nextId_++;
        listeners_[id] = {table, std::move(onChange)};
        return std::make_unique<Subscription>(this, id);
    }

    void setUserId(const QString& userId) override { userId_ = userId; }
    QString userId() const override { return userId_; }

    // Tells every subscriber of `table` that it changed.
    void notifyChange(const QString& table) {
        const auto snapshot = listeners_;
        for (const auto& [id, listener] : snapshot) {
            if (listener.first == table && listeners_.count(id)) listener.second();
        }
    }

    int subscriberCount() const { return int(listeners_.size()); }
    int heldReads() const { return int(gates_.size()); }

    // Lets the oldest held read answer, then runs the event loop until it has.
    void releaseNext() {
        if (gates_.empty()) return;
        std::shared_ptr<QPromise<void>> gate = gates_.front();
        gates_.erase(gates_.begin());
        gate->finish();
        settle();
    }

    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

private:
    struct Subscription : ChangeSubscription {
        Subscription(FakeTransport* owner, int id) : owner(owner), id(id) {}
        ~Subscription() override { owner->listeners_.erase(id); }
        FakeTransport* owner;
        int id;
    };

    QCoro::Task<Response> answer(QJsonValue data) {
        if (holdReads) {
            // A future, not a timer's signal: awaiting a signal with a private argument binds a reference to
            // null inside the coroutine library.
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            gates_.push_back(gate);
            QFuture<void> opened = gate->future();
            co_await opened;
        }
        if (failNext) {
            BackendError error = *failNext;
            failNext.reset();
            throw error;
        }
        co_return Response{data, std::nullopt, 200};
    }

    std::map<int, std::pair<QString, std::function<void()>>> listeners_;
    std::vector<std::shared_ptr<QPromise<void>>> gates_;
    int nextId_ = 0;
    QString userId_;
};

}  // namespace norv::backend::test
