/*
 * Runs a cell's code as a Python process of its own, from a script in a temporary folder. start()
 * prepares the environment and script, launches the child and routes its output into take(), which
 * either forwards raw bytes or decodes and keeps text up to a cap and counts the rest. When the
 * child ends, outcome() adds notes on what was cut and describeDetachedEnd() words the result.
 * launchDetachedProcessCell() uses the forwarding mode instead, logs the output and returns
 * without waiting for the end.
 */
#include "app/features/automation/services/detached_execution.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

#include "app/common/console.h"
#include "app/features/automation/services/virtual_environment.h"
#include "platform/async/await.h"
#include "platform/async/clock.h"
#include "platform/python/logged_lines.h"

namespace app {

// The order of the tests decides the wording: a missing exit code comes before a stop request, and
// a stop request before a non-zero code. Exit code 2 with "boom" on standard error gives "boom"
// and "[exit code 2]" on the next line; with nothing there it gives "Process exited with code 2".
// Text on standard error is reported as an error even when the code is 0.
DetachedEnd describeDetachedEnd(const std::optional<int>& exitCode, const QString& failure,
                                bool stopRequested, const norv::python::ChunkedText& standardOutput,
                                const norv::python::ChunkedText& standardError) {
    using norv::python::ChunkedText;
    const ChunkedText out = standardOutput.trimmed();
    const ChunkedText err = standardError.trimmed();
    DetachedEnd end;
    // Output that is blank after trimming is replaced by a notice, whether or not the run
    // succeeded.
    end.output = out.isEmpty() ? ChunkedText(QStringLiteral("(실행 완료 - 출력 없음)")) : out;
    if (!exitCode) {
        end.error = ChunkedText(QStringLiteral("Detached process error: ") + failure);
    } else if (stopRequested) {
        end.error = ChunkedText(QStringLiteral("Execution cancelled by user."));
        if (!err.isEmpty()) {
            end.error->append(QStringLiteral("\n"));
            end.error->append(err);
        }
    } else if (*exitCode != 0) {
        if (err.isEmpty()) {
            end.error = ChunkedText(QStringLiteral("Process exited with code %1").arg(*exitCode));
        } else {
            end.error = err;
            end.error->append(QStringLiteral("\n[exit code %1]").arg(*exitCode));
        }
    } else if (!err.isEmpty()) {
        end.error = err;
    }
    return end;
}

// Cuts the child's signals before the members they write to are destroyed. child_ is still null
// when the launch itself threw. The process is not stopped here.
DetachedExecution::~DetachedExecution() {
    if (child_) disconnect(child_.get(), nullptr, this, nullptr);
}

// Returns the part of the piece that still fits and adds the rest to dropped, both in UTF-16
// units. With room for 5, a piece of 8 keeps 5 and drops 3, or keeps 4 and drops 4 if the fifth
// unit is a high surrogate. Once something was dropped nothing more is kept, even if a unit of
// room is left, so the kept text is an unbroken beginning.
QString DetachedExecution::kept(QString piece, const norv::python::ChunkedText& buffer,
                                qsizetype& dropped) const {
    const qsizetype room = kKeptOutput - buffer.size();
    if (dropped > 0 || room <= 0) {
        dropped += piece.size();
        return {};
    }
    if (piece.size() <= room) return piece;
    // Never between the two halves of a pair.
    qsizetype cut = room;
    if (piece[cut - 1].isHighSurrogate()) --cut;
    dropped += piece.size() - cut;
    piece.truncate(cut);
    return piece;
}

// Each stream has its own decoder, buffer, tail and count, so interleaved chunks of the two can't
// disturb each other.
void DetachedExecution::take(const QByteArray& bytes, bool standardError) {
    if (!keepOutput_) {
        if (standardError)
            emit stderrBytes(bytes);
        else
            emit stdoutBytes(bytes);
        return;
    }
    qsizetype& dropped = standardError ? stderrDropped_ : stdoutDropped_;
    if (dropped > 0) {
        // Past the cap a flood is only counted: nothing of it is decoded, however long the process runs.
        dropped += norv::python::utf16Length(bytes);
        return;
    }
    norv::python::ChunkedText& buffer = standardError ? stderr_ : stdout_;
    // The decoder carries an incomplete character over to the next chunk, so a character split
    // between two reads still comes out whole.
    QString piece = (standardError ? stderrDecoder_ : stdoutDecoder_).feed(bytes);
    piece = kept(std::move(piece), buffer, dropped);
    QByteArray& tail = standardError ? stderrTail_ : stdoutTail_;
    // An unfinished UTF-8 character has at most three bytes, so three are enough. The old tail is
    // joined in because a chunk may be shorter than that.
    tail = (tail + bytes.right(3)).right(3);
    if (dropped > 0) {
        // A character whose first bytes the decoder holds is left out too: its last bytes, counted with the
        // rest, count nothing.
        dropped += norv::python::utf16Length(QByteArrayView(tail).last(norv::python::unfinishedEnd(tail)));
        // The rest is counted where it is read: however long the flood, it costs this thread nothing.
        countRest(standardError, [counted = standardError ? stderrCounted_ : stdoutCounted_](
                                     QByteArrayView rest) { *counted += norv::python::utf16Length(rest); });
    }
    // A chunk can yield no text, when it holds only part of a character or nothing of it fits.
    if (piece.isEmpty()) return;
    buffer.append(piece);
    if (standardError)
        emit stderrAppended(piece);
    else
        emit stdoutAppended(piece);
}

// The steps up to the launch report failure by throwing.
QCoro::Task<std::shared_ptr<DetachedExecution>> DetachedExecution::start(QString code, QString prefix,
                                                                         bool keepOutput) {
    auto preparing = VirtualEnvironmentManager::instance().getVirtualEnvironment();
    const std::shared_ptr<VirtualEnvironment> environment = co_await preparing;
    auto resolving = environment->getPythonExecutablePath();
    const QString python = co_await resolving;

    // Until auto-remove is switched off below, leaving by an exception deletes the folder and the
    // script in it.
    QTemporaryDir folder(QDir::tempPath() + u'/' + prefix + QStringLiteral("XXXXXX"));
    if (!folder.isValid())
        throw std::runtime_error(("cannot make a temporary folder: " + folder.errorString()).toStdString());
    const QString script = folder.path() + QStringLiteral("/cell_") +
                           QString::number(norv::clock().now().toMSecsSinceEpoch()) + ".py";
    QFile file(script);
    // The flush is part of the test so that buffered data that can't be written is noticed before
    // Python starts.
    if (!file.open(QIODevice::WriteOnly) || file.write(code.toUtf8()) < 0 || !file.flush())
        throw std::runtime_error(("cannot write the script: " + file.errorString()).toStdString());
    file.close();

    norv::python::ChildLaunch launch;
    launch.program = python;
    // "-u" turns off Python's output buffering; without it prints could sit in the child until a
    // buffer fills.
    launch.arguments = {QStringLiteral("-u"), script};
    launch.environment = environment->getEnvironment();
    launch.workingDirectory = folder.path();
    launch.environmentFolder = environment->directory();
    launch.temporaryFolder = folder.path();
    launch.readOutputInBackground = true;
    // From here the registry owns the folder: it goes with the process, or at once when it cannot start.
    folder.setAutoRemove(false);
    std::shared_ptr<DetachedExecution> run(new DetachedExecution);
    run->keepOutput_ = keepOutput;
    run->scriptFile_ = script;
    run->child_ = norv::python::ProcessRegistry::instance().start(launch);
    // The handlers capture a plain pointer because a shared one would make the run own itself
    // through its child's connections. With the run as context object, Qt drops the connections
    // when it goes.
    DetachedExecution* raw = run.get();
    connect(run->child_.get(), &norv::python::ChildProcess::standardOutput, raw,
            [raw](const QByteArray& bytes) { raw->take(bytes, false); });
    connect(run->child_.get(), &norv::python::ChildProcess::standardError, raw,
            [raw](const QByteArray& bytes) { raw->take(bytes, true); });
    connect(run->child_.get(), &norv::python::ChildProcess::ended, raw,
            [raw](const norv::python::ChildExit& exit) {
                // The exit is stored before the signal goes out, since outcome() reads it when it
                // resumes, and a later outcome() relies on ended_ to skip the wait.
                raw->exit_ = exit;
                raw->ended_ = true;
                emit raw->ended();
            });
    co_return run;
}

// The callback runs where the output is read, so it must not touch the run's members; both callers
// capture only a shared object.
void DetachedExecution::countRest(bool standardError, norv::python::OutputReader::Count count) {
    child_->countRest(standardError ? QProcess::StandardError : QProcess::StandardOutput, std::move(count));
}

void DetachedExecution::stop() {
    // Set before the child is told to stop, so an end that follows at once is already worded as a
    // cancellation.
    stopRequested_ = true;
    child_->stop();
}

// Can be called before or after the end. The run must stay alive until the awaited result is
// there.
QCoro::Task<DetachedEnd> DetachedExecution::outcome() {
    if (!ended_) {
        auto ending = norv::signalOnce(this, &DetachedExecution::ended);
        co_await ending;
    }
    // Copies share the chunks; only the closing notes are their own.
    norv::python::ChunkedText out = stdout_;
    norv::python::ChunkedText err = stderr_;
    const auto note = [](norv::python::ChunkedText& text, qsizetype dropped) {
        if (dropped > 0)
            text.append(
                QStringLiteral("\n[output cut: %1 more characters were written and not kept]").arg(dropped));
    };
    // The total has two parts: what take() dropped itself and what was counted after the handover.
    // 120 and 880 give a note of 1000 characters.
    note(out, stdoutDropped_ + qsizetype(stdoutCounted_->load()));
    note(err, stderrDropped_ + qsizetype(stderrCounted_->load()));
    // Covers a wait that came back without the child's exit having been stored.
    if (!exit_)
        co_return describeDetachedEnd(std::nullopt, QStringLiteral("the run went away"), stopRequested_, out,
                                      err);
    co_return describeDetachedEnd(exit_->exitCode, {}, stopRequested_, out, err);
}

// A std::exception from the start becomes the error field of the result instead of reaching the
// caller.
QCoro::Task<DetachedOutcome> launchDetachedProcessCell(QString code) {
    try {
        // Only logged: nothing of the output is kept.
        auto starting = DetachedExecution::start(code, QStringLiteral("norvendale_detached_"), false);
        const std::shared_ptr<DetachedExecution> run = co_await starting;
        printLine(QStringLiteral("=== Python Execution Environment Debug ==="));
        printLine(QStringLiteral("Script path: ") + run->scriptFile());
        // The screen keeps no handle: the run lives on its own until it ends, and only logs the head of what
        // it prints.
        auto keep = std::make_shared<std::shared_ptr<DetachedExecution>>(run);
        auto out = std::make_shared<norv::python::LoggedLines>(
            [](const QString& line) { printLine(QStringLiteral("Detached stdout: ") + line); });
        auto err = std::make_shared<norv::python::LoggedLines>(
            [](const QString& line) { printLine(QStringLiteral("Detached stderr: ") + line); });
        DetachedExecution* raw = run.get();
        // Past its head an output is only counted, and that is done where it is read; the logger is then
        // that thread's until the run has ended.
        const auto logged = [raw](const std::shared_ptr<norv::python::LoggedLines>& lines,
                                  bool standardError) {
            // Each connection has its own counting flag, so a stream is handed over once, after
            // the chunk that took the logger past its head.
            return [raw, lines, standardError, counting = false](const QByteArray& bytes) mutable {
                lines->feed(bytes);
                if (counting || !lines->pastHead()) return;
                counting = true;
                raw->countRest(standardError, [lines](QByteArrayView rest) { lines->feed(rest); });
            };
        };
        QObject::connect(run.get(), &DetachedExecution::stdoutBytes, run.get(), logged(out, false));
        QObject::connect(run.get(), &DetachedExecution::stderrBytes, run.get(), logged(err, true));
        // This handler holds keep, and keep holds the run that the handler is connected to. That
        // circle is what keeps the run alive with no outside owner, and the queued reset breaks
        // it; without the reset the run would never be freed.
        QObject::connect(run.get(), &DetachedExecution::ended, run.get(), [keep, raw, out, err] {
            out->finish();
            err->finish();
            printLine(QStringLiteral("Detached process exited with ") +
                      (raw->exitCode() ? QString::number(*raw->exitCode()) : QStringLiteral("a crash")));
            // Released after this call: the run's own signal is still being handled.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [keep] { keep->reset(); }, Qt::QueuedConnection);
        });
        co_return DetachedOutcome{
            QStringLiteral("Detached process started (PID %1). Close the spawned window or stop "
                           "the process manually when finished.")
                .arg(run->pid()),
            std::nullopt};
    } catch (const std::exception& error) {
        co_return DetachedOutcome{QString(), QStringLiteral("Failed to start detached process: ") +
                                                 QString::fromUtf8(error.what())};
    }
}

}  // namespace app
