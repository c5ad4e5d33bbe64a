#pragma once

#include <QPointF>
#include <QSizeF>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/graph/force_simulation.h"

namespace norv::graph {

// Steps a simulation on a thread of its own, below the priority of the GUI thread. A large graph's step is
// taken in pieces that each fit a frame interval, and the positions are published after every piece; the
// GUI thread only swaps in the latest ones and never waits for the worker. It sleeps while the layout is
// at rest.
class LayoutWorker {
public:
    using Positions = std::shared_ptr<const std::vector<QPointF>>;

    explicit LayoutWorker(std::chrono::milliseconds frameInterval = std::chrono::milliseconds(16));
    ~LayoutWorker();
    LayoutWorker(const LayoutWorker&) = delete;
    LayoutWorker& operator=(const LayoutWorker&) = delete;

    // Replaces the simulation being stepped; its positions are published at once, as the generation
    // returned.
    std::uint64_t start(std::unique_ptr<ForceSimulation> simulation);
    void setViewSize(QSizeF size);
    // The latest positions when they are newer than `generation`; false, without waiting, when there are
    // none or the worker is publishing at that moment.
    bool takePositions(Positions& positions, std::uint64_t& generation) const;
    bool atRest() const { return atRest_.load(); }
    // The generation of the latest positions published.
    std::uint64_t generation() const { return publishedGeneration_.load(); }
    std::uint64_t stepsTaken() const { return steps_.load(); }

private:
    void loop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::milliseconds frameInterval_;
    std::unique_ptr<ForceSimulation> pending_;
    std::unique_ptr<ForceSimulation> simulation_;  // the worker's alone
    QSizeF viewSize_;
    bool viewSizeChanged_ = false;
    Positions published_;
    std::uint64_t generation_ = 0;
    std::atomic<std::uint64_t> publishedGeneration_{0};
    std::atomic<std::uint64_t> steps_{0};
    std::atomic<bool> atRest_{true};
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace norv::graph
