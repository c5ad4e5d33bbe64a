#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace norv::python {

// Reads a child's standard output and error on a thread of its own, so that a child that writes as fast as
// it can costs the GUI thread only the batches it is handed: at most `kBatch` bytes of each stream, at most
// one batch per `kInterval`. A stream whose batch is full is not read until the batch is taken, so a faster
// writer waits on its pipe. A stream handed to a count (`countRest`) is no longer batched: what it brings
// goes to the count on the reading thread, as fast as the child writes.
class OutputReader {
public:
    enum Stream { Out = 0, Err = 1 };
    // Called on the reading thread when a batch waits to be taken (once until it is), or the reading ended.
    using Ready = std::function<void()>;
    // Called on the reading thread with every later read of the stream, one call at a time.
    using Count = std::function<void(QByteArrayView bytes)>;

    static constexpr qsizetype kBatch = qsizetype(256) << 10;
    static constexpr std::chrono::milliseconds kInterval{16};

    // Takes the read ends of the two pipes (closed with the reader) and starts reading.
    OutputReader(int outFd, int errFd, Ready ready);
    ~OutputReader();
    OutputReader(const OutputReader&) = delete;
    OutputReader& operator=(const OutputReader&) = delete;

    struct Batch {
        QByteArray out;
        QByteArray err;
        // Nothing comes after this batch.
        bool done = false;
    };
    Batch take();

    // What the stream brings from now on, and what of it waits in the batch, goes to `count`.
    void countRest(Stream stream, Count count);

    // The child has ended: what is in the pipes now is read (in batches as before), and the reading ends.
    void finish();
    // The same, at once and whole, whatever the batch's size: for program exit, when nobody takes batches.
    void finishNow();

private:
    struct Channel {
        int fd = -1;
        QByteArray pending;
        Count count;
        QByteArray toCount;
        // While finishing: what is still to be read of what the pipe held.
        qint64 left = -1;
    };
    void run();
    void wake();
    void close(Channel& channel);
    // Reads once from `channel` (which the lock guards) without blocking; false when it would block.
    bool readOnce(Channel& channel, std::unique_lock<std::mutex>& lock, qint64 limit);
    void readyIfDue(std::unique_lock<std::mutex>& lock);
    bool hasRoom(const Channel& channel) const;

    Ready ready_;
    int wakeFd_ = -1;
    std::mutex lock_;
    Channel channels_[2];
    bool notified_ = false;
    std::chrono::steady_clock::time_point lastReady_{};
    bool finishing_ = false;
    bool whole_ = false;
    bool stopping_ = false;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace norv::python
