#include "platform/async/background.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

namespace norv {

QThreadPool& backgroundPool() {
    // Work handed over is finished before the application object goes, as Qt does with its own pool; what
    // comes later (and is still running at the very end) is waited for when the pool goes.
    static QThreadPool pool;
    static const bool named = [] {
        pool.setObjectName(QStringLiteral("norv-background"));
        qAddPostRoutine([] { pool.waitForDone(); });
        return true;
    }();
    Q_UNUSED(named);
    return pool;
}

namespace detail {

void startOnPool(std::function<void()> job) {
    backgroundPool().start(std::move(job));
}

Resumption::Resumption() : context_(new QObject) {}

Resumption::~Resumption() = default;

void Resumption::finish() {
    // The posted call holds the resumption: the coroutine may be its only other holder, and goes on resuming.
    QMetaObject::invokeMethod(
        context_,
        [self = shared_from_this()] {
            self->context_->deleteLater();
            self->context_ = nullptr;
            std::exchange(self->waiting_, nullptr).resume();
        },
        Qt::QueuedConnection);
}

}  // namespace detail

}  // namespace norv
