// Times the note list query of the notes workspace through the embedded backend against the same
// result computed with hand-written SQL on the same database file. The engine should stay within 2x.
//
//   backend_bench [--notes N] [--runs N] [--schema DIR] [--keep DIR]

#include <sqlite3.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "bench/bench_await.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/backend_factory.h"
#include "platform/backend/embedded/embedded_transport.h"

namespace norv::backend {
namespace {

constexpr int kInsertBatch = 500;

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

using norv::bench::await;

// Rows are built outside the coroutines: gcc 12 rejects braced string-literal keys in a coroutine body.
QJsonObject userRow(const QString& id, const QString& name) {
    return {{"id", id}, {"email", name + QStringLiteral("@bench.invalid")}, {"user_name", name}};
}

QJsonObject noteRow(const QString& id, const QString& owner, int index, const QDateTime& createdAt) {
    const QJsonArray content{
        QJsonObject{{"insert", QStringLiteral("본문 %1 of a benchmark note\n").arg(index)}}};
    return {{"id", id},
            {"title", QStringLiteral("노트 %1").arg(index)},
            {"content", content},
            {"creator_id", owner},
            {"is_shared", index % 2 == 0},
            {"created_at", createdAt.toString(Qt::ISODateWithMs)}};
}

QJsonObject likeRow(const QString& noteId, const QString& user) {
    return {{"note_id", noteId}, {"user_id", user}};
}

QCoro::Task<void> insertUser(BackendClient& client, const QString& id, const QString& name) {
    client.transport()->setUserId(id);
    co_await client.from(QStringLiteral("users")).insert(userRow(id, name)).execute();
}

// `user` likes every `step`-th note of `ids`; with `sharedOnly` only the shared ones (the even indexes).
QCoro::Task<void> likeEvery(BackendClient& client, const QStringList& ids, const QString& user, int step,
                            bool sharedOnly) {
    client.transport()->setUserId(user);
    QJsonArray likes;
    for (int i = 0; i < ids.size(); i += step)
        if (!sharedOnly || i % 2 == 0) likes.append(likeRow(ids[i], user));
    co_await client.from(QStringLiteral("note_likes")).insert(likes).execute();
}

// `noteCount` notes of one user, every other one shared; the owner likes every 4th note and two other
// users every 3rd and 5th shared note. Gives the owner's id, who stays signed in.
QCoro::Task<QString> seed(BackendClient& client, int noteCount) {
    const QString owner = newId();
    const QString likerA = newId();
    const QString likerB = newId();
    co_await insertUser(client, likerA, QStringLiteral("bench_liker_a"));
    co_await insertUser(client, likerB, QStringLiteral("bench_liker_b"));
    co_await insertUser(client, owner, QStringLiteral("bench_owner"));

    const QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    QStringList ids;
    for (int first = 0; first < noteCount; first += kInsertBatch) {
        QJsonArray rows;
        for (int i = first; i < std::min(noteCount, first + kInsertBatch); ++i) {
            const QString id = newId();
            ids.append(id);
            // Creation times run backwards so that the requested order differs from insertion order.
            rows.append(noteRow(id, owner, i, start.addSecs(noteCount - i)));
        }
        co_await client.from(QStringLiteral("notes")).insert(rows).execute();
    }

    co_await likeEvery(client, ids, owner, 4, false);
    co_await likeEvery(client, ids, likerA, 3, true);
    co_await likeEvery(client, ids, likerB, 5, true);
    client.transport()->setUserId(owner);
    co_return owner;
}

QCoro::Task<QJsonArray> engineQuery(BackendClient& client, const QString& owner) {
    const QJsonValue rows = co_await client.from(QStringLiteral("notes"))
                                .select(QStringLiteral("*, note_likes: note_likes (count)"))
                                .eq(QStringLiteral("creator_id"), owner)
                                .order(QStringLiteral("created_at"))
                                .execute();
    co_return rows.toArray();
}

// The engine keeps its database in one SQLite file inside the data folder; find it by its header.
QString findDatabaseFile(const QString& dataFolder) {
    QDirIterator it(dataFolder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3\0", 16))
            return path;
    }
    throw std::runtime_error("no SQLite database in " + dataFolder.toStdString());
}

class PlainSql {
public:
    explicit PlainSql(const QString& file) {
        if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot open database: ") + sqlite3_errmsg(db_));
        // The same work the engine must do: every column of the user's notes with its like count,
        // in creation order, turned into JSON values.
        const char* sql =
            "SELECT n.id, n.title, n.content, n.creator_id, n.folder_id, n.is_shared, n.can_fork, "
            "n.likes_count,"
            "       n.created_at, (SELECT count(*) FROM note_likes l WHERE l.note_id = n.id)"
            "  FROM notes n WHERE n.creator_id = ?1 ORDER BY n.created_at";
        if (sqlite3_prepare_v2(db_, sql, -1, &statement_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot prepare: ") + sqlite3_errmsg(db_));
    }
    ~PlainSql() {
        sqlite3_finalize(statement_);
        sqlite3_close(db_);
    }
    PlainSql(const PlainSql&) = delete;
    PlainSql& operator=(const PlainSql&) = delete;

    QJsonArray run(const QString& owner) {
        start(owner);
        QJsonArray rows;
        while (sqlite3_step(statement_) == SQLITE_ROW) {
            QJsonObject row{
                {"id", text(0)},
                {"title", text(1)},
                {"content", QJsonDocument::fromJson(text(2).toUtf8()).array()},
                {"creator_id", text(3)},
                {"folder_id", sqlite3_column_type(statement_, 4) == SQLITE_NULL ? QJsonValue() : text(4)},
                {"is_shared", sqlite3_column_int(statement_, 5) != 0},
                {"can_fork", sqlite3_column_int(statement_, 6) != 0},
                {"likes_count", sqlite3_column_int64(statement_, 7)},
                {"created_at", text(8)},
                {"note_likes", QJsonArray{QJsonObject{{"count", sqlite3_column_int64(statement_, 9)}}}}};
            rows.append(row);
        }
        return rows;
    }

    // Only the database's share of the work: every column is read as SQLite gives it.
    qint64 runWithoutJson(const QString& owner) {
        start(owner);
        qint64 bytes = 0;
        while (sqlite3_step(statement_) == SQLITE_ROW)
            for (int column = 0; column < 10; ++column) bytes += sqlite3_column_bytes(statement_, column);
        return bytes;
    }

private:
    void start(const QString& owner) {
        const QByteArray key = owner.toUtf8();
        sqlite3_reset(statement_);
        sqlite3_bind_text(statement_, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    }

    QString text(int column) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)),
                                 sqlite3_column_bytes(statement_, column));
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
};

double medianMs(int runs, const std::function<void()>& body) {
    body();  // warm the caches of both sides alike
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Integers and doubles of equal value compare equal once written out.
QByteArray canonical(const QJsonValue& value) {
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
}

// Both sides must describe the same notes in the same order with the same like counts, and the stored
// counter must agree with the counted likes.
void checkSameResult(const QJsonArray& engine, const QJsonArray& plain, int noteCount) {
    if (engine.size() != noteCount || engine.size() != plain.size())
        throw std::runtime_error(
            QStringLiteral("engine gave %1 rows, SQL %2").arg(engine.size()).arg(plain.size()).toStdString());
    for (qsizetype i = 0; i < engine.size(); ++i) {
        const QJsonObject a = engine[i].toObject();
        const QJsonObject b = plain[i].toObject();
        for (const char* key : {"id", "title", "content", "is_shared", "likes_count", "note_likes"})
            if (canonical(a.value(QLatin1String(key))) != canonical(b.value(QLatin1String(key))))
                throw std::runtime_error(
                    QStringLiteral("row %1 differs in %2").arg(i).arg(QLatin1String(key)).toStdString());
        if (b.value("likes_count").toInteger() != b.value("note_likes")[0]["count"].toInteger())
            throw std::runtime_error(
                QStringLiteral("row %1: likes_count is not the number of likes").arg(i).toStdString());
    }
}

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("notes"), QStringLiteral("Notes of the user."), QStringLiteral("count"),
                      QStringLiteral("10000")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Timed runs per side."), QStringLiteral("count"),
                      QStringLiteral("7")});
    parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."), QStringLiteral("dir"),
                      norv::backend::installedSchemaFolder()});
    parser.addOption(
        {QStringLiteral("keep"), QStringLiteral("Data folder to use and keep."), QStringLiteral("dir")});
    parser.process(arguments);
    const int noteCount = parser.value(QStringLiteral("notes")).toInt();
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    QTemporaryDir temporary;
    const QString dataFolder =
        parser.isSet(QStringLiteral("keep")) ? parser.value(QStringLiteral("keep")) : temporary.path();

    auto transport = std::make_shared<EmbeddedTransport>(dataFolder, parser.value(QStringLiteral("schema")));
    BackendClient client(transport);

    QElapsedTimer seeding;
    seeding.start();
    const QString owner = await(seed(client, noteCount));
    std::printf("seeded %d notes with likes in %.0f ms\n", noteCount, double(seeding.elapsed()));

    PlainSql plain(findDatabaseFile(dataFolder));
    QJsonArray engineRows;
    QJsonArray plainRows;
    const double engineMs = medianMs(runs, [&] { engineRows = await(engineQuery(client, owner)); });
    const double plainMs = medianMs(runs, [&] { plainRows = plain.run(owner); });
    const double sqliteMs = medianMs(runs, [&] { plain.runWithoutJson(owner); });
    checkSameResult(engineRows, plainRows, noteCount);

    const double ratio = engineMs / plainMs;
    std::printf("rows: %lld\n", static_cast<long long>(engineRows.size()));
    std::printf("engine query (median of %d): %.2f ms\n", runs, engineMs);
    std::printf("plain SQL    (median of %d): %.2f ms\n", runs, plainMs);
    std::printf("  of which SQLite alone, without building JSON: %.2f ms\n", sqliteMs);
    std::printf("ratio engine/plain: %.2f (target <= 2.00)%s\n", ratio, ratio <= 2.0 ? "" : "  OVER TARGET");
    return 0;
}

}  // namespace
}  // namespace norv::backend

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        return norv::backend::run(app.arguments());
    } catch (const norv::backend::BackendError& error) {
        std::fprintf(stderr, "backend error %s: %s\n", qPrintable(error.code), qPrintable(error.message));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
    }
    return 1;
}
