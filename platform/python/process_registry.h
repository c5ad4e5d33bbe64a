#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "platform/async/timer.h"
#include "platform/python/output_reader.h"

namespace norv::python {

// How a child is started: an argument vector, never a shell.
struct ChildLaunch {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Empty: the application's own working folder.
    QString workingDirectory;
    // The virtual environment folder the child runs from (empty when none), so a clean-up of that folder
    // can wait until no child uses it.
    QString environmentFolder;
    // A folder that belongs to this child and is removed once it has ended (or at program exit). When
    // `ownTemporaryFolder` is set and this is empty, the registry makes one; either way the child's TMPDIR
    // points into it, so files it leaves behind go with it.
    QString temporaryFolder;
    bool ownTemporaryFolder = true;
    // Its standard output and error are read on a thread of their own and reach the signals in bounded
    // batches at a bounded rate (see OutputReader), rather than each read as it comes on this thread.
    bool readOutputInBackground = false;
};

// How a child ended.
struct ChildExit {
    int exitCode = -1;
    bool crashed = false;
};

// One Python child: its own process group, killed with the parent (PR_SET_PDEATHSIG), stopped as a group.
// Output arrives as raw bytes through the signals; decoding is the reader's business.
class ChildProcess : public QObject {
    Q_OBJECT
public:
    ~ChildProcess() override;

    qint64 pid() const { return pid_; }
    bool isRunning() const { return running_; }
    const ChildLaunch& launchDetails() const { return launch_; }
    std::optional<ChildExit> exitState() const { return exit_; }

    // Writes to the child's standard input; false when it is not running or the write failed.
    bool write(const QByteArray& bytes);
    void closeWrite();

    // SIGTERM to the group now and SIGKILL to it 5 s later if the child is still alive. Returns at once.
    void stop();

    // From now on what the stream brings goes to `count` instead of the signal: on the reading thread when
    // the output is read in the background (one call at a time; the end comes after the last), else here.
    void countRest(QProcess::ProcessChannel channel, OutputReader::Count count);

    // Waits for the child's end; gives the exit at once when it has ended already.
    QCoro::Task<ChildExit> waitForExit();

    static constexpr std::chrono::milliseconds kKillDelay{5000};

    // Where a signal's search for what left the child's group (a walk over every process) runs.
    enum class Walk { Now, InBackground };

signals:
    void standardOutput(const QByteArray& bytes);
    void standardError(const QByteArray& bytes);
    void ended(const norv::python::ChildExit& exit);

private:
    friend class ProcessRegistry;
    explicit ChildProcess(ChildLaunch launch);
    bool launch(QString* error);
    void onFinished(int code, QProcess::ExitStatus status);
    void drain();
    // One read of a stream: to its count when it has one, else to its signal.
    void hand(QProcess::ProcessChannel channel, const QByteArray& bytes);
    // Hands on what the reader has read; ends the child once the reader is done after its end.
    void deliver();
    void complete();
    // Signals the group at once; what left it is looked for as `walk` says.
    void signalGroup(int signal, Walk walk = Walk::InBackground) const;
    // The value of the tag variable this child and its descendants carry.
    QByteArray tag_;
    void removeTemporaryFolder();
    // Blocking stop used only at program exit.
    void stopNow();

    ChildLaunch launch_;
    QProcess process_;
    qint64 pid_ = 0;
    bool running_ = false;
    std::optional<ChildExit> exit_;
    Timer killTimer_;
    std::unique_ptr<OutputReader> reader_;
    OutputReader::Count counts_[2];
    // The process has ended (its pid is gone) and its output is still being handed on.
    std::optional<ChildExit> ending_;
};

// The one place every Python child of the process is started. It remembers the live children so that at
// program exit each is stopped (SIGTERM to its group, SIGKILL after 5 s) and its temporary folder removed.
class ProcessRegistry : public QObject {
    Q_OBJECT
public:
    static ProcessRegistry& instance();

    // Starts a child; throws std::runtime_error with the system's reason when it cannot start.
    std::shared_ptr<ChildProcess> start(ChildLaunch launch);

    // Live children (started and not yet ended).
    std::vector<std::shared_ptr<ChildProcess>> children() const;
    // Whether a live child runs from the virtual environment at `folder`.
    bool usesEnvironment(const QString& folder) const;
    // Waits until no live child runs from `folder`.
    QCoro::Task<> waitUntilUnused(QString folder);

    // Stops every child and waits for them (bounded by the kill delay), then removes their folders.
    // Called at program exit; blocking, as nothing else runs then.
    void stopAll();

    // Every child carries this variable in its environment, and so does everything it starts unless that
    // clears its environment: "<program pid>.<program start ticks>.<child number>". A stop and a child's end
    // reach by it also what left the child's process group (a new session, a double fork).
    static constexpr const char* kTagVariable = "NORVENDALE_CHILD";
    // Kills what children of programs that are gone (killed before they could stop them) left running. Run
    // in the background when the registry is made.
    static void killOrphans();
    // Where the processes are looked for ("/proc"): a test puts a folder of its own there.
    static void setProcessFolderForTests(const QString& folder);

signals:
    void childEnded();

private:
    friend class ChildProcess;
    ProcessRegistry();
    void forget(ChildProcess* child);

    std::vector<std::shared_ptr<ChildProcess>> live_;
    bool stoppingAll_ = false;
};

// A child run to its end with all its output collected.
struct CompletedRun {
    int exitCode = -1;
    bool crashed = false;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Starts `launch` through the registry, closes its standard input, and waits for its end. Throws
// std::runtime_error when it cannot start.
QCoro::Task<CompletedRun> runToCompletion(ChildLaunch launch);

}  // namespace norv::python
