// Times the note list query of the notes workspace, whole and as a 20-row page, through the embedded
// backend against the same result computed with hand-written SQL on the same database file, for each
// note count; then an `in` filter with many values. The list should stay within 1.5x of plain SQL and
// the page within 5 ms at 100,000 notes.
//
//   backend_bench [--notes N,N,...] [--in N,N,...] [--runs N] [--schema DIR] [--keep DIR]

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
#include <QStringList>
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
#include "platform/backend/filter_builder.h"
#include "platform/backend/filter_value.h"

namespace norv::backend {
namespace {

constexpr int kInsertBatch = 500;

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

using norv::bench::await;
using norv::bench::medianMs;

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

constexpr qint64 kPageRows = 20;

// The whole list, or its first page when `page` is set.
QCoro::Task<QJsonArray> engineQuery(BackendClient& client, const QString& owner, bool page) {
    FilterBuilder query = client.from(QStringLiteral("notes"))
                              .select(QStringLiteral("*, note_likes: note_likes (count)"))
                              .eq(QStringLiteral("creator_id"), owner)
                              .order(QStringLiteral("created_at"));
    if (page) query.range(0, kPageRows - 1);
    const QJsonValue rows = co_await query.execute();
    co_return rows.toArray();
}

// The user's notes whose id is one of `ids`.
QCoro::Task<QJsonArray> engineInQuery(BackendClient& client, const QStringList& ids) {
    QList<FilterValue> values;
    for (const QString& id : ids) values.append(FilterValue(QJsonValue(id)));
    const QJsonValue rows = co_await client.from(QStringLiteral("notes"))
                                .select(QStringLiteral("id"))
                                .inFilter(QStringLiteral("id"), values)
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
    // `page` adds the engine's LIMIT to the same query.
    PlainSql(const QString& file, bool page) {
        if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot open database: ") + sqlite3_errmsg(db_));
        // The same work the engine must do: every column of the user's notes with its like count,
        // in creation order, turned into JSON values.
        const QByteArray sql =
            "SELECT n.id, n.title, n.content, n.creator_id, n.folder_id, n.is_shared, n.can_fork, "
            "n.likes_count,"
            "       n.created_at, (SELECT count(*) FROM note_likes l WHERE l.note_id = n.id)"
            "  FROM notes n WHERE n.creator_id = ?1 ORDER BY n.created_at" +
            (page ? " LIMIT " + QByteArray::number(kPageRows) : QByteArray());
        if (sqlite3_prepare_v2(db_, sql.constData(), -1, &statement_, nullptr) != SQLITE_OK)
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

// Integers and doubles of equal value compare equal once written out.
QByteArray canonical(const QJsonValue& value) {
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
}

// Both sides must describe the same notes in the same order with the same like counts, and the stored
// counter must agree with the counted likes.
void checkSameResult(const QJsonArray& engine, const QJsonArray& plain, qsizetype rowCount) {
    if (engine.size() != rowCount || engine.size() != plain.size())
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

QList<int> counts(const QString& list) {
    QList<int> values;
    for (const QString& part : list.split(u',', Qt::SkipEmptyParts)) values.append(part.toInt());
    return values;
}

// One note count: seeds a fresh data folder, then times the list and its first page on both sides.
// Gives the ids of the seeded notes.
QStringList benchNotes(const QString& dataFolder, const QString& schema, int noteCount, int runs) {
    auto transport = std::make_shared<EmbeddedTransport>(dataFolder, schema);
    BackendClient client(transport);

    QElapsedTimer seeding;
    seeding.start();
    const QString owner = await(seed(client, noteCount));
    std::printf("\n%d notes: seeded with likes in %.0f ms\n", noteCount, double(seeding.elapsed()));

    const QString file = findDatabaseFile(dataFolder);
    for (const bool page : {false, true}) {
        PlainSql plain(file, page);
        QJsonArray engineRows;
        QJsonArray plainRows;
        const double engineMs = medianMs(runs, [&] { engineRows = await(engineQuery(client, owner, page)); });
        const double plainMs = medianMs(runs, [&] { plainRows = plain.run(owner); });
        const double sqliteMs = medianMs(runs, [&] { plain.runWithoutJson(owner); });
        checkSameResult(engineRows, plainRows, page ? std::min<qint64>(kPageRows, noteCount) : noteCount);
        const double ratio = engineMs / plainMs;
        std::printf(
            "  %-6s %6lld rows: engine %8.2f ms, plain SQL %8.2f ms (SQLite alone %7.2f ms), ratio %.2f\n",
            page ? "page" : "list", static_cast<long long>(engineRows.size()), engineMs, plainMs, sqliteMs,
            ratio);
    }
    QStringList ids;
    for (const QJsonValue& row : await(engineQuery(client, owner, false))) ids.append(row["id"].toString());
    return ids;
}

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("notes"),
                      QStringLiteral("Note counts of the user, one data folder each."),
                      QStringLiteral("counts"), QStringLiteral("1000,10000,100000")});
    parser.addOption({QStringLiteral("in"), QStringLiteral("Value counts of the `in` filter."),
                      QStringLiteral("counts"), QStringLiteral("10000,40000")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Timed runs per side."), QStringLiteral("count"),
                      QStringLiteral("7")});
    parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."), QStringLiteral("dir"),
                      norv::backend::installedSchemaFolder()});
    parser.addOption({QStringLiteral("keep"), QStringLiteral("Folder to keep the data folders in."),
                      QStringLiteral("dir")});
    parser.process(arguments);
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const QString schema = parser.value(QStringLiteral("schema"));

    QTemporaryDir temporary;
    const QDir parent(parser.isSet(QStringLiteral("keep")) ? parser.value(QStringLiteral("keep"))
                                                           : temporary.path());
    QStringList ids;
    QString lastFolder;
    for (const int noteCount : counts(parser.value(QStringLiteral("notes")))) {
        lastFolder = parent.filePath(QStringLiteral("notes-%1").arg(noteCount));
        ids = benchNotes(lastFolder, schema, noteCount, runs);
    }

    // Values past the seeded notes name no note; they still have to be bound and compared.
    auto transport = std::make_shared<EmbeddedTransport>(lastFolder, schema);
    BackendClient client(transport);
    std::printf("\n");
    for (const int valueCount : counts(parser.value(QStringLiteral("in")))) {
        while (ids.size() < valueCount) ids.append(newId());
        const QStringList values = ids.mid(0, valueCount);
        QJsonArray rows;
        const double ms = medianMs(std::min(runs, 3), [&] { rows = await(engineInQuery(client, values)); });
        std::printf("in filter of %6d values: %8.2f ms, %lld rows (shared notes, nobody signed in)\n",
                    valueCount, ms, static_cast<long long>(rows.size()));
    }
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
