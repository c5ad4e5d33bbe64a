#include "platform/async/background.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QThreadPool>
#include <algorithm>
#include <cerrno>

namespace norv {

namespace {

// How far below the process's threads a lowered thread runs: while the GUI thread and a lowered thread want
// the same core, the lowered thread gets about a tenth of it.
constexpr int kNicenessAbove = 10;
constexpr int kLowestNiceness = 19;

}  // namespace

// Lowering its own priority needs no right.
void lowerThreadPriority() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int niceness = getpriority(PRIO_PROCESS, thread);
    if (errno != 0) return;
    setpriority(PRIO_PROCESS, thread, std::min(niceness + kNicenessAbove, kLowestNiceness));
}

namespace detail {

void startOnPool(std::function<void()> job) {
    QThreadPool::globalInstance()->start([job = std::move(job)] {
        lowerThreadPriority();
        job();
    });
}

}  // namespace detail

}  // namespace norv
