#include "platform/backend/embedded/row_objects.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <thread>

#include "tests/support/qt_printers.h"

namespace norv::test {
namespace {

using backend::embedded::RowObjects;

QByteArray rowText(int i) {
    return QStringLiteral(R"({"n":%1,"text":"줄 %1\n끝"})").arg(i).toUtf8();
}

void addRows(RowObjects& objects, int count) {
    for (int i = 0; i < count; ++i) {
        const QByteArray text = rowText(i);
        objects.add(text.constData(), text.size());
    }
}

void expectRowsInOrder(const QJsonArray& rows, int count) {
    ASSERT_EQ(rows.size(), count);
    for (int i = 0; i < count; ++i) {
        const QJsonObject row = rows.at(i).toObject();
        ASSERT_EQ(row.value("n").toInteger(-1), i) << "row " << i;
        ASSERT_EQ(row.value("text").toString(), QStringLiteral("줄 %1\n끝").arg(i)) << "row " << i;
    }
}

// The pool's one thread held until released; a watchdog releases it after a while, so that a wait on the
// pool shows as a failure instead of a hang.
class HeldPool {
public:
    HeldPool() {
        pool.setMaxThreadCount(1);
        pool.start([this] { held.acquire(); });
        watchdog = std::thread([this] {
            if (!released.tryAcquire(1, 20000)) {
                releasedByWatchdog = true;
                held.release();
            }
        });
    }
    ~HeldPool() {
        release();
        watchdog.join();
        pool.waitForDone();
    }
    void release() {
        if (done.exchange(true)) return;
        released.release();
        held.release();
    }

    QThreadPool pool;
    std::atomic<bool> releasedByWatchdog = false;

private:
    QSemaphore held, released;
    std::atomic<bool> done = false;
    std::thread watchdog;
};

TEST(RowObjectsTest, EscapesReadAsTheParserReadsTheTextAsItCame) {
    const QByteArray texts[] = {
        R"({"a":"line\nnext\ttab\rreturn\bback\ffeed\/slash"})",
        R"({"a":"kept \\n as backslash n, \"quoted\", \\\\ two"})",
        R"({"a":"\u00e9\u000a\u0041 and 줄\n바꿈","b":[{"insert":"첫 줄\n"},{"insert":"\n"}]})",
        R"({"a":"\\","b":"\\\n","c":"end\\"})",
        R"({"n":-0,"x":1.5e3,"t":true,"f":false,"z":null,"o":{"k":"\n"}})",
        // Not JSON the parser reads: empty, as before.
        R"({"a":"unterminated\n)",
        "{\"a\":\"ends in a backslash\\",
    };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QJsonParseError error;
        const QJsonObject expected = QJsonDocument::fromJson(text, &error).object();
        EXPECT_EQ(backend::embedded::parseRowObject(text.constData(), text.size()), expected);
        // The same as a row of a long result, parsed in a batch.
        QThreadPool pool;
        RowObjects objects(pool);
        for (int i = 0; i < 1100; ++i) objects.add(text.constData(), text.size());
        const QJsonArray rows = objects.take();
        ASSERT_EQ(rows.size(), 1100);
        EXPECT_EQ(rows.at(0).toObject(), expected);
        EXPECT_EQ(rows.at(1099).toObject(), expected);
    }
}

TEST(RowObjectsTest, RowsComeBackInOrderAcrossBatches) {
    // None, fewer than a batch, a batch's edge, and many batches with a part one.
    for (const int count : {0, 1, 511, 512, 513, 1024, 512 * 7 + 3}) {
        SCOPED_TRACE(count);
        QThreadPool pool;
        pool.setMaxThreadCount(2);
        RowObjects objects(pool);
        addRows(objects, count);
        expectRowsInOrder(objects.take(), count);
    }
}

TEST(RowObjectsTest, TakeParsesWhatThePoolHasNotReachedInsteadOfWaitingForIt) {
    HeldPool held;
    RowObjects objects(held.pool);
    addRows(objects, 512 * 5 + 10);
    const QJsonArray rows = objects.take();
    EXPECT_FALSE(held.releasedByWatchdog);
    expectRowsInOrder(rows, 512 * 5 + 10);
}

TEST(RowObjectsTest, ObjectsLetGoWithoutTakeLeaveNothingForThePool) {
    // A statement that failed part-way: its batches are still queued when the reader goes.
    auto held = std::make_unique<HeldPool>();
    {
        RowObjects objects(held->pool);
        addRows(objects, 512 * 4);
    }
    EXPECT_FALSE(held->releasedByWatchdog);
    held->release();
    held.reset();  // the queued batches run after the reader went, and find them claimed
}

TEST(RowObjectsTest, BatchesThePoolClaimedAreTakenFromIt) {
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    RowObjects objects(pool);
    addRows(objects, 512 * 3);
    // Every handed batch is the pool's by then: take() finds them claimed and takes what the pool parsed.
    pool.waitForDone();
    expectRowsInOrder(objects.take(), 512 * 3);
}

}  // namespace
}  // namespace norv::test
