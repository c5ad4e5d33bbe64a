#include "platform/channels/messenger.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <atomic>

#include "platform/channels/channels_log.h"

namespace norv {
namespace {

// An object living in the calling thread, through which answers are queued back to that thread.
QObject* replyContextForCurrentThread() {
    thread_local QPointer<QObject> context;
    if (!context) {
        context = new QObject;
        // Freed with the thread; QThread deletes deferred objects once it has finished.
        QObject::connect(QThread::currentThread(), &QThread::finished, context.data(), &QObject::deleteLater,
                         Qt::DirectConnection);
    }
    return context;
}

// Calls `what`, keeping any exception out of the event loop.
template <typename Function>
void guarded(const QString& channel, const char* role, Function&& what) {
    try {
        what();
    } catch (const std::exception& error) {
        qCWarning(lcChannels).noquote()
            << "The" << role << "of channel" << channel << "threw:" << error.what();
    } catch (...) {
        qCWarning(lcChannels).noquote()
            << "The" << role << "of channel" << channel << "threw an unknown exception";
    }
}

// The one answer to one message, however many copies of the reply callable the handler keeps.
class PendingReply {
public:
    PendingReply(QString channel, BinaryReply senderReply, QObject* senderContext)
        : channel_(std::move(channel)), senderReply_(std::move(senderReply)), senderContext_(senderContext) {}

    ~PendingReply() {
        if (answered_.load()) return;
        if (senderReply_)
            qCWarning(lcChannels).noquote()
                << "A message on channel" << channel_ << "was dropped without an answer";
        answer(std::nullopt);
    }

    void answer(std::optional<QByteArray> reply) {
        if (answered_.exchange(true)) {
            if (!warned_.exchange(true))
                qCWarning(lcChannels).noquote() << "A message on channel" << channel_
                                                << "was answered more than once; later answers are ignored";
            return;
        }
        if (!senderReply_) return;
        QObject* context = senderContext_.data();
        // Nothing can be delivered once the application object is gone (handlers dropped at exit).
        if (!context || QCoreApplication::closingDown() || !QCoreApplication::instance()) return;
        QMetaObject::invokeMethod(
            context,
            [channel = channel_, senderReply = senderReply_, reply = std::move(reply)] {
                guarded(channel, "reply callback", [&] { senderReply(reply); });
            },
            Qt::QueuedConnection);
    }

private:
    QString channel_;
    BinaryReply senderReply_;
    QPointer<QObject> senderContext_;
    std::atomic<bool> answered_ = false;
    std::atomic<bool> warned_ = false;
};

}  // namespace

Messenger::Messenger(QObject* parent) : QObject(parent) {}

Messenger::~Messenger() {
    // Handlers may still send while they are destroyed (an event stream announces its end), so they go
    // while the messenger is whole; what they send is dropped with it.
    decltype(handlers_) handlers;
    {
        QMutexLocker lock(&mutex_);
        handlers.swap(handlers_);
    }
}

void Messenger::send(const QString& channel, const QByteArray& message, BinaryReply reply) {
    QObject* senderContext = QThread::currentThread() == thread() ? this : replyContextForCurrentThread();
    auto pending = std::make_shared<PendingReply>(channel, std::move(reply), senderContext);
    BinaryReply answer = [pending](std::optional<QByteArray> bytes) { pending->answer(std::move(bytes)); };
    QMetaObject::invokeMethod(
        this, [this, channel, message, answer = std::move(answer)] { deliver(channel, message, answer); },
        Qt::QueuedConnection);
}

void Messenger::deliver(const QString& channel, const QByteArray& message, BinaryReply reply) {
    std::shared_ptr<const BinaryMessageHandler> handler;
    {
        QMutexLocker lock(&mutex_);
        handler = handlers_.value(channel);
    }
    if (!handler) {
        reply(std::nullopt);
        return;
    }
    guarded(channel, "message handler", [&] { (*handler)(message, std::move(reply)); });
}

void Messenger::setMessageHandler(const QString& channel, BinaryMessageHandler handler) {
    // The replaced handler is destroyed after unlocking: what it captured may use the messenger on its way
    // out.
    std::shared_ptr<const BinaryMessageHandler> replaced;
    QMutexLocker lock(&mutex_);
    replaced = handlers_.take(channel);
    if (handler) handlers_.insert(channel, std::make_shared<const BinaryMessageHandler>(std::move(handler)));
}

bool Messenger::hasMessageHandler(const QString& channel) const {
    QMutexLocker lock(&mutex_);
    return handlers_.contains(channel);
}

Messenger& defaultMessenger() {
    // Leaked on purpose: plug-ins and channels may still use it while static objects are destroyed.
    static Messenger* const messenger = new Messenger;
    return *messenger;
}

}  // namespace norv
