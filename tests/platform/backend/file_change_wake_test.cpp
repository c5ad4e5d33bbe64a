/*
 * Checks that writes to real files in a temporary folder lead to callbacks, that quiet files do
 * not, and that polling takes over when nothing can be watched. The callback raises a counter,
 * which the tests compare after running the event loop with processEventsFor() or waitUntil().
 * Before a new write, a test first lets the checks die down, so that a late follow-up is not taken
 * for an answer to that write.
 */
#include "platform/backend/embedded/file_change_wake.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/wait.h"

namespace norv::test {
namespace {

using backend::embedded::FileChangeWake;

// Append mode creates a missing file, which is how the tests make theirs. A failed ASSERT leaves
// only this helper; the calling test runs on with the failure recorded.
void append(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(FileChangeWakeTest, ChecksOnAWriteToAWatchedFileAndNeverWhileTheFilesLieStill) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("data");
    const QString log = folder.filePath("data-log");
    append(file, "x");
    append(log, "x");
    int checks = 0;
    FileChangeWake wake(
        {file, log}, [&checks] { ++checks; },
        FileChangeWake::Timing{
            .firstDelayMs = 5, .followIntervalMs = 50, .followForMs = 300, .fallbackIntervalMs = 50});
    wake.start();
    ASSERT_TRUE(wake.watching());
    // Many fallback intervals: nothing is written, nothing is checked.
    ASSERT_TRUE(processEventsFor(400));
    EXPECT_EQ(checks, 0);

    // A write is checked for soon, and again for a while after it, in case its commit came later.
    QElapsedTimer since;
    since.start();
    append(log, "commit");
    ASSERT_TRUE(waitUntil([&checks] { return checks > 0; }));
    EXPECT_LT(since.elapsed(), 250);
    ASSERT_TRUE(waitUntil([&checks] { return checks >= 3; }));
    // ...and then no more.
    ASSERT_TRUE(processEventsFor(400));
    const int settled = checks;
    // Follow-ups every 50 ms for 300 ms make about 6, plus the first check; 9 leaves some slack.
    EXPECT_LE(settled, 9);
    ASSERT_TRUE(processEventsFor(400));
    EXPECT_EQ(checks, settled);
    EXPECT_EQ(wake.checks(), checks);

    // The other file wakes it too; a stopped wake hears nothing.
    append(file, "checkpoint");
    ASSERT_TRUE(waitUntil([&checks, settled] { return checks > settled; }));
    // Waits for a window of 100 ms without a check, twice the follow interval, so no follow-up is
    // still due when stop() is called.
    ASSERT_TRUE(waitUntil([&] {
        const int before = checks;
        processEventsFor(100);
        return checks == before;
    }));
    wake.stop();
    const int stopped = checks;
    append(log, "unheard");
    ASSERT_TRUE(processEventsFor(200));
    EXPECT_EQ(checks, stopped);
}

TEST(FileChangeWakeTest, AFileMadeAgainIsWatchedAgain) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString log = folder.filePath("data-log");
    append(log, "x");
    int checks = 0;
    // The fallback interval is far longer than the 2000 ms wait at the end, so polling hardly
    // explains a check there.
    FileChangeWake wake(
        {log}, [&checks] { ++checks; },
        FileChangeWake::Timing{
            .firstDelayMs = 5, .followIntervalMs = 20, .followForMs = 60, .fallbackIntervalMs = 5000});
    wake.start();
    ASSERT_TRUE(QFile::remove(log));
    append(log, "again");
    ASSERT_TRUE(waitUntil([&wake] { return wake.watching(); }));
    // The follow-ups last 60 ms, so 150 ms of silence means that those caused by the removal are
    // over.
    ASSERT_TRUE(waitUntil([&] {
        const int before = checks;
        processEventsFor(150);
        return checks == before;
    }));
    const int before = checks;
    append(log, "written");
    EXPECT_TRUE(waitUntil([&] { return checks > before; }, 2000));
}

TEST(FileChangeWakeTest, PollsWhenNoFileCanBeWatched) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    int checks = 0;
    // The folder "missing" does not exist, so checks can come only from the 30 ms fallback.
    FileChangeWake wake(
        {folder.filePath("missing/data")}, [&checks] { ++checks; },
        FileChangeWake::Timing{
            .firstDelayMs = 5, .followIntervalMs = 20, .followForMs = 60, .fallbackIntervalMs = 30});
    wake.start();
    EXPECT_FALSE(wake.watching());
    ASSERT_TRUE(waitUntil([&checks] { return checks >= 3; }));
    wake.stop();
    const int stopped = checks;
    ASSERT_TRUE(processEventsFor(150));
    EXPECT_EQ(checks, stopped);
}

}  // namespace
}  // namespace norv::test
