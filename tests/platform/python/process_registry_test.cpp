#include "platform/python/process_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

#include "platform/async/fake_clock.h"
#include "tests/platform/python/python_test_support.h"
#include "tests/support/await_task.h"
#include "tests/support/wait.h"

namespace norv::python {
namespace {

using fixture::alive;
using fixture::systemPython;
using norv::test::wait;
using norv::test::waitUntil;

ChildLaunch pythonRunning(const QString& code) {
    ChildLaunch launch;
    launch.program = systemPython();
    launch.arguments = {"-u", "-c", code};
    return launch;
}

// Starts a child running `code`, which prints a process id first; gives that id in `printed`.
std::shared_ptr<ChildProcess> startPrinting(const QString& code, qint64* printed) {
    auto child = ProcessRegistry::instance().start(pythonRunning(code));
    QByteArray out;
    QObject::connect(child.get(), &ChildProcess::standardOutput, child.get(),
                     [&out](const QByteArray& bytes) { out += bytes; });
    EXPECT_TRUE(waitUntil([&] { return out.contains('\n'); }));
    QObject::disconnect(child.get(), &ChildProcess::standardOutput, nullptr, nullptr);
    *printed = out.trimmed().toLongLong();
    return child;
}

// Starts a child that starts a grandchild and prints the grandchild's process id.
std::shared_ptr<ChildProcess> withGrandchild(qint64* grandchild, const QString& ownCode = "time.sleep(600)") {
    return startPrinting(
        "import subprocess, time\np = subprocess.Popen(['sleep', '600'])\nprint(p.pid)\n" + ownCode,
        grandchild);
}

// Starts a child that starts a process in a session of its own (out of the child's process group) and
// prints that process's id.
std::shared_ptr<ChildProcess> withEscapedChild(qint64* escaped) {
    return startPrinting(
        "import subprocess, time\n"
        "p = subprocess.Popen(['sleep', '600'], start_new_session=True)\n"
        "print(p.pid)\ntime.sleep(600)",
        escaped);
}

TEST(ProcessRegistry, RunsAChildToItsEndWithItsOutput) {
    // Read here or on a thread of its own, small or larger than a batch: all of it comes before the end.
    struct Case {
        bool inBackground;
        int size;
    };
    for (const Case& c : {Case{false, 1}, Case{true, 1}, Case{false, 3 << 20}, Case{true, 3 << 20}}) {
        SCOPED_TRACE(testing::Message() << "in background " << c.inBackground << ", size " << c.size);
        ChildLaunch launch =
            pythonRunning(QStringLiteral("import sys\nsys.stdout.write('o' * %1 + 'out\\n')\n"
                                         "sys.stderr.write('e' * %1 + 'err\\n')\nsys.exit(3)")
                              .arg(c.size));
        launch.readOutputInBackground = c.inBackground;
        const CompletedRun run = wait(runToCompletion(launch));
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.standardOutput, QByteArray(c.size, 'o') + "out\n");
        EXPECT_EQ(run.standardError, QByteArray(c.size, 'e') + "err\n");
    }
}

// What reached this thread of a child's flood read in the background, and what was counted instead.
struct Received {
    int batches = 0;
    qsizetype largest = 0;
    qint64 delivered = 0;
    std::atomic<qint64> counted{0};
    std::atomic<bool> countedHere{false};
};

// Starts a child that writes `megabytes` MB to its standard output as fast as it can; once `countAfter`
// batches have come, the rest is counted.
std::shared_ptr<ChildProcess> startFlooding(int megabytes, int countAfter, Received& received) {
    ChildLaunch launch = pythonRunning(
        QStringLiteral("import os\nchunk = b'y\\n' * (1 << 19)\nfor _ in range(%1):\n    os.write(1, chunk)")
            .arg(megabytes));
    launch.readOutputInBackground = true;
    auto child = ProcessRegistry::instance().start(launch);
    QThread* const here = QThread::currentThread();
    ChildProcess* const raw = child.get();
    QObject::connect(raw, &ChildProcess::standardOutput, raw,
                     [&received, here, raw, countAfter](const QByteArray& bytes) {
                         ++received.batches;
                         received.largest = std::max(received.largest, bytes.size());
                         received.delivered += bytes.size();
                         if (received.batches != countAfter) return;
                         raw->countRest(QProcess::StandardOutput, [&received, here](QByteArrayView rest) {
                             if (QThread::currentThread() == here) received.countedHere = true;
                             received.counted += rest.size();
                         });
                     });
    return child;
}

TEST(ProcessRegistry, AFloodReadInTheBackgroundReachesThisThreadInBoundedBatchesAtABoundedRate) {
    Received received;
    QElapsedTimer elapsed;
    elapsed.start();
    auto child = startFlooding(8, -1, received);
    EXPECT_EQ(wait(child->waitForExit()).exitCode, 0);
    EXPECT_EQ(received.delivered, qint64(8) << 20);
    EXPECT_LE(received.largest, OutputReader::kBatch);
    // At most one batch an interval, and the last one, which comes at once.
    EXPECT_LE(received.batches, elapsed.elapsed() / OutputReader::kInterval.count() + 2);
}

TEST(ProcessRegistry, AFloodsRestIsCountedOnTheReadingThread) {
    Received received;
    auto child = startFlooding(64, 1, received);
    EXPECT_EQ(wait(child->waitForExit()).exitCode, 0);
    EXPECT_EQ(received.delivered + received.counted, qint64(64) << 20);
    EXPECT_FALSE(received.countedHere);
    EXPECT_EQ(received.batches, 1);
}

TEST(ProcessRegistry, StopAllHandsOnWhatAChildReadInTheBackgroundWrote) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString written = dir.filePath(QStringLiteral("written"));
    ChildLaunch launch = pythonRunning(
        QStringLiteral("print('ready', flush=True)\nopen(%1, 'w').close()\nimport time\ntime.sleep(600)")
            .arg(QStringLiteral("'") + written + QStringLiteral("'")));
    launch.readOutputInBackground = true;
    auto child = ProcessRegistry::instance().start(launch);
    QByteArray out;
    bool ended = false;
    QObject::connect(child.get(), &ChildProcess::standardOutput, child.get(),
                     [&out](const QByteArray& bytes) { out += bytes; });
    QObject::connect(child.get(), &ChildProcess::ended, child.get(), [&] { ended = true; });
    // Written, but not yet handed on (this thread handles no event meanwhile) when everything is stopped at
    // exit: the child says when its line is out.
    QDeadlineTimer deadline(20000);
    while (!QFileInfo::exists(written) && !deadline.hasExpired()) QThread::msleep(5);
    ASSERT_TRUE(QFileInfo::exists(written));
    ProcessRegistry::instance().stopAll();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(out, "ready\n");
}

TEST(ProcessRegistry, AProgramThatCannotStartFailsAndLeavesNoFolder) {
    // A temporary folder of this test's own: other test programs start children in the shared one.
    QTemporaryDir own;
    ASSERT_TRUE(own.isValid());
    const QByteArray shared = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(own.path()));
    ChildLaunch launch;
    launch.program = "/nonexistent/python3";
    EXPECT_THROW(ProcessRegistry::instance().start(launch), std::runtime_error);
    EXPECT_EQ(QDir(own.path()).entryList({"norvendale_child_*"}), QStringList());
    if (shared.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", shared);
}

TEST(ProcessRegistry, TheChildsTemporaryFolderGoesWithIt) {
    auto child = ProcessRegistry::instance().start(
        pythonRunning("import tempfile\nprint(tempfile.gettempdir())\nopen(tempfile.mktemp(), 'w').close()"));
    QByteArray out;
    QObject::connect(child.get(), &ChildProcess::standardOutput, child.get(),
                     [&out](const QByteArray& bytes) { out += bytes; });
    const ChildExit exit = wait(child->waitForExit());
    EXPECT_EQ(exit.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(out.trimmed()), child->launchDetails().temporaryFolder);
    EXPECT_FALSE(QFileInfo::exists(child->launchDetails().temporaryFolder));
}

TEST(ProcessRegistry, StopEndsTheWholeGroup) {
    qint64 grandchild = 0;
    auto child = withGrandchild(&grandchild);
    ASSERT_TRUE(alive(grandchild));
    child->stop();
    wait(child->waitForExit());
    EXPECT_TRUE(waitUntil([&] { return !alive(grandchild); }));
}

TEST(ProcessRegistry, WhatAChildLeftRunningEndsWithIt) {
    qint64 grandchild = 0;
    auto child = withGrandchild(&grandchild, "");
    wait(child->waitForExit());
    EXPECT_TRUE(waitUntil([&] { return !alive(grandchild); }));
}

TEST(ProcessRegistry, StopEndsWhatTheChildStartedOutOfItsGroup) {
    qint64 escaped = 0;
    auto child = withEscapedChild(&escaped);
    ASSERT_GT(escaped, 0);
    EXPECT_NE(::getpgid(pid_t(escaped)), ::getpgid(pid_t(child->pid())));
    child->stop();
    EXPECT_TRUE(waitUntil([&] { return !alive(escaped); }));
    EXPECT_TRUE(waitUntil([&] { return !child->isRunning(); }));
}

TEST(ProcessRegistry, StopKillsAChildThatIgnoresTheTerminationSignal) {
    FakeClock clock;
    ScopedClock scoped(clock);
    auto child = ProcessRegistry::instance().start(pythonRunning(
        "import signal, time\nsignal.signal(signal.SIGTERM, lambda *_: print('term', flush=True))\n"
        "print('ready', flush=True)\ntime.sleep(600)\ntime.sleep(600)"));
    QByteArray out;
    QObject::connect(child.get(), &ChildProcess::standardOutput, child.get(),
                     [&out](const QByteArray& bytes) { out += bytes; });
    ASSERT_TRUE(waitUntil([&] { return out.contains("ready"); }));
    child->stop();
    ASSERT_TRUE(waitUntil([&] { return out.contains("term"); }));
    EXPECT_TRUE(child->isRunning());
    clock.advance(ChildProcess::kKillDelay);
    const ChildExit exit = wait(child->waitForExit());
    EXPECT_TRUE(exit.crashed);
}

// Stands in for the process folder while it lives: one process whose environment is a pipe, so a search
// over the processes waits at it until the test lets it go. The first search is let go only at release()
// (or after 5 s, which then tells that the caller was held up); every later one at once.
class HeldProcessFolder {
public:
    HeldProcessFolder() {
        // A process id above any the system gives, so no real process is ever signalled through it.
        EXPECT_TRUE(QDir(folder_.path()).mkpath("999999999"));
        fifo_ = QFile::encodeName(folder_.filePath("999999999/environ"));
        EXPECT_EQ(::mkfifo(fifo_.constData(), 0600), 0);
        ProcessRegistry::setProcessFolderForTests(folder_.path());
        writer_ = std::thread([this] { serve(); });
    }
    ~HeldProcessFolder() {
        ProcessRegistry::setProcessFolderForTests("/proc");
        finished_ = true;
        released_.release();
        writer_.join();
    }
    void release() { released_.release(); }
    bool heldUpTheCaller() const { return heldUp_; }
    int searches() const { return served_; }

private:
    void serve() {
        // A search that has read its answer may close the pipe between this end's open and its write: the
        // write then fails, and the signal it raises stays with this thread and is taken back.
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
        const QByteArray environment = QByteArray("NORVENDALE_CHILD=another.program.1") + '\0';
        // After the end, a little longer for a search that began just before it.
        QDeadlineTimer after(QDeadlineTimer::Forever);
        while (!after.hasExpired()) {
            if (finished_ && after.isForever()) after.setRemainingTime(300);
            // Opens only while a search has the pipe open for reading.
            const int fd = ::open(fifo_.constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                QThread::msleep(1);
                continue;
            }
            if (served_ == 0 && !released_.tryAcquire(1, 5000)) heldUp_ = true;
            // A search that went away meanwhile has nothing to read.
            if (::write(fd, environment.constData(), size_t(environment.size())) < 0 && errno == EPIPE) {
                const timespec now{};
                ::sigtimedwait(&brokenPipe, nullptr, &now);
            }
            ::close(fd);
            ++served_;
        }
    }

    QTemporaryDir folder_;
    QByteArray fifo_;
    QSemaphore released_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> heldUp_{false};
    std::atomic<int> served_{0};
    std::thread writer_;
};

TEST(ProcessRegistry, AStopAndAnEndLeaveTheSearchForEscapedProcessesToAnotherThread) {
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stop" : "end");
        ASSERT_TRUE(waitUntil([] { return ProcessRegistry::instance().children().empty(); }));
        auto child = ProcessRegistry::instance().start(pythonRunning("import sys\nsys.stdin.readline()"));
        HeldProcessFolder folder;
        QObject::connect(child.get(), &ChildProcess::ended, child.get(), [&folder] { folder.release(); });
        if (stopped) {
            child->stop();
            folder.release();
        } else {
            child->write("\n");
        }
        wait(child->waitForExit());
        EXPECT_TRUE(waitUntil([&] { return folder.searches() > 0; }));
        EXPECT_FALSE(folder.heldUpTheCaller());
    }
}

TEST(ProcessRegistry, ACleanUpWaitsUntilNoChildUsesTheEnvironment) {
    ChildLaunch launch = pythonRunning("import time\ntime.sleep(600)");
    launch.environmentFolder = "/tmp/some_env";
    auto child = ProcessRegistry::instance().start(launch);
    EXPECT_TRUE(ProcessRegistry::instance().usesEnvironment("/tmp/some_env/"));
    EXPECT_FALSE(ProcessRegistry::instance().usesEnvironment("/tmp/other_env"));
    auto waiting = ProcessRegistry::instance().waitUntilUnused("/tmp/some_env");
    EXPECT_TRUE(norv::test::flushEvents());
    EXPECT_FALSE(waiting.isReady());
    child->stop();
    wait(waiting);
    EXPECT_FALSE(ProcessRegistry::instance().usesEnvironment("/tmp/some_env"));
}

TEST(ProcessRegistry, StopAllEndsEveryChildAndRemovesTheirFolders) {
    qint64 grandchild = 0;
    auto first = withGrandchild(&grandchild);
    auto second = ProcessRegistry::instance().start(pythonRunning("import time\ntime.sleep(600)"));
    const QString firstFolder = first->launchDetails().temporaryFolder;
    const QString secondFolder = second->launchDetails().temporaryFolder;
    ASSERT_TRUE(QFileInfo::exists(firstFolder));
    ProcessRegistry::instance().stopAll();
    EXPECT_FALSE(first->isRunning());
    EXPECT_FALSE(second->isRunning());
    EXPECT_TRUE(ProcessRegistry::instance().children().empty());
    EXPECT_FALSE(QFileInfo::exists(firstFolder));
    EXPECT_FALSE(QFileInfo::exists(secondFolder));
    EXPECT_TRUE(waitUntil([&] { return !alive(grandchild); }));
}

}  // namespace
}  // namespace norv::python

namespace norv::python {
namespace {

// Run by the test below in a program of its own: starts children that would run for ten minutes, prints
// their process ids and folders, and ends without stopping them.
TEST(ProcessRegistryExit, DISABLED_LeavesChildrenRunning) {
    qint64 grandchild = 0;
    auto child = withGrandchild(&grandchild);
    auto plain = ProcessRegistry::instance().start(pythonRunning("import time\ntime.sleep(600)"));
    qint64 escaped = 0;
    auto leaving = withEscapedChild(&escaped);
    std::printf("CHILDREN %lld %lld %lld %lld %s %s\n", child->pid(), grandchild, plain->pid(), escaped,
                qPrintable(child->launchDetails().temporaryFolder),
                qPrintable(plain->launchDetails().temporaryFolder));
    std::fflush(stdout);
}

// Run by the test below in a program of its own, which kills it: starts a child whose own child left its
// process group, prints both ids, and waits.
TEST(ProcessRegistryExit, DISABLED_IsKilledWithChildrenRunning) {
    qint64 escaped = 0;
    auto child = withEscapedChild(&escaped);
    std::printf("CHILDREN %lld %lld\n", child->pid(), escaped);
    std::fflush(stdout);
    waitUntil([] { return false; }, 600000);
}

TEST(ProcessRegistryExit, NoChildOutlivesTheProgram) {
    QProcess program;
    program.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_also_run_disabled_tests",
                   "--gtest_filter=ProcessRegistryExit.DISABLED_LeavesChildrenRunning"});
    ASSERT_TRUE(program.waitForFinished(120000));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const qsizetype at = out.indexOf("CHILDREN ");
    ASSERT_GE(at, 0) << out.toStdString();
    const QStringList words = out.mid(at).section('\n', 0, 0).split(' ');
    ASSERT_EQ(words.size(), 7);
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(waitUntil([&] { return !alive(words[i].toLongLong()); })) << i;
    EXPECT_FALSE(QFileInfo::exists(words[5]));
    EXPECT_FALSE(QFileInfo::exists(words[6]));
}

TEST(ProcessRegistryExit, WhatAKilledProgramLeftIsKilledWhenTheNextOneStarts) {
    QProcess program;
    program.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_also_run_disabled_tests",
                   "--gtest_filter=ProcessRegistryExit.DISABLED_IsKilledWithChildrenRunning"});
    QByteArray out;
    ASSERT_TRUE(waitUntil(
        [&] {
            out += program.readAllStandardOutput();
            return out.contains("CHILDREN ") && out.mid(out.indexOf("CHILDREN ")).contains('\n');
        },
        120000));
    const QList<QByteArray> words = out.mid(out.indexOf("CHILDREN ")).split('\n').first().split(' ');
    ASSERT_EQ(words.size(), 3);
    const qint64 child = words[1].toLongLong();
    const qint64 escaped = words[2].toLongLong();
    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(20000));
    // The child dies with the program; what left its group outlives both until a program starts again.
    EXPECT_TRUE(waitUntil([&] { return !alive(child); }));
    EXPECT_TRUE(alive(escaped));
    ProcessRegistry::killOrphans();
    EXPECT_TRUE(waitUntil([&] { return !alive(escaped); }));
}

}  // namespace
}  // namespace norv::python
