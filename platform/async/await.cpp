/*
 * The coroutine is suspended unconditionally and its handle resumed by a queued call on the
 * application object, so it continues on that object's thread, whichever thread awaited.
 */
#include "platform/async/await.h"

#include <QCoreApplication>

namespace norv {
namespace {

struct NextEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<> nextEventLoopTurn() {
    auto turn = NextEventLoopTurn{};
    co_await turn;
}

}  // namespace norv
