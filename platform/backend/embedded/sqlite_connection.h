#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <utility>

#include "platform/backend/transport.h"

struct sqlite3;
struct sqlite3_stmt;

namespace norv::backend::embedded {

// The values of SQL text's numbered parameters ("?1" is values[0]); values are never spliced into the text.
// Statements bind them by position: a lookup by name searches every parameter, which makes long `in`
// lists quadratic. A number may appear many times and in any order.
struct SqlParams {
    QVariantList values;
    // Adds a value and gives its placeholder.
    QString add(const QVariant& value);
    // The placeholder of a value that the text may use many times: the same one for the same key.
    QString shared(const QString& key, const QVariant& value);

private:
    QHash<QString, QString> sharedPlaceholders_;
};

// "name" with embedded quotes doubled; names are checked against the declarations before they get here.
QString quoteIdentifier(const QString& name);

class SqliteConnection;

// One prepared statement; rows are read column by column.
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& connection, const QString& sql, const SqlParams& params = {});
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool step();  // true while a row is ready
    QVariant value(int column) const;
    // A blob column's bytes, valid until the next step (no copy).
    std::pair<const void*, int> blob(int column) const;
    // A column holding a JSON object's text, parsed straight from SQLite's UTF-8.
    QJsonObject jsonObject(int column) const;
    // A column's text as SQLite's UTF-8, valid until the next step (no copy).
    std::pair<const char*, int> utf8(int column) const;
    // A column's storage class (SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL).
    int type(int column) const;

private:
    SqliteConnection& connection_;
    sqlite3_stmt* statement_ = nullptr;
    bool stepped_ = false;
};

// The engine's connection: WAL journal, foreign keys on, the functions the declarations' defaults use,
// and a record of the tables each transaction wrote.
class SqliteConnection {
public:
    // How long a statement waits for another connection's lock before it fails with "database is locked".
    static constexpr int kBusyTimeoutMs = 5000;

    explicit SqliteConnection(const QString& file);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void exec(const QString& sql, const SqlParams& params = {});
    // First column of the first row, or a null QVariant.
    QVariant scalar(const QString& sql, const SqlParams& params = {});

    // Throws BackendError for the last failure of `code`.
    [[noreturn]] void fail(int code, const QString& context = {}) const;

    sqlite3* handle() const { return db_; }
    // Tables written since the last call (filled by SQLite's update hook).
    QStringList takeWrittenTables();

    // A column whose values written rows report, by its position in the table.
    struct WatchedColumn {
        enum class Kind { Text, Integer, Bool };
        int index = 0;
        QString name;
        Kind kind = Kind::Text;
    };
    // From now on, written rows of these tables report the values of these columns (replaces the last set).
    void watchColumns(QHash<QString, QList<WatchedColumn>> columns);

    // Per table, the rows written since the last call.
    struct WrittenRows {
        QList<qint64> rowids;  // inserted or updated; may repeat
        bool deleted = false;
        // Of a watched table: the watched columns of every row written, before and after.
        QList<RowImage> images;
        bool watched = false;
    };
    QHash<QString, WrittenRows> takeWrittenRows();

private:
    static void onUpdate(void* self, int operation, const char* database, const char* table, qint64 rowid);
    static void onPreUpdate(void* self, sqlite3* db, int operation, const char* database, const char* table,
                            qint64 oldRowid, qint64 newRowid);

    sqlite3* db_ = nullptr;
    QStringList written_;
    QHash<QString, WrittenRows> writtenRows_;
    QHash<QString, QList<WatchedColumn>> watched_;
};

}  // namespace norv::backend::embedded
