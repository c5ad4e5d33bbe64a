#include "platform/python/python_session.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QLoggingCategory>
#include <utility>

#include "platform/async/await.h"
#include "platform/async/background.h"
#include "platform/async/clock.h"
#include "platform/async/timer.h"
#include "platform/python/python_scripts.h"
#include "platform/python/request_line.h"

namespace norv::python {

struct PythonSession::Pending {
    RequestState state;
    Timer timer;
    bool done = false;
    std::optional<QString> failure;
    SessionSignal signal;
};

struct PythonSession::StartAttempt {
    bool done = false;
    bool ok = false;
    Timer timer;
    SessionSignal signal;
};

PythonSession::PythonSession(SessionOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

PythonSession::~PythonSession() {
    failPending(QStringLiteral("Python session closed"));
    if (starting_) finishStart(starting_, false, QStringLiteral("Python session closed"));
    if (child_) {
        disconnect(child_.get(), nullptr, this, nullptr);
        child_->stop();
    }
}

bool PythonSession::logging() const {
    return options_.log || QLoggingCategory::defaultCategory()->isInfoEnabled();
}

void PythonSession::log(const QString& line) const {
    if (options_.log)
        options_.log(line);
    else
        qInfo().noquote() << line;
}

void PythonSession::setReady(bool ready) {
    if (ready_ == ready) return;
    ready_ = ready;
    emit readyChanged(ready);
}

QString PythonSession::nextRequestId() {
    // The epoch milliseconds, with a sequence number when two requests fall in one millisecond.
    const qint64 ms = clock().now().toMSecsSinceEpoch();
    if (ms != lastIdMs_) {
        lastIdMs_ = ms;
        idSequence_ = 0;
        return QString::number(ms);
    }
    return QString::number(ms) + u'_' + QString::number(++idSequence_);
}

void PythonSession::finishStart(std::shared_ptr<StartAttempt> attempt, bool ok, const QString& error) {
    // Held by value: the waiter that the signal resumes may drop the last other reference.
    if (attempt->done) return;
    attempt->done = true;
    attempt->ok = ok;
    attempt->timer.cancel();
    if (starting_ == attempt) starting_.reset();
    lastStartError_ = ok ? QString() : error;
    if (ok) setReady(true);
    emit attempt->signal.fired();
}

QCoro::Task<bool> PythonSession::start(SessionLaunch launch) {
    if (ready_) co_return true;
    // Declared outside the condition: it lives across the suspension.
    const std::shared_ptr<StartAttempt> attempt = starting_;
    if (attempt) {
        if (!attempt->done) {
            auto finished = signalOnce(&attempt->signal, &SessionSignal::fired);
            co_await finished;
        }
        co_return attempt->ok;
    }
    auto starting = runStart(std::move(launch));
    co_return co_await starting;
}

QCoro::Task<bool> PythonSession::runStart(SessionLaunch how) {
    const auto attempt = std::make_shared<StartAttempt>();
    starting_ = attempt;
    QPointer<PythonSession> self(this);

    if (child_) {
        // A process left from an earlier session that is not ready: it goes.
        disconnect(child_.get(), nullptr, this, nullptr);
        child_->stop();
        child_.reset();
    }
    ChildLaunch launch;
    launch.program = how.interpreter;
    launch.arguments = {QStringLiteral("-u"), QStringLiteral("-c"), sessionBootstrapScript(),
                        QString::number(options_.keptOutput)};
    launch.environment = how.environment;
    launch.environmentFolder = how.environmentFolder;
    std::shared_ptr<ChildProcess> child;
    try {
        child = ProcessRegistry::instance().start(launch);
    } catch (const std::exception& error) {
        finishStart(attempt, false, QString::fromUtf8(error.what()));
        co_return false;
    }
    child_ = child;
    dropQueuedLines();
    stdoutLines_ =
        std::make_unique<ByteLineSplitter>([this](QByteArrayView line) { takeLine(line); },
                                           [this](QByteArrayList pieces) { takePieces(std::move(pieces)); });
    // A result line holds at most the Base64 of the kept output; a longer one is not the protocol's.
    stdoutLines_->setLineLimit(longestOutputLine(), [this](const QByteArray&, qsizetype size) {
        log(QStringLiteral("%1 stdout error: a line of %2 bytes was dropped")
                .arg(options_.logName)
                .arg(size));
    });
    stderrLines_ = std::make_unique<LoggedLines>(
        [this](const QString& line) { log(options_.logName + QStringLiteral(" stderr: ") + line); });
    connect(child.get(), &ChildProcess::standardOutput, this, [this](const QByteArray& bytes) {
        if (stdoutLines_) stdoutLines_->feed(bytes);
    });
    connect(child.get(), &ChildProcess::standardError, this, [this](const QByteArray& bytes) {
        if (stderrLines_) stderrLines_->feed(bytes);
    });
    ChildProcess* raw = child.get();
    connect(child.get(), &ChildProcess::ended, this,
            [this, raw](const ChildExit& exit) { onProcessEnded(raw, exit); });

    attempt->timer = Timer::singleShot(options_.readyTimeout, [this, attempt] {
        finishStart(attempt, false, QStringLiteral("no ready line within the time limit"));
    });
    if (!attempt->done) {
        auto finished = signalOnce(&attempt->signal, &SessionSignal::fired);
        co_await finished;
    }
    if (!self) co_return false;
    if (!attempt->ok && child_ == child) {
        // Never reported ready: it is not left running.
        disconnect(child.get(), nullptr, this, nullptr);
        child->stop();
        child_.reset();
        stdoutLines_.reset();
        if (stderrLines_) stderrLines_->finish();
        stderrLines_.reset();
    }
    co_return attempt->ok;
}

void PythonSession::takeLine(QByteArrayView bytes) {
    if (!decoding_ && queuedLines_.empty() && bytes.size() <= kLongLine) {
        handleDecoded(decodeOutputLine(bytes), bytes.size());
        return;
    }
    queuedLines_.push_back(QByteArrayList{bytes.toByteArray()});
    drainLines();
}

void PythonSession::takePieces(QByteArrayList pieces) {
    queuedLines_.push_back(std::move(pieces));
    drainLines();
}

void PythonSession::handleDecoded(const DecodedLine& decoded, qsizetype size) {
    if (!decoded.text) {
        log(QStringLiteral("%1 stdout error: %2").arg(options_.logName, malformedLineError(size)));
        return;
    }
    handleLine(*decoded.text, decoded.data);
}

void PythonSession::drainLines() {
    while (!decoding_ && !queuedLines_.empty()) {
        QByteArrayList pieces = std::move(queuedLines_.front());
        queuedLines_.pop_front();
        qsizetype size = 0;
        for (const QByteArray& piece : std::as_const(pieces)) size += piece.size();
        if (size <= kLongLine) {
            handleDecoded(decodeOutputLine(pieces.join()), size);
            continue;
        }
        // A long line (a large result) is decoded away from the event loop; what follows waits for it.
        decoding_ = true;
        const quint64 generation = lineGeneration_;
        QPointer<PythonSession> self(this);
        startInBackground([self, generation, pieces = std::move(pieces), size]() mutable {
            // The pieces are let go here as they are read, not on the event loop.
            auto decoded = std::make_shared<DecodedLine>(decodeOutputPieces(std::exchange(pieces, {})));
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation, decoded, size] {
                    if (!self || self->lineGeneration_ != generation) {
                        releaseInBackground(std::move(*decoded));
                        return;
                    }
                    self->decoding_ = false;
                    self->handleDecoded(*decoded, size);
                    releaseInBackground(std::move(*decoded));
                    self->drainLines();
                },
                Qt::QueuedConnection);
        });
    }
    if (!decoding_ && queuedLines_.empty() && endAfterLines_ && child_) {
        const ChildExit exit = *std::exchange(endAfterLines_, std::nullopt);
        onProcessEnded(child_.get(), exit);
    }
}

void PythonSession::dropQueuedLines() {
    ++lineGeneration_;
    queuedLines_.clear();
    decoding_ = false;
    endAfterLines_.reset();
}

void PythonSession::handleLine(const QString& line, const std::optional<QString>& decodedData) {
    // Every output line passes here: its log text is only made when someone reads it.
    // Output lines can be megabytes long (Base64 of a large print); the log keeps their beginning.
    if (logging()) log(options_.logName + QStringLiteral(": ") + headForLog(line));
    emit lineReceived(line);
    if (starting_ && line == QLatin1String("PYTHON_READY")) {
        finishStart(starting_, true, {});
        return;
    }
    std::vector<std::shared_ptr<Pending>> ended;
    for (const auto& [id, pending] : pending_)
        if (applyRequestLine(pending->state, line, decodedData)) ended.push_back(pending);
    for (const auto& pending : ended) settle(pending);
    // What the request wrote to standard error has come by now, unless the process is still writing it.
    if (!ended.empty() && stderrLines_) stderrLines_->finish();
}

void PythonSession::settle(std::shared_ptr<Pending> pending) {
    if (pending->done) return;
    pending->done = true;
    pending->timer.cancel();
    pending_.erase(pending->state.id);
    emit pending->signal.fired();
}

void PythonSession::failPending(const QString& reason) {
    const auto pending = std::exchange(pending_, {});
    for (const auto& [id, request] : pending) {
        request->failure = reason;
        settle(request);
    }
}

void PythonSession::onProcessEnded(ChildProcess* child, const ChildExit& exit) {
    if (child != child_.get()) return;
    if (stdoutLines_) stdoutLines_->finish();
    if (decoding_ || !queuedLines_.empty()) {
        // Its last lines (a result, its end line) are read before the end is.
        endAfterLines_ = exit;
        return;
    }
    if (stderrLines_) stderrLines_->finish();
    const QString reason = QStringLiteral("Python session ended (exit code %1)").arg(exit.exitCode);
    log(options_.logName + QStringLiteral(": ") + reason);
    setReady(false);
    if (starting_) finishStart(starting_, false, reason);
    failPending(reason);
    disconnect(child, nullptr, this, nullptr);
    child_.reset();
}

QString PythonSession::timeoutRestartNote() {
    return QStringLiteral(
        " (the Python session was stopped and the next run starts a new one: its variables "
        "are gone)");
}

qsizetype PythonSession::longestOutputLine() const {
    // Base64 of the kept output with its closing note, and the tag and id before it.
    return (options_.keptOutput + 4096) / 3 * 4 + 4096;
}

std::shared_ptr<ChildProcess> PythonSession::detachProcess() {
    const std::shared_ptr<ChildProcess> child = std::exchange(child_, nullptr);
    dropQueuedLines();
    stdoutLines_.reset();
    if (stderrLines_) stderrLines_->finish();
    stderrLines_.reset();
    if (child) disconnect(child.get(), nullptr, this, nullptr);
    return child;
}

void PythonSession::stopAfterTimeout() {
    log(options_.logName + QStringLiteral(": a request passed its time limit; the process is stopped"));
    // The process goes before the requests fail, so a start they resume into is not met by this stop.
    const std::shared_ptr<ChildProcess> child = detachProcess();
    // Its group gets SIGTERM now and SIGKILL 5 s later; the registry holds it until it has ended.
    if (child) child->stop();
    setReady(false);
    failPending(options_.timeoutText + timeoutRestartNote());
}

QCoro::Task<SessionResult> PythonSession::execute(QString code) {
    if (!ready_ || !child_) throw SessionError("Python session is not active");
    const auto pending = std::make_shared<Pending>();
    pending->state.id = nextRequestId();
    pending_[pending->state.id] = pending;
    const std::weak_ptr<Pending> weak = pending;
    pending->timer = Timer::singleShot(options_.requestTimeout, [this, weak] {
        const auto request = weak.lock();
        if (!request || request->done) return;
        // Whatever keeps the code running (an endless loop, a wait) would hold up every later request.
        stopAfterTimeout();
    });
    QByteArray line = "EXEC_BASE64:" + pending->state.id.toLatin1() + ':' + code.toUtf8().toBase64() + '\n';
    if (logging()) log(QStringLiteral("→ Sending execution request..."));
    if (!child_->write(line)) {
        pending->timer.cancel();
        pending_.erase(pending->state.id);
        throw SessionError("writing to the Python session failed");
    }
    if (!pending->done) {
        auto settled = signalOnce(&pending->signal, &SessionSignal::fired);
        co_await settled;
    }
    if (pending->failure) throw SessionError(pending->failure->toStdString());
    co_return SessionResult{pending->state.output, pending->state.error};
}

QCoro::Task<> PythonSession::close() {
    failPending(QStringLiteral("Python session closed"));
    if (starting_) finishStart(starting_, false, QStringLiteral("Python session closed"));
    setReady(false);
    const std::shared_ptr<ChildProcess> child = detachProcess();
    if (!child || !child->isRunning()) co_return;
    child->stop();
    // Bounded: the stop kills the group 5 s after the SIGTERM.
    auto exiting = child->waitForExit();
    co_await exiting;
}

}  // namespace norv::python
