#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include "platform/python/logged_lines.h"
#include "platform/python/process_registry.h"
#include "platform/python/request_line.h"
#include "platform/python/utf8_stream.h"

namespace norv::python {

// What a session process is started with.
struct SessionLaunch {
    QString interpreter;
    QProcessEnvironment environment;
    // The virtual environment the interpreter belongs to (for the registry); empty when none.
    QString environmentFolder;
};

// The result of one request: what the code printed, or the error it raised ("Error: " + text).
struct SessionResult {
    QString output;
    QString error;
};

// A request that did not come to its end (time-out, process gone, session closed, not active).
class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A one-shot notice a waiting coroutine resumes on.
class SessionSignal : public QObject {
    Q_OBJECT
signals:
    void fired();
};

// Where the two users of a session differ.
struct SessionOptions {
    std::chrono::milliseconds readyTimeout{10000};
    std::chrono::milliseconds requestTimeout{30000};
    // The failure text of a request that passed its time limit. The process is stopped then (what runs in
    // it would hold up every later request), and the text says so after this.
    QString timeoutText = QStringLiteral("Execution timeout");
    // How many bytes of what one request prints are kept; the rest is counted and dropped, with a line
    // saying so.
    qsizetype keptOutput = qsizetype(16) << 20;
    // Prefix of the logged output lines ("Global Python" for the scenario screen's session).
    QString logName = QStringLiteral("Python");
    std::function<void(const QString&)> log;
};

// A long-lived Python process whose namespace persists between requests, spoken to through the line
// protocol of the bootstrap script: "EXEC_BASE64:<id>:<code>" in; start, output or error, and end lines out.
class PythonSession : public QObject {
    Q_OBJECT
public:
    explicit PythonSession(SessionOptions options = {}, QObject* parent = nullptr);
    ~PythonSession() override;

    bool isReady() const { return ready_; }
    bool hasProcess() const { return child_ != nullptr; }
    qint64 processId() const { return child_ ? child_->pid() : 0; }
    // Why the last start failed (empty after a good start).
    QString lastStartError() const { return lastStartError_; }

    // Starts a process and waits for its ready line (at most the ready time-out) unless the session is
    // ready already. Callers that come while a start is under way wait for that start. A process that does
    // not report ready in time is stopped. Never throws; gives whether the session is ready.
    QCoro::Task<bool> start(SessionLaunch launch);

    // Runs `code` in the session. Throws SessionError when the session is not ready ("Python session is not
    // active"), when the time limit passes (the options' time-out text), or when the process ends or the
    // session is closed before the result.
    QCoro::Task<SessionResult> execute(QString code);

    // Stops the process (SIGTERM, SIGKILL 5 s later) and waits for its end; pending requests fail at once.
    QCoro::Task<> close();

    // The protocol's output line handler (public for the fuzz target and tests). `decodedData` is the
    // line's result data decoded already, when it was.
    void handleLine(const QString& line, const std::optional<QString>& decodedData = std::nullopt);

    // Output lines longer than this are decoded on a background thread, the lines after them waiting.
    static constexpr qsizetype kLongLine = 65536;
    // What the failure text of a timed-out request adds to the options' time-out text.
    static QString timeoutRestartNote();

signals:
    void readyChanged(bool ready);
    void lineReceived(const QString& line);

private:
    struct Pending;
    struct StartAttempt;

    bool logging() const;
    void log(const QString& line) const;
    void setReady(bool ready);
    void failPending(const QString& reason);
    void settle(std::shared_ptr<Pending> pending);
    void onProcessEnded(ChildProcess* child, const ChildExit& exit);
    // Forgets the process and its output streams; gives the process to stop.
    std::shared_ptr<ChildProcess> detachProcess();
    // Stops the process of a request that passed its time limit; the next start makes a new one.
    void stopAfterTimeout();
    // A result line may hold the Base64 of the kept output and little more.
    qsizetype longestOutputLine() const;
    void finishStart(std::shared_ptr<StartAttempt> attempt, bool ok, const QString& error);
    QCoro::Task<bool> runStart(SessionLaunch how);
    void takeLine(QByteArrayView bytes);
    void takePieces(QByteArrayList pieces);
    void handleDecoded(const DecodedLine& decoded, qsizetype size);
    void drainLines();
    void dropQueuedLines();
    QString nextRequestId();

    SessionOptions options_;
    std::shared_ptr<ChildProcess> child_;
    std::unique_ptr<ByteLineSplitter> stdoutLines_;
    // Standard output lines waiting behind one that is being decoded in the background, in order; the
    // process's end waits behind them too. A line is kept in the pieces it came in.
    std::deque<QByteArrayList> queuedLines_;
    bool decoding_ = false;
    std::optional<ChildExit> endAfterLines_;
    // Counts resets of the line stream, so a decode that finishes after one is dropped.
    quint64 lineGeneration_ = 0;
    // Standard error (the code's own prints to its file descriptors, and its children's): the console gets
    // the head of what each request wrote and a count of the rest.
    std::unique_ptr<LoggedLines> stderrLines_;
    bool ready_ = false;
    std::map<QString, std::shared_ptr<Pending>> pending_;
    std::shared_ptr<StartAttempt> starting_;
    QString lastStartError_;
    qint64 lastIdMs_ = 0;
    int idSequence_ = 0;
};

}  // namespace norv::python
