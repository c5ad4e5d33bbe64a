#include "platform/graph/layout_worker.h"

#include <algorithm>
#include <utility>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace norv::graph {

namespace {

// Share of a frame interval that one piece of a step may take.
constexpr double kPieceShare = 0.6;
// A piece is never smaller than this many vertices, so that a slow machine still gets on.
constexpr int kMinPieceVertices = 64;

// The worker and the threads it starts yield to the GUI thread when they compete for a core: on a busy
// machine the window stays responsive and the layout takes what is left.
void lowerThreadPriority() {
#ifdef __linux__
    const auto thread = id_t(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, thread, std::max(getpriority(PRIO_PROCESS, thread), 10));
#endif
}

}  // namespace

LayoutWorker::LayoutWorker(std::chrono::milliseconds frameInterval)
    : frameInterval_(frameInterval),
      published_(std::make_shared<const std::vector<QPointF>>()),
      thread_([this] { loop(); }) {}

LayoutWorker::~LayoutWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::uint64_t LayoutWorker::start(std::unique_ptr<ForceSimulation> simulation) {
    auto positions = std::make_shared<const std::vector<QPointF>>(simulation->state().positions);
    std::unique_ptr<ForceSimulation> replaced;
    Positions retired;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        retired = std::exchange(published_, std::move(positions));
        generation = ++generation_;
        publishedGeneration_ = generation_;
        replaced = std::exchange(pending_, std::move(simulation));
        atRest_ = false;
    }
    wake_.notify_all();
    return generation;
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

bool LayoutWorker::takePositions(Positions& positions, std::uint64_t& generation) const {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || generation_ == generation) return false;
    positions = published_;
    generation = generation_;
    return true;
}

void LayoutWorker::loop() {
    lowerThreadPriority();
    // Wall time per vertex of the pieces so far, which sizes the next piece.
    double secondsPerVertex = 0;
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || pending_ || (simulation_ && !atRest_); });
        if (stop_) return;
        std::unique_ptr<ForceSimulation> retired;
        if (pending_) {
            retired = std::exchange(simulation_, std::move(pending_));
            viewSizeChanged_ = true;
        }
        if (viewSizeChanged_) {
            simulation_->state().viewSize = viewSize_;
            viewSizeChanged_ = false;
        }
        const auto began = std::chrono::steady_clock::now();
        lock.unlock();
        retired.reset();
        const double budget = std::chrono::duration<double>(frameInterval_).count() * kPieceShare;
        const int vertices = simulation_->state().vertexCount();
        const int piece = secondsPerVertex > 0 ? std::max(kMinPieceVertices, int(budget / secondsPerVertex))
                                               : std::min(vertices, kMinPieceVertices * 4);
        const int from = simulation_->frameProgress();
        const bool frameDone = simulation_->stepPiece(piece);
        const int taken = (frameDone ? vertices : simulation_->frameProgress()) - from;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (taken > 0) {
            const double measured = seconds / taken;
            secondsPerVertex = secondsPerVertex > 0 ? 0.7 * secondsPerVertex + 0.3 * measured : measured;
        }
        Positions positions = std::make_shared<const std::vector<QPointF>>(simulation_->state().positions);
        lock.lock();
        if (frameDone) ++steps_;
        Positions replaced;
        if (!pending_) {
            replaced = std::exchange(published_, std::move(positions));
            publishedGeneration_ = ++generation_;
            atRest_ = frameDone && !simulation_->frameMoved() && !viewSizeChanged_;
        }
        lock.unlock();
        replaced.reset();
        positions.reset();
        lock.lock();
        // One piece per frame at most; new data or a stop cuts the pause short.
        wake_.wait_until(lock, began + frameInterval_, [this] { return stop_ || pending_ != nullptr; });
    }
}

}  // namespace norv::graph
