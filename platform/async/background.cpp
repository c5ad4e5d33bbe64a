#include "platform/async/background.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QThreadPool>
#include <algorithm>
#include <cerrno>

namespace norv::detail {

namespace {

// How far below the process's threads the pool's threads run: while the GUI thread and a pool thread want
// the same core, the pool thread gets about a tenth of it; a core nobody else wants it gets whole.
constexpr int kPoolNicenessAbove = 10;
constexpr int kLowestNiceness = 19;

// Puts the calling pool thread behind the GUI thread, once; lowering its own priority needs no right.
void lowerThisThread() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int niceness = getpriority(PRIO_PROCESS, thread);
    if (errno != 0) return;
    setpriority(PRIO_PROCESS, thread, std::min(niceness + kPoolNicenessAbove, kLowestNiceness));
}

}  // namespace

void startOnPool(std::function<void()> job) {
    QThreadPool::globalInstance()->start([job = std::move(job)] {
        lowerThisThread();
        job();
    });
}

}  // namespace norv::detail
