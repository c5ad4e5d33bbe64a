#pragma once

#include <QSemaphore>
#include <QThreadPool>
#include <memory>

#include "platform/async/background.h"

namespace norv::test {

// Keeps every thread of the process-wide pool waiting until released (at the latest when this goes), so
// that work handed to the pool meanwhile cannot end before the test has done what must come first.
class HeldPool {
public:
    HeldPool() : threads_(norv::backgroundPool().maxThreadCount()) {
        // Shared with the threads, which may take their turn only after this is gone.
        for (int i = 0; i < threads_; ++i) norv::backgroundPool().start([held = held_] { held->acquire(); });
    }
    ~HeldPool() { release(); }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    void release() {
        if (released_) return;
        released_ = true;
        held_->release(threads_);
    }

private:
    std::shared_ptr<QSemaphore> held_ = std::make_shared<QSemaphore>();
    int threads_;
    bool released_ = false;
};

}  // namespace norv::test
