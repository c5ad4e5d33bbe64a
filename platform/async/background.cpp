#include "platform/async/background.h"

#include <QThreadPool>

namespace norv::detail {

void startOnPool(std::function<void()> job) {
    QThreadPool::globalInstance()->start(std::move(job));
}

}  // namespace norv::detail
