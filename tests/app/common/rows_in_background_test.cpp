#include "app/common/rows_in_background.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <stdexcept>

#include "platform/async/background.h"
#include "platform/state/stream.h"
#include "tests/support/held_pool.h"
#include "tests/support/wait.h"

namespace app {
namespace {

// A row model that counts how often a row was read; reading happens on pool threads.
struct CountedRow {
    static inline std::atomic<int> reads{0};

    QString id;
    qint64 likes = 0;

    static CountedRow fromJson(const QJsonObject& json) {
        ++reads;
        if (!json.value(QStringLiteral("likes")).isDouble())
            throw std::runtime_error("likes: expected a number");
        return CountedRow{json.value(QStringLiteral("id")).toString(),
                          json.value(QStringLiteral("likes")).toInteger()};
    }
};

QJsonObject row(const QString& id, qint64 likes) {
    return QJsonObject{{"id", id}, {"likes", likes}};
}

QJsonArray rowsOf(int count) {
    QJsonArray rows;
    for (int i = 0; i < count; ++i) rows.append(row(QStringLiteral("r%1").arg(i), 0));
    return rows;
}

QStringList ids(const QList<CountedRow>& models) {
    QStringList list;
    for (const CountedRow& model : models)
        list.append(model.id + QLatin1Char(':') + QString::number(model.likes));
    return list;
}

QStringList ids(const QJsonArray& rows) {
    QStringList list;
    for (const QJsonValue& value : rows)
        list.append(value.toObject().value(QStringLiteral("id")).toString() + QLatin1Char(':') +
                    QString::number(value.toObject().value(QStringLiteral("likes")).toInteger()));
    return list;
}

class RowModelsInBackground : public ::testing::Test {
protected:
    void SetUp() override {
        CountedRow::reads = 0;
        subscription = rowModelsInBackground<CountedRow>(source.stream(), QStringLiteral("id"))
                           .listen([this](const QList<CountedRow>& models) { lists.append(models); },
                                   [this](std::exception_ptr) { ++errors; }, [this] { closed = true; });
    }

    // Sends `rows` and waits for the list (or error) it makes.
    void send(const QJsonArray& rows) {
        const qsizetype before = lists.size() + errors;
        source.add(rows);
        ASSERT_TRUE(norv::test::waitUntil([&] { return lists.size() + errors > before; }));
    }

    norv::StreamController<QJsonArray> source;
    norv::StreamSubscription subscription;
    QList<QList<CountedRow>> lists;
    int errors = 0;
    bool closed = false;
};

TEST_F(RowModelsInBackground, ReadsOnlyTheRowsThatChangedInsertedOrMovedKeepTheirModels) {
    QJsonArray rows = rowsOf(500);
    send(rows);
    EXPECT_EQ(CountedRow::reads, 500);
    EXPECT_EQ(ids(lists.last()), ids(rows));

    // Each later list is the one before with a few rows written, as the table stream gives it.
    const struct {
        const char* name;
        void (*write)(QJsonArray&);
        int reads;
    } cases[] = {
        {"one row changed in place", [](QJsonArray& r) { r[250] = row(QStringLiteral("r250"), 1); }, 1},
        {"a row inserted first", [](QJsonArray& r) { r.prepend(row(QStringLiteral("new"), 0)); }, 1},
        {"a row removed", [](QJsonArray& r) { r.removeAt(100); }, 0},
        {"a changed row moved to the top",
         [](QJsonArray& r) {
             r.removeAt(400);
             r.prepend(row(QStringLiteral("r400"), 5));
         },
         1},
        // Found again by key, a moved row would cost an index of every row: it is read again instead.
        {"an unchanged row moved to the end", [](QJsonArray& r) { r.append(r.takeAt(0)); }, 1},
        {"an unchanged row moved to the top", [](QJsonArray& r) { r.prepend(r.takeAt(300)); }, 1},
        // Past a few rows out of place, the others are found by their keys.
        {"the list reversed",
         [](QJsonArray& r) {
             QJsonArray reversed;
             for (const QJsonValue& value : std::as_const(r)) reversed.prepend(value);
             r = reversed;
         },
         8},
        {"nothing changed", [](QJsonArray&) {}, 0},
    };
    for (const auto& c : cases) {
        CountedRow::reads = 0;
        c.write(rows);
        send(rows);
        EXPECT_EQ(CountedRow::reads, c.reads) << c.name;
        EXPECT_EQ(ids(lists.last()), ids(rows)) << c.name;
    }
}

TEST_F(RowModelsInBackground, AnUnreadableRowFailsItsListAndTheNextListIsReadWhole) {
    QJsonArray rows = rowsOf(100);
    send(rows);
    rows[10] = QJsonObject{{"id", "r10"}, {"likes", "many"}};
    send(rows);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(lists.size(), 1);

    CountedRow::reads = 0;
    rows[10] = row(QStringLiteral("r10"), 3);
    send(rows);
    EXPECT_EQ(CountedRow::reads, 100);
    EXPECT_EQ(ids(lists.last()), ids(rows));
}

TEST_F(RowModelsInBackground, ListsComeInOrderAndOnlyTheNewestOfABurstIsRead) {
    send(rowsOf(2000));
    // While the first of these is read, the others wait; only the last of them is read next. The pool is
    // held until all have come, so that the first cannot be read before the others come.
    {
        norv::test::HeldPool pool;
        for (int likes = 1; likes <= 5; ++likes) {
            QJsonArray rows = rowsOf(2000);
            rows[0] = row(QStringLiteral("r0"), likes);
            source.add(rows);
        }
    }
    ASSERT_TRUE(norv::test::waitUntil([&] { return !lists.isEmpty() && lists.last().first().likes == 5; }));
    EXPECT_EQ(lists.size(), 3);
    for (qsizetype i = 1; i < lists.size(); ++i)
        EXPECT_LT(lists[i - 1].first().likes, lists[i].first().likes);
    EXPECT_FALSE(closed);
    source.close();
    EXPECT_TRUE(norv::test::waitUntil([&] { return closed; }));
}

// A row model that counts the copies made and the models freed on the GUI thread.
struct WatchedRow {
    static inline std::atomic<int> copiesHere{0};
    static inline std::atomic<int> freedHere{0};

    QString id;
    bool live = true;

    WatchedRow(QString rowId) : id(std::move(rowId)) {}
    WatchedRow(const WatchedRow& other) : id(other.id), live(other.live) { countCopy(); }
    WatchedRow(WatchedRow&& other) noexcept
        : id(std::move(other.id)), live(std::exchange(other.live, false)) {}
    WatchedRow& operator=(const WatchedRow& other) {
        id = other.id;
        live = other.live;
        countCopy();
        return *this;
    }
    WatchedRow& operator=(WatchedRow&& other) noexcept {
        id = std::move(other.id);
        live = std::exchange(other.live, false);
        return *this;
    }
    ~WatchedRow() {
        if (live && onGuiThread()) ++freedHere;
    }

    static WatchedRow fromJson(const QJsonObject& json) {
        return WatchedRow(json.value(QStringLiteral("id")).toString());
    }

private:
    static bool onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
    static void countCopy() {
        if (onGuiThread()) ++copiesHere;
    }
};

TEST(RowModelsInBackgroundThreads, ListsOfThousandsAreJoinedAndLetGoOfAwayFromTheGuiThread) {
    // Several slices side by side, whatever the machine's cores.
    QThreadPool* pool = &norv::backgroundPool();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(4);
    norv::StreamController<QJsonArray> source;
    QList<QList<WatchedRow>> lists;
    norv::StreamSubscription subscription =
        rowModelsInBackground<WatchedRow>(source.stream(), QStringLiteral("id"))
            .listen([&](const QList<WatchedRow>& models) { lists.append(models); });
    WatchedRow::copiesHere = 0;
    WatchedRow::freedHere = 0;

    // What the pool lets go of is let go of there, by the time a later event comes.
    const auto settle = [] {
        QElapsedTimer settling;
        settling.start();
        norv::test::waitUntil([&] { return settling.elapsed() >= 100; });
    };
    QJsonArray rows = rowsOf(3000);
    source.add(rows);
    ASSERT_TRUE(norv::test::waitUntil([&] { return lists.size() == 1; }));
    settle();
    EXPECT_EQ(WatchedRow::freedHere, 0);
    // A few rows changed: the rest of the list is the kept models.
    rows[10] = row(QStringLiteral("r10"), 1);
    rows.removeAt(2000);
    source.add(rows);
    ASSERT_TRUE(norv::test::waitUntil([&] { return lists.size() == 2; }));
    settle();

    QStringList shown;
    for (const WatchedRow& model : lists.constLast()) shown.append(model.id);
    QStringList expected;
    for (const QJsonValue& value : std::as_const(rows))
        expected.append(value.toObject().value(QStringLiteral("id")).toString());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(WatchedRow::copiesHere, 0);
    pool->setMaxThreadCount(threads);
}

}  // namespace
}  // namespace app
