#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "platform/python/chunked_text.h"
#include "platform/python/process_registry.h"
#include "platform/python/utf8_stream.h"

namespace app {

// What the scenario screen's launcher gives: the started message, or the error of a failed start.
struct DetachedOutcome {
    QString output;
    std::optional<QString> error;
};

// What a detached run ends with, as the cell shows it. The texts share the chunks of the run's buffers.
struct DetachedEnd {
    norv::python::ChunkedText output;
    std::optional<norv::python::ChunkedText> error;
};

// The texts of a run's end: the trimmed standard output (or "(실행 완료 - 출력 없음)"), and the error by
// precedence: a failure to wait, a stop by the user, a non-zero exit, warnings on standard error. Neither
// stream is put together: the ends are cut and the chunks between shared.
DetachedEnd describeDetachedEnd(const std::optional<int>& exitCode, const QString& failure,
                                bool stopRequested, const norv::python::ChunkedText& standardOutput,
                                const norv::python::ChunkedText& standardError);

// One cell run as a Python process of its own, in a new temporary folder holding the script; the folder
// goes when the process ends (or when it fails to start, or at program exit). Output arrives in pieces as
// the process writes it (signals), and is kept in the two buffers up to a cap, in chunks: a piece costs what
// it costs however much came before.
class DetachedExecution : public QObject {
    Q_OBJECT
public:
    ~DetachedExecution() override;

    // Writes `code` to "<folder>/cell_<epoch ms>.py" in a new folder named `prefix` + a unique ending, and
    // starts the shared environment's interpreter on it ("-u", the script) with the environment's map and
    // the folder as working folder. Throws when any of it fails; the folder is then gone.
    // `keepOutput` false: the bytes are only signalled as they come (`stdoutBytes`, `stderrBytes`), not
    // decoded, and the buffers stay empty.
    static QCoro::Task<std::shared_ptr<DetachedExecution>> start(
        QString code, QString prefix = QStringLiteral("norvendale_cell_"), bool keepOutput = true);

    // Characters of each stream a run keeps; what comes after is counted without being decoded and dropped
    // (neither kept nor signalled), and the end says how much.
    static constexpr qsizetype kKeptOutput = qsizetype(16) << 20;

    qint64 pid() const { return child_->pid(); }
    QString tempDir() const { return child_->launchDetails().temporaryFolder; }
    QString scriptFile() const { return scriptFile_; }
    const norv::python::ChunkedText& stdoutBuffer() const { return stdout_; }
    const norv::python::ChunkedText& stderrBuffer() const { return stderr_; }
    bool stopRequested() const { return stopRequested_; }
    bool hasEnded() const { return ended_; }
    // The exit code once it has ended normally.
    std::optional<int> exitCode() const {
        return exit_ && !exit_->crashed ? std::optional(exit_->exitCode) : std::nullopt;
    }

    // From now on what the stream brings goes to `count`, on the thread that reads the process's output,
    // instead of `stdoutBytes` / `stderrBytes` (see ChildProcess::countRest).
    void countRest(bool standardError, norv::python::OutputReader::Count count);

    // Marks the run stopped, sends SIGTERM to its process group, and SIGKILL 5 s later if it still runs.
    void stop();
    // Waits for the end (what is left in the pipes is read first) and gives the run's outcome.
    QCoro::Task<DetachedEnd> outcome();

signals:
    // The kept part of each piece.
    void stdoutAppended(const QString& piece);
    void stderrAppended(const QString& piece);
    // What the process wrote, as it came, when the output is not kept.
    void stdoutBytes(const QByteArray& bytes);
    void stderrBytes(const QByteArray& bytes);
    void ended();

private:
    DetachedExecution() = default;

    std::shared_ptr<norv::python::ChildProcess> child_;
    QString scriptFile_;
    norv::python::Utf8PieceDecoder stdoutDecoder_;
    norv::python::Utf8PieceDecoder stderrDecoder_;
    // What of `piece` a stream keeps, given what it holds and has dropped.
    QString kept(QString piece, const norv::python::ChunkedText& buffer, qsizetype& dropped) const;
    // Keeps what it may of a read of one stream and signals that part.
    void take(const QByteArray& bytes, bool standardError);

    bool keepOutput_ = true;
    norv::python::ChunkedText stdout_;
    norv::python::ChunkedText stderr_;
    qsizetype stdoutDropped_ = 0;
    // The last bytes decoded of each stream, for a character cut where the cap is.
    QByteArray stdoutTail_;
    QByteArray stderrTail_;
    qsizetype stderrDropped_ = 0;
    // What was counted past the cap where the output is read, away from this thread (read once it ended).
    std::shared_ptr<std::atomic<qint64>> stdoutCounted_ = std::make_shared<std::atomic<qint64>>(0);
    std::shared_ptr<std::atomic<qint64>> stderrCounted_ = std::make_shared<std::atomic<qint64>>(0);
    bool stopRequested_ = false;
    bool ended_ = false;
    std::optional<norv::python::ChildExit> exit_;
};

// The scenario screen's launcher: starts the code in a folder prefixed "norvendale_detached_", only logs its
// output, and gives at once the result map's texts: the started message, or the error
// "Failed to start detached process: " + the failure.
QCoro::Task<DetachedOutcome> launchDetachedProcessCell(QString code);

}  // namespace app
