/*
 * Moves the bytes of two pipes to a consumer on another thread in batches, holding the writer back
 * when the consumer is slow. One thread loops in `run`: it polls the pipes and an eventfd, gathers
 * what it reads in each channel and calls `ready_`; the consumer answers with `take`, which
 * empties the channels and allows the next notice. Calls from outside change the state under
 * `lock_` and then wake the poll, while `run` gives the lock up around reads, polls and counts. A
 * batch is marked done only after `finish` or `finishNow`, even if both pipes closed earlier.
 */
#include "platform/python/output_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace norv::python {

namespace {

// One read of a pipe: what a pipe holds at most by default.
constexpr qint64 kRead = 65536;

}  // namespace

// Nothing here makes the two descriptors non-blocking, so they must come that way. The thread
// starts last because `run` uses them and `wakeFd_` at once.
OutputReader::OutputReader(int outFd, int errFd, Ready ready) : ready_(std::move(ready)) {
    channels_[Out].fd = outFd;
    channels_[Err].fd = errFd;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

OutputReader::~OutputReader() {
    {
        const std::lock_guard locker(lock_);
        stopping_ = true;
    }
    wake();
    // Joined before the descriptors are closed, since the thread may still be polling or reading
    // them. Bytes not yet taken are dropped.
    if (thread_.joinable()) thread_.join();
    for (Channel& channel : channels_) close(channel);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// The eventfd keeps its count until it is read, so a wake sent just before the poll begins still
// ends it, and several wakes merge into one.
void OutputReader::wake() {
    const eventfd_t one = 1;
    if (wakeFd_ >= 0) (void)::write(wakeFd_, &one, sizeof one);
}

void OutputReader::close(Channel& channel) {
    if (channel.fd >= 0) ::close(channel.fd);
    channel.fd = -1;
}

OutputReader::Batch OutputReader::take() {
    Batch batch;
    {
        const std::lock_guard locker(lock_);
        batch.out = std::exchange(channels_[Out].pending, {});
        batch.err = std::exchange(channels_[Err].pending, {});
        batch.done = done_;
        notified_ = false;
    }
    // A stream that waited for room is read again.
    wake();
    return batch;
}

void OutputReader::countRest(Stream stream, Count count) {
    {
        const std::lock_guard locker(lock_);
        Channel& channel = channels_[stream];
        channel.count = std::move(count);
        channel.toCount += std::exchange(channel.pending, {});
    }
    wake();
}

void OutputReader::finish() {
    {
        const std::lock_guard locker(lock_);
        finishing_ = true;
    }
    wake();
}

// After the join a single `take` returns all that is pending, with `done` set. Must not be called
// from `ready_` or a count: they run on the thread it joins.
void OutputReader::finishNow() {
    {
        const std::lock_guard locker(lock_);
        finishing_ = true;
        whole_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
}

// Asked before a read, whatever the read will bring: 262,143 pending bytes still leave room, and a
// full read of 65,536 takes them to 327,679.
bool OutputReader::hasRoom(const Channel& channel) const {
    return channel.count || whole_ || channel.pending.size() < kBatch;
}

bool OutputReader::readOnce(Channel& channel, std::unique_lock<std::mutex>& lock, qint64 limit) {
    char buffer[kRead];
    const int fd = channel.fd;
    lock.unlock();
    const ssize_t n = ::read(fd, buffer, size_t(std::min(kRead, limit)));
    // Saved before locking, which may change `errno`.
    const int error = errno;
    lock.lock();
    if (n < 0) {
        if (error == EAGAIN || error == EINTR) return false;
        close(channel);
        return true;
    }
    if (n == 0) {
        close(channel);
        return true;
    }
    if (channel.left > 0) channel.left -= n;
    if (channel.count) {
        // Counted without the lock: the consumer's count may take its time, and it is called only here.
        const Count count = channel.count;
        lock.unlock();
        count(QByteArrayView(buffer, n));
        lock.lock();
    } else {
        channel.pending.append(buffer, n);
    }
    return true;
}

// `ready_` runs with the lock held, so it must post to the consumer and return; calling `take`
// from it would deadlock.
void OutputReader::readyIfDue(std::unique_lock<std::mutex>&) {
    if (notified_ || (channels_[Out].pending.isEmpty() && channels_[Err].pending.isEmpty())) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReady_ < kInterval) return;
    notified_ = true;
    lastReady_ = now;
    ready_();
}

void OutputReader::run() {
    std::unique_lock lock(lock_);
    bool measured = false;
    while (!stopping_) {
        for (Channel& channel : channels_) {
            if (channel.toCount.isEmpty()) continue;
            const QByteArray bytes = std::exchange(channel.toCount, {});
            const Count count = channel.count;
            lock.unlock();
            count(bytes);
            lock.lock();
        }
        pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        Channel* polled[3] = {nullptr, nullptr, nullptr};
        nfds_t count = 1;
        if (finishing_) {
            // Only what the pipes hold now: a writer that outlived the child cannot keep the end waiting.
            if (!measured) {
                for (Channel& channel : channels_) {
                    int held = 0;
                    if (channel.fd >= 0 && ::ioctl(channel.fd, FIONREAD, &held) == 0) channel.left = held;
                }
                measured = true;
            }
            bool open = false;
            for (Channel& channel : channels_) {
                while (channel.fd >= 0 && hasRoom(channel) && channel.toCount.isEmpty()) {
                    // With 5,000 bytes measured, the channel closes once 5,000 are read, even if a
                    // surviving writer has added more.
                    if (channel.left <= 0 || !readOnce(channel, lock, channel.left)) close(channel);
                }
                open = open || channel.fd >= 0;
            }
            if (!open && channels_[Out].toCount.isEmpty() && channels_[Err].toCount.isEmpty()) {
                // If a notice is still unanswered, the `take` that answers it will see `done_`, so
                // a second one is not needed.
                done_ = true;
                if (!notified_) {
                    notified_ = true;
                    ready_();
                }
                return;
            }
        } else {
            for (Channel& channel : channels_) {
                // A full stream is left out of the poll: its waiting bytes would end each poll at
                // once and keep the thread spinning.
                if (channel.fd < 0 || !hasRoom(channel)) continue;
                fds[count].fd = channel.fd;
                polled[count] = &channel;
                ++count;
            }
        }
        readyIfDue(lock);
        int timeout = -1;
        if (!notified_ && !(channels_[Out].pending.isEmpty() && channels_[Err].pending.isEmpty())) {
            // Bytes that come 5 ms after the last notice wait about 11 ms more. Rounding up keeps
            // the poll from ending just before the notice is due.
            const auto due = lastReady_ + kInterval - std::chrono::steady_clock::now();
            timeout = int(std::max<qint64>(std::chrono::ceil<std::chrono::milliseconds>(due).count(), 0));
        }
        lock.unlock();
        const int polledCount = ::poll(fds, count, timeout);
        lock.lock();
        if (polledCount <= 0) continue;
        if (fds[0].revents != 0) {
            eventfd_t value = 0;
            (void)::read(wakeFd_, &value, sizeof value);
        }
        // Any event leads to a read, a hang-up too: the read then returns 0 and closes the
        // channel. `toCount` is looked at again because `countRest` may have run during the poll.
        for (nfds_t i = 1; i < count; ++i)
            if (fds[i].revents != 0 && polled[i]->fd >= 0 && polled[i]->toCount.isEmpty())
                readOnce(*polled[i], lock, kRead);
        readyIfDue(lock);
    }
}

}  // namespace norv::python
