#include "platform/async/worker_thread.h"

#include <QThread>

namespace norv::detail {

WorkerThreadBase::WorkerThreadBase(const QString& name, QObject* worker)
    : thread_(new QThread), worker_(worker), anchor_(new QObject) {
    thread_->setObjectName(name);
    worker_->moveToThread(thread_);
    anchor_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, anchor_, &QObject::deleteLater);
    thread_->start();
}

WorkerThreadBase::~WorkerThreadBase() {
    // Queued after everything handed over so far, so all of it has run when the worker goes.
    QMetaObject::invokeMethod(
        anchor_, [worker = worker_] { delete worker; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
}

}  // namespace norv::detail
