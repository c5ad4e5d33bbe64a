#pragma once

#include <QPointF>
#include <QSizeF>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/graph/force_simulation.h"

namespace norv::graph {

// Steps a simulation on a thread of its own, at most once per frame interval, and publishes the positions
// after every step; the GUI thread only copies the latest ones, so a large graph never stalls the window.
// It sleeps while the layout is at rest.
class LayoutWorker {
public:
    explicit LayoutWorker(std::chrono::milliseconds frameInterval = std::chrono::milliseconds(16));
    ~LayoutWorker();
    LayoutWorker(const LayoutWorker&) = delete;
    LayoutWorker& operator=(const LayoutWorker&) = delete;

    // Replaces the simulation being stepped; its positions are published at once.
    void start(std::unique_ptr<ForceSimulation> simulation);
    void setViewSize(QSizeF size);
    // Copies the latest positions into `positions` when they are newer than `generation`.
    bool takePositions(std::vector<QPointF>& positions, std::uint64_t& generation) const;
    bool atRest() const;
    std::uint64_t stepsTaken() const;

private:
    void loop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::milliseconds frameInterval_;
    std::unique_ptr<ForceSimulation> pending_;
    std::unique_ptr<ForceSimulation> simulation_;  // the worker's alone
    QSizeF viewSize_;
    bool viewSizeChanged_ = false;
    std::vector<QPointF> published_;
    std::uint64_t generation_ = 0;
    std::uint64_t steps_ = 0;
    bool atRest_ = true;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace norv::graph
