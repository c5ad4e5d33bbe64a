#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace norv::bench {

// A fake service answering on a thread of its own, as a remote service would: reading its requests and
// writing its answers is not the window's work, and must not count as a stall of it.
template <typename Server>
class ServedOnThread {
public:
    ServedOnThread() {
        thread_.start();
        context_ = new QObject;
        context_->moveToThread(&thread_);
        onThread([this](Server*&) { server_ = new Server; });
    }
    ~ServedOnThread() {
        onThread([this](Server*&) {
            delete server_;
            delete context_;
        });
        thread_.quit();
        thread_.wait();
    }
    // Runs `work` on the server's thread and returns once it has run.
    template <typename Work>
    void onThread(Work work) {
        QMetaObject::invokeMethod(
            context_, [this, &work] { work(server_); }, Qt::BlockingQueuedConnection);
    }
    // What the server was made with (its address, its key): read-only, safe from any thread.
    const Server& operator*() const { return *server_; }
    const Server* operator->() const { return server_; }

private:
    QThread thread_;
    QObject* context_ = nullptr;
    Server* server_ = nullptr;
};

}  // namespace norv::bench
