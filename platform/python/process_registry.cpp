#include "platform/python/process_registry.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/async/await.h"
#include "platform/async/background.h"

namespace norv::python {

namespace {

void stopEverythingAtExit() {
    ProcessRegistry::instance().stopAll();
}

// This program as the tags of its children name it: its pid and its start time in clock ticks (a pid alone
// may be another program's by now).
QByteArray programTag(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = stat.read(4096);
    // The fields after the command's closing parenthesis; the start time is field 22, the 20th of them.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20) return {};
    return QByteArray::number(pid) + '.' + fields[19];
}

const QByteArray& ownTag() {
    static const QByteArray tag = programTag(::getpid());
    return tag;
}

QMutex processFolderLock;
QString processFolderPath = QStringLiteral("/proc");

QString processFolder() {
    const QMutexLocker locker(&processFolderLock);
    return processFolderPath;
}

// Calls `visit(pid, tag)` for every process of this user that carries a child tag, but this program. It
// reads every process's environment: never on the GUI thread while the program runs.
template <typename Visit>
void forEachTagged(Visit visit) {
    const QByteArray prefix = QByteArray(ProcessRegistry::kTagVariable) + '=';
    const qint64 self = ::getpid();
    const QString folder = processFolder();
    const QStringList entries = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self) continue;
        QFile environ(folder + QStringLiteral("/%1/environ").arg(pid));
        // Another user's processes cannot be read, and are none of ours.
        if (!environ.open(QIODevice::ReadOnly)) continue;
        const QByteArray variables = environ.read(1 << 20);
        qsizetype at = variables.startsWith(prefix) ? 0 : variables.indexOf('\0' + prefix);
        if (at < 0) continue;
        if (at > 0 || variables[0] == '\0') ++at;
        const qsizetype from = at + prefix.size();
        const qsizetype end = variables.indexOf('\0', from);
        visit(pid, variables.mid(from, end < 0 ? -1 : end - from));
    }
}

// Sends `signal` to every process that carries `tag` and is not in the process group `signalled` (which
// got it already: a process is signalled once).
void signalTagged(const QByteArray& tag, int signal, qint64 signalled) {
    if (tag.isEmpty()) return;
    forEachTagged([&](qint64 pid, const QByteArray& found) {
        if (found == tag && ::getpgid(pid_t(pid)) != pid_t(signalled)) ::kill(pid_t(pid), signal);
    });
}

// The same, now on this thread (at program exit, when nothing else runs) or on a background thread.
void signalTagged(const QByteArray& tag, int signal, qint64 signalled, ChildProcess::Walk walk) {
    if (tag.isEmpty()) return;
    if (walk == ChildProcess::Walk::Now) {
        signalTagged(tag, signal, signalled);
        return;
    }
    startInBackground([tag, signal, signalled] { signalTagged(tag, signal, signalled); });
}

}  // namespace

void ProcessRegistry::killOrphans() {
    QHash<QByteArray, bool> owners;
    forEachTagged([&](qint64 pid, const QByteArray& tag) {
        const QList<QByteArray> parts = tag.split('.');
        if (parts.size() != 3) return;
        const QByteArray owner = parts[0] + '.' + parts[1];
        auto known = owners.find(owner);
        // The program that started it still runs (this one, or another instance): it is that one's business.
        if (known == owners.end()) known = owners.insert(owner, programTag(parts[0].toLongLong()) == owner);
        if (!*known) ::kill(pid_t(pid), SIGKILL);
    });
}

ChildProcess::ChildProcess(ChildLaunch launch) : launch_(std::move(launch)) {
    connect(&process_, &QProcess::readyReadStandardOutput, this,
            [this] { hand(QProcess::StandardOutput, process_.readAllStandardOutput()); });
    connect(&process_, &QProcess::readyReadStandardError, this,
            [this] { hand(QProcess::StandardError, process_.readAllStandardError()); });
    connect(&process_, &QProcess::finished, this, &ChildProcess::onFinished);
}

ChildProcess::~ChildProcess() {
    // Nothing is read or handed on from here.
    reader_.reset();
    if (running_) {
        signalGroup(SIGKILL, Walk::Now);
        process_.waitForFinished(1000);
    }
    removeTemporaryFolder();
}

bool ChildProcess::launch(QString* error) {
    if (launch_.ownTemporaryFolder && launch_.temporaryFolder.isEmpty()) {
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/norvendale_child_XXXXXX"));
        if (!folder.isValid()) {
            *error = QStringLiteral("cannot make a temporary folder: ") + folder.errorString();
            return false;
        }
        folder.setAutoRemove(false);
        launch_.temporaryFolder = folder.path();
    }
    QProcessEnvironment environment = launch_.environment;
    static std::atomic<quint64> serial{0};
    tag_ = ownTag() + '.' + QByteArray::number(++serial);
    environment.insert(QString::fromLatin1(ProcessRegistry::kTagVariable), QString::fromLatin1(tag_));
    if (!launch_.temporaryFolder.isEmpty())
        environment.insert(QStringLiteral("TMPDIR"), launch_.temporaryFolder);
    process_.setProcessEnvironment(environment);
    if (!launch_.workingDirectory.isEmpty()) process_.setWorkingDirectory(launch_.workingDirectory);
    process_.setProgram(launch_.program);
    process_.setArguments(launch_.arguments);
    const pid_t parent = ::getpid();
    // The pipes the reader reads: the child writes to the write ends as its descriptors 1 and 2.
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    const bool ownPipes = launch_.readOutputInBackground;
    if (ownPipes) {
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            *error = QStringLiteral("cannot make a pipe: ") + QString::fromLocal8Bit(std::strerror(errno));
            for (const int fd : {out[0], out[1], err[0], err[1]})
                if (fd >= 0) ::close(fd);
            removeTemporaryFolder();
            return false;
        }
        for (const int fd : {out[0], err[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
    }
    const int outWrite = out[1];
    const int errWrite = err[1];
    // Its own group, so a stop reaches what the child starts too; and it dies with this process even when
    // this process is killed and no clean-up runs.
    process_.setChildProcessModifier([parent, outWrite, errWrite] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        if (outWrite >= 0 && (::dup2(outWrite, STDOUT_FILENO) < 0 || ::dup2(errWrite, STDERR_FILENO) < 0))
            ::_exit(127);
    });
    process_.start();
    const bool started = process_.waitForStarted(-1);
    // Only the child writes to the pipes: their ends close once it and what it started are gone.
    if (ownPipes) {
        ::close(outWrite);
        ::close(errWrite);
    }
    if (!started) {
        *error = process_.errorString();
        if (ownPipes) {
            ::close(out[0]);
            ::close(err[0]);
        }
        removeTemporaryFolder();
        return false;
    }
    pid_ = process_.processId();
    running_ = true;
    if (ownPipes)
        reader_ = std::make_unique<OutputReader>(out[0], err[0], [this] {
            QMetaObject::invokeMethod(
                this, [this] { deliver(); }, Qt::QueuedConnection);
        });
    return true;
}

bool ChildProcess::write(const QByteArray& bytes) {
    if (!running_) return false;
    return process_.write(bytes) == bytes.size();
}

void ChildProcess::closeWrite() {
    process_.closeWriteChannel();
}

void ChildProcess::signalGroup(int signal, Walk walk) const {
    // Once it has ended its pid may be another process's; what it left was killed with its end.
    if (pid_ <= 0 || ending_) return;
    // The group may not exist yet in the instant after the start; the child itself does.
    if (::kill(-pid_t(pid_), signal) != 0 && errno == ESRCH && running_) ::kill(pid_t(pid_), signal);
    // And what left the group.
    signalTagged(tag_, signal, pid_, walk);
}

void ChildProcess::stop() {
    if (!running_ || ending_) return;
    signalGroup(SIGTERM);
    if (killTimer_.isActive()) return;
    killTimer_ = Timer::singleShot(kKillDelay, [this] {
        if (running_) signalGroup(SIGKILL);
    });
}

void ChildProcess::hand(QProcess::ProcessChannel channel, const QByteArray& bytes) {
    const OutputReader::Count& count = counts_[channel == QProcess::StandardError ? 1 : 0];
    if (count)
        count(bytes);
    else if (channel == QProcess::StandardError)
        emit standardError(bytes);
    else
        emit standardOutput(bytes);
}

void ChildProcess::countRest(QProcess::ProcessChannel channel, OutputReader::Count count) {
    const int index = channel == QProcess::StandardError ? 1 : 0;
    if (reader_)
        reader_->countRest(OutputReader::Stream(index), std::move(count));
    else
        counts_[index] = std::move(count);
}

void ChildProcess::drain() {
    const QByteArray out = process_.readAllStandardOutput();
    if (!out.isEmpty()) hand(QProcess::StandardOutput, out);
    const QByteArray err = process_.readAllStandardError();
    if (!err.isEmpty()) hand(QProcess::StandardError, err);
}

void ChildProcess::deliver() {
    if (!reader_) return;
    const OutputReader::Batch batch = reader_->take();
    if (!batch.out.isEmpty()) emit standardOutput(batch.out);
    if (!batch.err.isEmpty()) emit standardError(batch.err);
    if (batch.done && ending_ && running_) complete();
}

void ChildProcess::onFinished(int code, QProcess::ExitStatus status) {
    if (!running_) return;
    const bool atExit = ProcessRegistry::instance().stoppingAll_;
    if (!ending_) {
        ending_ = ChildExit{status == QProcess::CrashExit ? -1 : code, status == QProcess::CrashExit};
        // What is left in the pipes comes before the end.
        if (!reader_) drain();
        killTimer_.cancel();
        // Whatever the child left running, in its group or out of it, goes with it.
        if (pid_ > 0) ::kill(-pid_t(pid_), SIGKILL);
        signalTagged(tag_, SIGKILL, pid_, atExit ? Walk::Now : Walk::InBackground);
        if (!reader_) {
            complete();
            return;
        }
    }
    if (!reader_) return;
    if (atExit) {
        reader_->finishNow();
        deliver();
    } else {
        // The end comes with the reader's last batch.
        reader_->finish();
    }
}

void ChildProcess::complete() {
    running_ = false;
    exit_ = ending_;
    removeTemporaryFolder();
    ProcessRegistry::instance().forget(this);
    emit ended(*exit_);
}

void ChildProcess::removeTemporaryFolder() {
    if (!launch_.ownTemporaryFolder || launch_.temporaryFolder.isEmpty()) return;
    QDir(launch_.temporaryFolder).removeRecursively();
}

QCoro::Task<ChildExit> ChildProcess::waitForExit() {
    if (exit_) co_return ChildExit(*exit_);
    auto ending = signalOnce(this, &ChildProcess::ended);
    const auto exit = co_await ending;
    if (!exit) throw std::runtime_error("the process object went away");
    co_return *exit;
}

ProcessRegistry::ProcessRegistry() {
    qRegisterMetaType<norv::python::ChildExit>();
    // What an earlier run of a program left behind when it was killed outright.
    startInBackground([] { killOrphans(); });
    qAddPostRoutine(&stopEverythingAtExit);
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { stopAll(); });
    std::atexit(&stopEverythingAtExit);
}

ProcessRegistry& ProcessRegistry::instance() {
    // Never destroyed: children may be stopped from the exit routines after static destruction began.
    static auto* registry = new ProcessRegistry;
    return *registry;
}

std::shared_ptr<ChildProcess> ProcessRegistry::start(ChildLaunch launch) {
    std::shared_ptr<ChildProcess> child(new ChildProcess(std::move(launch)));
    QString error;
    if (!child->launch(&error)) throw std::runtime_error(error.toStdString());
    live_.push_back(child);
    return child;
}

std::vector<std::shared_ptr<ChildProcess>> ProcessRegistry::children() const {
    return live_;
}

bool ProcessRegistry::usesEnvironment(const QString& folder) const {
    const QString wanted = QDir::cleanPath(folder);
    return std::any_of(live_.begin(), live_.end(), [&](const auto& child) {
        return !child->launchDetails().environmentFolder.isEmpty() &&
               QDir::cleanPath(child->launchDetails().environmentFolder) == wanted;
    });
}

QCoro::Task<> ProcessRegistry::waitUntilUnused(QString folder) {
    while (usesEnvironment(folder)) {
        auto ended = signalOnce(this, &ProcessRegistry::childEnded);
        co_await ended;
    }
}

void ProcessRegistry::forget(ChildProcess* child) {
    const auto it =
        std::find_if(live_.begin(), live_.end(), [child](const auto& c) { return c.get() == child; });
    if (it == live_.end()) return;
    // Kept alive until its own end signal has been handled.
    std::shared_ptr<ChildProcess> keep = *it;
    live_.erase(it);
    QMetaObject::invokeMethod(
        this, [keep] {}, Qt::QueuedConnection);
    emit childEnded();
}

void ProcessRegistry::setProcessFolderForTests(const QString& folder) {
    const QMutexLocker locker(&processFolderLock);
    processFolderPath = folder;
}

void ProcessRegistry::stopAll() {
    const auto children = live_;
    if (children.empty()) return;
    // Blocking throughout: the background threads may be gone already.
    stoppingAll_ = true;
    for (const auto& child : children) child->signalGroup(SIGTERM, ChildProcess::Walk::Now);
    const QDeadlineTimer deadline(ChildProcess::kKillDelay);
    for (const auto& child : children)
        if (child->running_)
            child->process_.waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 1)));
    for (const auto& child : children) {
        if (child->running_) {
            child->signalGroup(SIGKILL, ChildProcess::Walk::Now);
            child->process_.waitForFinished(1000);
        }
        // waitForFinished may have delivered the end already; a child it did not is done here.
        // A child whose end was delivered but whose output is still being read is ended here too.
        if (child->running_) child->onFinished(-1, QProcess::CrashExit);
        child->removeTemporaryFolder();
    }
    stoppingAll_ = false;
}

QCoro::Task<CompletedRun> runToCompletion(ChildLaunch launch) {
    const std::shared_ptr<ChildProcess> child = ProcessRegistry::instance().start(std::move(launch));
    CompletedRun run;
    QObject::connect(child.get(), &ChildProcess::standardOutput, child.get(),
                     [&run](const QByteArray& bytes) { run.standardOutput += bytes; });
    QObject::connect(child.get(), &ChildProcess::standardError, child.get(),
                     [&run](const QByteArray& bytes) { run.standardError += bytes; });
    child->closeWrite();
    auto exiting = child->waitForExit();
    const ChildExit exit = co_await exiting;
    QObject::disconnect(child.get(), nullptr, child.get(), nullptr);
    run.exitCode = exit.exitCode;
    run.crashed = exit.crashed;
    co_return run;
}

}  // namespace norv::python
