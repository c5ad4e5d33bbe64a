/*
 * Writes JSON documents through JsonFileWriter into temporary folders and reads them back from
 * disk. Several writes may share one save, yet each write gets its own callback, with an empty
 * text for success. Both flush() and the destructor finish the pending work and its callbacks
 * before they return.
 */
#include "plugins/preferences/json_file_writer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include "tests/support/json.h"
#include "tests/support/wait.h"

namespace norv {
namespace {

using test::readJson;

TEST(JsonFileWriterTest, QuickWritesCoalesceAndTheLastWins) {
    QTemporaryDir dir;
    // The folder "nested" does not exist yet, so the writer has to create it.
    const QString path = dir.filePath("nested/state.json");
    JsonFileWriter writer(path);
    constexpr int kWrites = 500;
    // Plain vectors without a lock are enough because the callbacks run on the test's own thread,
    // which the last check confirms.
    std::vector<QString> errors;
    std::vector<QThread*> threads;
    for (int i = 1; i <= kWrites; ++i) {
        writer.write(QJsonObject{{"n", i}, {"padding", QString(4096, 'p')}}, [&](const QString& error) {
            errors.push_back(error);
            threads.push_back(QThread::currentThread());
        });
    }
    ASSERT_TRUE(test::waitUntil([&] { return int(errors.size()) == kWrites; }));

    EXPECT_EQ(readJson(path).value("n").toInt(), kWrites);
    // With 500 writes, anything from 1 to 499 saves is accepted, as the exact number depends on
    // timing. The file must hold n = 500 in every case.
    EXPECT_LT(writer.saveCount(), kWrites);
    EXPECT_GE(writer.saveCount(), 1);
    // Writes whose document was skipped in favour of a newer one are reported as successful too.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), QString()), kWrites);
    EXPECT_EQ(std::count(threads.begin(), threads.end(), QThread::currentThread()), kWrites);
}

TEST(JsonFileWriterTest, FlushWaitsForTheDiskAndRunsTheCallbacks) {
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    int done = 0;
    {
        JsonFileWriter writer(path);
        writer.write(QJsonObject{{"a", 1}}, [&](const QString&) { ++done; });
        writer.write(QJsonObject{{"a", 2}}, [&](const QString&) { ++done; });
        writer.flush();
        // Checked without running the event loop: flush() itself has to call both callbacks.
        EXPECT_EQ(done, 2);
        EXPECT_EQ(readJson(path).value("a").toInt(), 2);
        writer.write(QJsonObject{{"a", 3}}, [&](const QString&) { ++done; });
    }  // destroyed with a save pending
    EXPECT_EQ(done, 3);
    EXPECT_EQ(readJson(path).value("a").toInt(), 3);
    QCoreApplication::processEvents();  // no late delivery to the destroyed writer
    EXPECT_EQ(done, 3);
}

TEST(JsonFileWriterTest, AFailedSaveReportsItsErrorAndLeavesTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    JsonFileWriter good(path);
    good.write(QJsonObject{{"kept", true}}, [](const QString&) {});
    good.flush();

    // A save into a folder that is a file cannot succeed.
    JsonFileWriter bad(path + "/inner.json");
    // Filled by the callback during flush(), so it can be read right after that returns.
    QString error;
    bad.write(QJsonObject{{"lost", true}}, [&](const QString& e) { error = e; });
    bad.flush();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(readJson(path).value("kept").toBool());
}

}  // namespace
}  // namespace norv
