#include "platform/async/background.h"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

namespace norv::detail {

void startOnPool(std::function<void()> job) {
    QThreadPool::globalInstance()->start(std::move(job));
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

}  // namespace norv::detail
