#pragma once

#include <QCoro/QCoroTask>
#include <QVariant>
#include <memory>

namespace norv {

// Carries the value a pushed page is popped with to whoever awaits the push. Owned by the page;
// destroying it unset (the page was replaced, or the push never happened) delivers an invalid QVariant.
class PageResult {
public:
    PageResult();
    ~PageResult();
    PageResult(const PageResult&) = delete;
    PageResult& operator=(const PageResult&) = delete;

    // The first value set wins.
    void set(const QVariant& value);
    // Finishes once a value is set or this object is destroyed; may outlive this object.
    QCoro::Task<QVariant> value() const;

private:
    struct State;
    struct Awaiter;
    static QCoro::Task<QVariant> awaitState(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace norv
