/*
 * Runs real Python scripts in processes of their own and checks how each run ends: its output, its
 * error text and the removal of its folder. A run is started, optionally stopped, and then awaited
 * through its outcome. Two ways in are covered: DetachedExecution directly, and the scenario
 * launcher, which returns while the script may still be running and logs its streams. The suite
 * prepares the virtual environment once, as the scripts need its interpreter. Later tests look at
 * stubborn processes, very large output and a failed start.
 */
#include "app/features/automation/services/detached_execution.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "app/features/automation/services/virtual_environment.h"
#include "platform/async/fake_clock.h"
#include "platform/python/logged_lines.h"
#include "tests/app/automation/python_home.h"
#include "tests/support/await_task.h"
#include "tests/support/case_name.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using norv::test::wait;
using norv::test::waitUntil;

// A temporary folder of the test's own, so that run folders made by test programs running beside it do not
// count as this test's.
class OwnTempFolder {
public:
    // The members are set up before the body runs, so the old value is saved and the folder made
    // before the variable changes. The variable belongs to the whole process, so temporary folders
    // made while this object lives go inside.
    OwnTempFolder() : before_(qgetenv("TMPDIR")) { qputenv("TMPDIR", folder_.path().toUtf8()); }
    ~OwnTempFolder() {
        // A null array means the variable was not set, so it is removed again. One that was set
        // but empty is put back as empty.
        if (before_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", before_);
    }
    // Matches only the launcher's prefix, so folders of runs started as "norvendale_cell_" are not
    // counted.
    QStringList runFolders() const { return QDir(folder_.path()).entryList({"norvendale_detached_*"}); }

private:
    QTemporaryDir folder_;
    QByteArray before_;
};

struct RunCase {
    const char* name;
    const char* code;
    bool stop;
    QString output;
    std::optional<QString> error;  // "*" + text: the error ends with the text
};

class DetachedRuns : public ::testing::TestWithParam<RunCase> {
protected:
    // Done once for the suite because building the environment is slow. The wait allows 300000 ms,
    // which is five minutes.
    static void SetUpTestSuite() {
        fixture::PythonHome::instance();
        wait(VirtualEnvironmentManager::instance().getVirtualEnvironment(), 300000);
    }
};

TEST_P(DetachedRuns, EndWithTheCellsTexts) {
    const RunCase& run = GetParam();
    const auto execution = wait(DetachedExecution::start(QString::fromUtf8(run.code)));
    // Remembered now, to check after the end that the folder is gone.
    const QString folder = execution->tempDir();
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith("norvendale_cell_"));
    EXPECT_TRUE(QFileInfo::exists(execution->scriptFile()));
    if (run.stop) {
        // Stopping only after "ready" has arrived makes the result predictable: the interpreter is
        // up and its output has been read, so it must appear in the outcome.
        ASSERT_TRUE(waitUntil([&] { return execution->stdoutBuffer().text().contains("ready"); }));
        execution->stop();
    }
    const DetachedEnd outcome = wait(execution->outcome());
    EXPECT_EQ(outcome.output, run.output);
    // The star is cut off and the rest compared with the end of the text, since a traceback begins
    // with lines that depend on where the script lies.
    if (run.error && run.error->startsWith('*')) {
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(outcome.error->text().endsWith(run.error->mid(1))) << outcome.error->text().toStdString();
    } else {
        EXPECT_EQ(outcome.error, run.error);
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
}

INSTANTIATE_TEST_SUITE_P(
    Cells, DetachedRuns,
    ::testing::Values(RunCase{"exit 0", "print('a')", false, "a", std::nullopt},
                      RunCase{"exit 3 without standard error", "import sys\nsys.exit(3)", false,
                              "(실행 완료 - 출력 없음)", "Process exited with code 3"},
                      RunCase{"an exception", "raise ValueError('boom')", false, "(실행 완료 - 출력 없음)",
                              "*ValueError: boom\n[exit code 1]"},
                      RunCase{"warnings on standard error",
                              "import sys\nprint('w', file=sys.stderr)\nprint('done')", false, "done", "w"},
                      RunCase{"Korean output in pieces",
                              "import time\nprint('안녕')\ntime.sleep(0.05)\nprint('세계')", false,
                              QString::fromUtf8("안녕\n세계"), std::nullopt},
                      RunCase{"stopped by the user", "import time\nprint('ready')\ntime.sleep(600)", true,
                              "ready", "Execution cancelled by user."}),
    norv::test::CaseName());

TEST_F(DetachedRuns, AStopKillsAScriptThatIgnoresTheTerminationSignalAndItsGrandchild) {
    // With a fake clock the delay between the polite signal and the kill passes when the test says
    // so, and not in real seconds.
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    const auto execution = wait(
        DetachedExecution::start("import signal, subprocess, sys, time\n"
                                 "signal.signal(signal.SIGTERM, lambda *_: print('term', file=sys.stderr))\n"
                                 "p = subprocess.Popen(['sleep', '600'], start_new_session=False)\n"
                                 "print('ready', p.pid)\n"
                                 "while True:\n    time.sleep(1)\n"));
    ASSERT_TRUE(waitUntil([&] { return execution->stdoutBuffer().text().contains("ready"); }));
    // The script prints "ready" and the number of its child, so "ready 4711" split at the space
    // gives 4711.
    const qint64 grandchild = execution->stdoutBuffer().text().trimmed().split(' ').value(1).toLongLong();
    execution->stop();
    // Seeing "term" proves that the signal arrived and was handled, so the check that the run goes
    // on is not merely made too early.
    ASSERT_TRUE(waitUntil([&] { return execution->stderrBuffer().text().contains("term"); }));
    EXPECT_FALSE(execution->hasEnded());
    // Moves past the delay, after which the script has to be killed. Its child was started without
    // a session of its own and must go as well.
    clock.advance(std::chrono::seconds(5));
    const DetachedEnd outcome = wait(execution->outcome());
    EXPECT_EQ(outcome.error, "Execution cancelled by user.\nterm");
    EXPECT_TRUE(waitUntil([&] {
        return !QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(grandchild)) ||
               QFile(QStringLiteral("/proc/%1/stat").arg(grandchild)).open(QIODevice::ReadOnly) == false ||
               [&] {
                   QFile stat(QStringLiteral("/proc/%1/stat").arg(grandchild));
                   stat.open(QIODevice::ReadOnly);
                   const QByteArray text = stat.readAll();
                   // The state letter follows the name in brackets. The name may itself hold
                   // brackets, so the last one is searched: in "4711 (sleep) Z" it is at 11 and
                   // the letter at 13. Z marks a process that has ended but has not been collected
                   // by its parent, which counts as gone.
                   return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
               }();
    }));
}

TEST_F(DetachedRuns, TheScenarioLauncherReturnsAtOnceAndItsFolderGoesWhenTheRunEnds) {
    const OwnTempFolder temp;
    const DetachedOutcome started = wait(launchDetachedProcessCell("print('x')"));
    EXPECT_TRUE(started.output.startsWith("Detached process started (PID ")) << started.output.toStdString();
    EXPECT_TRUE(
        started.output.endsWith("). Close the spawned window or stop the process manually when finished."));
    EXPECT_FALSE(started.error);
    // The launcher has already returned, so the folder's removal is waited for and not expected at
    // once.
    EXPECT_TRUE(waitUntil([&] { return temp.runFolders().isEmpty(); }));
}

TEST_F(DetachedRuns, TheScenarioLauncherLogsTheBeginningOfEachStreamAndCountsTheRest) {
    norv::test::ConsoleCapture console;
    // More lines than one batch of what the process writes holds.
    const int lines = 100000;
    wait(launchDetachedProcessCell(
        QStringLiteral("import sys\nfor i in range(%1):\n    print('o%d' % i)\n"
                       "    print('e%d' % i, file=sys.stderr)\nsys.stdout.write('end')")
            .arg(lines)));
    // The launch returned long before the script finished, so the exit line tells when the log can
    // be examined. The longer limit leaves time for 200000 lines.
    ASSERT_TRUE(waitUntil([&] { return console.contains("Detached process exited with 0"); }, 60000));
    struct Stream {
        const char* name;
        QChar tag;
        // Standard output ends with "end", a last line without its line end.
        bool endsWithoutLineEnd;
    };
    for (const Stream& stream : {Stream{"stdout", u'o', true}, Stream{"stderr", u'e', false}}) {
        SCOPED_TRACE(stream.name);
        const QString prefix = QStringLiteral("Detached %1: ").arg(stream.name);
        const QStringList logged = console.startingWith(prefix);
        const int head = norv::python::LoggedLines::kHeadLines;
        // The first lines are logged one by one, and a single further line stands for the
        // remainder.
        ASSERT_EQ(logged.size(), head + 1);
        for (int i = 0; i < head; ++i) EXPECT_EQ(logged[i], prefix + stream.tag + QString::number(i));
        qint64 bytes = 0;
        // A line has its letter, its digits and its line end: "o100" takes 2 + 3 = 5 bytes.
        // Standard output then adds the unfinished "end", one more line of 3 bytes.
        for (int i = head; i < lines; ++i) bytes += 2 + QString::number(i).size();
        const int last = stream.endsWithoutLineEnd ? 1 : 0;
        EXPECT_EQ(logged.last(), prefix + QStringLiteral("... %1 more lines (%2 bytes) were not logged")
                                              .arg(lines - head + last)
                                              .arg(bytes + 3 * last));
    }
}

TEST_F(DetachedRuns, KeepTheBeginningOfEachStreamAndCountTheCharactersOfTheRest) {
    const qsizetype kept = DetachedExecution::kKeptOutput;
    // One more character than is kept, then a character cut between two writes well apart (so between two
    // reads), then characters of one, two, three and four bytes (a pair of halves).
    const auto execution = wait(DetachedExecution::start(
        QStringLiteral(
            "import os, time\nfor fd in (1, 2):\n    os.write(fd, b'y' * %1 + b'a\\xf0\\x9f')\n"
            "time.sleep(2)\nrest = b'\\x98\\x80' + 'a\\u00e9\\uac00\\U0001F600'.encode() * 100000\n"
            "for fd in (1, 2):\n    os.write(fd, rest)")
            .arg(kept)));
    const DetachedEnd outcome = wait(execution->outcome());
    const QString note =
        QStringLiteral("\n[output cut: %1 more characters were written and not kept]").arg(1 + 2 + 500000);
    EXPECT_EQ(execution->stdoutBuffer().size(), kept);
    EXPECT_EQ(execution->stderrBuffer().size(), kept);
    EXPECT_TRUE(outcome.output.text().endsWith(note)) << outcome.output.text().right(100).toStdString();
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->text().endsWith(note)) << outcome.error->text().right(100).toStdString();
}

TEST_F(DetachedRuns, AFloodPastWhatIsKeptIsCountedAwayFromTheWindow) {
    // The launcher's way: the bytes as they come, then a count of the rest.
    const auto execution = wait(DetachedExecution::start(
        "import os\nchunk = b'y\\n' * (1 << 19)\nfor _ in range(64):\n    os.write(1, chunk)",
        QStringLiteral("norvendale_detached_"), false));
    QThread* const here = QThread::currentThread();
    int pieces = 0;
    qint64 signalled = 0;
    // Shared and atomic, because the counting function may run on another thread. It holds its own
    // references and so does not depend on the locals of this test.
    auto counted = std::make_shared<std::atomic<qint64>>(0);
    auto countedHere = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(execution.get(), &DetachedExecution::stdoutBytes, execution.get(),
                     [&, raw = execution.get()](const QByteArray& bytes) {
                         signalled += bytes.size();
                         // The first piece hands the rest over to the counting function. Further
                         // pieces would only be added up here, and the check below expects none.
                         if (++pieces > 1) return;
                         raw->countRest(false, [counted, countedHere, here](QByteArrayView rest) {
                             if (QThread::currentThread() == here) *countedHere = true;
                             *counted += rest.size();
                         });
                     });
    wait(execution->outcome());
    // 64 writes of 1 MiB, so the two counts must add up to 64 MiB. A byte lost or counted twice at
    // the handover would break the sum.
    EXPECT_EQ(signalled + *counted, qint64(64) << 20);
    EXPECT_EQ(pieces, 1);
    EXPECT_FALSE(*countedHere);
}

TEST(DetachedStart, AnInterpreterThatCannotStartLeavesNoFolder) {
    fixture::PythonHome::instance();
    // This test is outside the suite above, so it prepares the environment itself.
    const auto environment = wait(VirtualEnvironmentManager::instance().getVirtualEnvironment(), 300000);
    const QString python = environment->directory() + "/bin/python3";
    const QString aside = python + ".aside";
    ASSERT_TRUE(QFile::rename(python, aside));
    const OwnTempFolder temp;
    const DetachedOutcome started = wait(launchDetachedProcessCell("print('x')"));
    // Put back before the checks, because the environment is shared and a failed assertion would
    // leave the test early with the interpreter still missing.
    QFile::rename(aside, python);
    EXPECT_EQ(started.output, "");
    ASSERT_TRUE(started.error);
    EXPECT_TRUE(started.error->startsWith("Failed to start detached process: "))
        << started.error->toStdString();
    // The launch has already failed when it returns, so the folder must be gone at once, without
    // waiting.
    EXPECT_TRUE(temp.runFolders().isEmpty());
}

}  // namespace
}  // namespace app
