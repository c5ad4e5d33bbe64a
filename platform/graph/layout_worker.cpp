#include "platform/graph/layout_worker.h"

namespace norv::graph {

LayoutWorker::LayoutWorker(std::chrono::milliseconds frameInterval)
    : frameInterval_(frameInterval), thread_([this] { loop(); }) {}

LayoutWorker::~LayoutWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void LayoutWorker::start(std::unique_ptr<ForceSimulation> simulation) {
    {
        std::lock_guard lock(mutex_);
        published_ = simulation->state().positions;
        ++generation_;
        pending_ = std::move(simulation);
        atRest_ = false;
    }
    wake_.notify_all();
}

void LayoutWorker::setViewSize(QSizeF size) {
    {
        std::lock_guard lock(mutex_);
        if (size == viewSize_) return;
        viewSize_ = size;
        viewSizeChanged_ = true;
        atRest_ = false;
    }
    wake_.notify_all();
}

bool LayoutWorker::takePositions(std::vector<QPointF>& positions, std::uint64_t& generation) const {
    std::lock_guard lock(mutex_);
    if (generation_ == generation) return false;
    positions = published_;
    generation = generation_;
    return true;
}

bool LayoutWorker::atRest() const {
    std::lock_guard lock(mutex_);
    return atRest_ && !pending_;
}

std::uint64_t LayoutWorker::stepsTaken() const {
    std::lock_guard lock(mutex_);
    return steps_;
}

void LayoutWorker::loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || pending_ || (simulation_ && !atRest_); });
        if (stop_) return;
        if (pending_) {
            simulation_ = std::move(pending_);
            viewSizeChanged_ = true;
        }
        if (viewSizeChanged_) {
            simulation_->state().viewSize = viewSize_;
            viewSizeChanged_ = false;
        }
        const auto began = std::chrono::steady_clock::now();
        lock.unlock();
        const bool moved = simulation_->step();
        lock.lock();
        ++steps_;
        if (!pending_) {
            published_ = simulation_->state().positions;
            ++generation_;
            atRest_ = !moved && !viewSizeChanged_;
        }
        // One step per frame at most; new data or a stop cuts the pause short.
        wake_.wait_until(lock, began + frameInterval_, [this] { return stop_ || pending_ != nullptr; });
    }
}

}  // namespace norv::graph
