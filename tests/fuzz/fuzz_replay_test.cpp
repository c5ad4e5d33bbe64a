// The replay driver that runs every fuzz target on its inputs in CI: it passes on harmless inputs, and a
// crashing input (failed check, escaped exception, memory fault) or a bad argument fails the run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "tests/support/case_name.h"

namespace {

// How the child process must end: Passes means a normal end with status 0, Crashes an end by a
// signal, Refuses a normal end with status 2. The switch in the test turns these into checks.
enum class Outcome { Passes, Crashes, Refuses };

// One run of the replay program. The files are written below a fresh temporary folder, so a row
// names paths relative to it and can't depend on what another row left behind.
struct ReplayCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // path below the folder, content
    QStringList arguments;                                   // "@" stands for the folder
    Outcome outcome;
    const char* output;  // a line the run writes, "@" for the folder
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter. Without it, a
// failing case would be printed as the raw bytes of the struct.
void PrintTo(const ReplayCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplayDriver : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(ReplayDriver, RunsTheTargetOnEveryInputAndFailsOnACrash) {
    const ReplayCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Made by hand because the loop below creates just the folders that hold a file. The case that
    // replays "@/empty" needs a folder that exists and has nothing in it; a missing one is refused
    // with a different message.
    QDir(folder.path()).mkpath(QStringLiteral("empty"));
    for (const auto& [path, content] : c.files) {
        const QString file = folder.filePath(QString::fromUtf8(path));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        // Declared inside the loop so that its destructor closes the file and flushes the content
        // before the replay starts. The content is written as a C string, so it ends at the first
        // NUL, and "" gives an input of zero bytes.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    QStringList arguments;
    // QString::replace edits in place and the row is const, so a copy is changed. With the folder
    // /tmp/t, "@/a" becomes "/tmp/t/a", while "planted" passes through as it is.
    for (const QString& argument : c.arguments)
        arguments << QString(argument).replace(QLatin1Char('@'), folder.path());

    QProcess replay;
    // The replay program is looked for beside this test program, so both must be built into the
    // same directory.
    replay.start(QCoreApplication::applicationDirPath() + QStringLiteral("/fuzz_replay_planted"), arguments);
    // Also false when the program could not be started. The test then stops here, before it reads
    // an exit status that would mean nothing.
    ASSERT_TRUE(replay.waitForFinished(30000));
    const QString output = QString::fromUtf8(replay.readAllStandardOutput() + replay.readAllStandardError());
    SCOPED_TRACE(output.toStdString());
    // An exit code has a meaning only after a normal end, so the crash case checks the status
    // alone and the other two check the status first.
    switch (c.outcome) {
        case Outcome::Passes:
            EXPECT_EQ(replay.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(replay.exitCode(), 0);
            break;
        case Outcome::Crashes:
            EXPECT_EQ(replay.exitStatus(), QProcess::CrashExit);
            break;
        case Outcome::Refuses:
            EXPECT_EQ(replay.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(replay.exitCode(), 2);
            break;
    }
    EXPECT_TRUE(output.contains(QString::fromUtf8(c.output).replace(QLatin1Char('@'), folder.path())));
}

// The first row expects 3 inputs: a/one, the empty a/deeper/two found in a nested folder, and
// b/three, whose "abortive" merely begins like the failing "abort". The row with "abort at exit"
// registers an abort that a normal exit would run, so its passing shows that the driver ends the
// process without exit handlers. In the missing-folder row the good corpus does not rescue the
// run.
INSTANTIATE_TEST_SUITE_P(
    Runs, ReplayDriver,
    ::testing::Values(
        ReplayCase{"EveryFileOfEveryFolderIsReplayed",
                   {{"a/one", "x"}, {"a/deeper/two", ""}, {"b/three", "abortive"}},
                   {"planted", "@/a", "@/b"},
                   Outcome::Passes,
                   "planted passed 3 inputs"},
        ReplayCase{
            "AFileNamedIsReplayed", {{"one", "x"}}, {"planted", "@/one"}, Outcome::Passes, "passed 1 inputs"},
        ReplayCase{"AFailedCheckCrashesAndNamesTheInput",
                   {{"corpus/fine", "x"}, {"regressions/planted", "abort"}},
                   {"planted", "@/corpus", "@/regressions"},
                   Outcome::Crashes,
                   "planted crashed on input @/regressions/planted"},
        ReplayCase{"AnEscapedExceptionCrashes",
                   {{"corpus/throwing", "throw"}},
                   {"planted", "@/corpus"},
                   Outcome::Crashes,
                   "crashed on input @/corpus/throwing"},
        ReplayCase{"AMemoryFaultCrashes",
                   {{"corpus/faulting", "segv"}},
                   {"planted", "@/corpus"},
                   Outcome::Crashes,
                   "crashed on input @/corpus/faulting"},
        ReplayCase{"TheTeardownAtExitIsNotRun",
                   {{"corpus/late", "abort at exit"}},
                   {"planted", "@/corpus"},
                   Outcome::Passes,
                   "planted passed 1 inputs"},
        ReplayCase{
            "AnEmptyCorpusIsRefused", {}, {"planted", "@/empty"}, Outcome::Refuses, "no inputs for planted"},
        ReplayCase{"AMissingFolderIsRefused",
                   {{"corpus/fine", "x"}},
                   {"planted", "@/corpus", "@/missing"},
                   Outcome::Refuses,
                   "no such file or folder: @/missing"},
        ReplayCase{"AnUnknownTargetIsRefused",
                   {{"one", "x"}},
                   {"unknown", "@/one"},
                   Outcome::Refuses,
                   "targets: planted"}),
    norv::test::CaseName());

}  // namespace
