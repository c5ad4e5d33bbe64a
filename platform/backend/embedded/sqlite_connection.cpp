#include "platform/backend/embedded/sqlite_connection.h"

#include <sqlite3.h>

#include <algorithm>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/value_codec.h"
#include "platform/system/owner_only.h"

namespace norv::backend::embedded {

namespace {

void uuidFunction(sqlite3_context* context, int, sqlite3_value**) {
    const QByteArray text = value_codec::randomUuid().toUtf8();
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

void nowFunction(sqlite3_context* context, int, sqlite3_value**) {
    const QByteArray text = value_codec::nowTimestamp().toUtf8();
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// LIKE as the hosted database has it: case-sensitive, `%` and `_` wildcards, backslash escapes;
// the case-insensitive form folds Unicode case (Hangul has none and matches as written).
bool likeMatch(const QString& text, qsizetype ti, const QString& pattern, qsizetype pi) {
    while (pi < pattern.size()) {
        const QChar p = pattern[pi];
        if (p == u'%') {
            while (pi < pattern.size() && pattern[pi] == u'%') ++pi;
            if (pi == pattern.size()) return true;
            for (qsizetype k = ti; k <= text.size(); ++k)
                if (likeMatch(text, k, pattern, pi)) return true;
            return false;
        }
        if (ti >= text.size()) return false;
        if (p == u'_') {
            ++ti, ++pi;
            continue;
        }
        QChar literal = p;
        if (p == u'\\' && pi + 1 < pattern.size()) literal = pattern[++pi];
        if (text[ti] != literal) return false;
        ++ti, ++pi;
    }
    return ti == text.size();
}

void likeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
    QString pattern = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])));
    if (argc > 2 && sqlite3_value_int(argv[2])) {
        text = text.toCaseFolded();
        pattern = pattern.toCaseFolded();
    }
    sqlite3_result_int(context, likeMatch(text, 0, pattern, 0) ? 1 : 0);
}

// Rewrites the "?N" placeholders of `sql` as plain "?" numbered in the order they appear, with the values in
// that order. SQLite looks up every "?N" that is not the highest number so far in a list of all the
// parameters, and a compiled query names its parameters out of order (the user id of a rule comes last),
// which made long `in` lists quadratic. Quoted names and literals are copied as they are.
QString inTextOrder(const QString& sql, const QVariantList& values, QVariantList& ordered) {
    QString text;
    text.reserve(sql.size());
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'?' && i + 1 < sql.size() && sql[i + 1].isDigit()) {
            qsizetype end = i + 1;
            while (end < sql.size() && sql[end].isDigit()) ++end;
            const qsizetype number = QStringView(sql).mid(i + 1, end - i - 1).toLongLong();
            ordered.append(number >= 1 && number <= values.size() ? values[number - 1] : QVariant());
            text += u'?';
            i = end - 1;
            continue;
        }
        text += c;
    }
    return text;
}

}  // namespace

QString quoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString SqlParams::add(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) value_codec::requireWholeCharacters(value.toString());
    values.append(value);
    return u'?' + QString::number(values.size());
}

QString SqlParams::shared(const QString& key, const QVariant& value) {
    auto found = sharedPlaceholders_.constFind(key);
    if (found != sharedPlaceholders_.constEnd()) return *found;
    const QString placeholder = add(value);
    sharedPlaceholders_.insert(key, placeholder);
    return placeholder;
}

SqliteStatement::SqliteStatement(SqliteConnection& connection, const QString& sql, const SqlParams& params)
    : connection_(connection) {
    QVariantList values;
    const QByteArray text = inTextOrder(sql, params.values, values).toUtf8();
    int rc =
        sqlite3_prepare_v2(connection.handle(), text.constData(), int(text.size()), &statement_, nullptr);
    if (rc != SQLITE_OK) connection.fail(rc, sql);
    const int count = std::min<int>(sqlite3_bind_parameter_count(statement_), int(values.size()));
    for (int index = 1; index <= count; ++index) {
        const QVariant& value = values[index - 1];
        switch (value.typeId()) {
            case QMetaType::UnknownType:
                rc = sqlite3_bind_null(statement_, index);
                break;
            case QMetaType::LongLong:
            case QMetaType::Int:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(statement_, index, value.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(statement_, index, value.toDouble());
                break;
            default: {
                if (value.isNull()) {
                    rc = sqlite3_bind_null(statement_, index);
                    break;
                }
                const QByteArray utf8 = value.toString().toUtf8();
                rc = sqlite3_bind_text(statement_, index, utf8.constData(), int(utf8.size()),
                                       SQLITE_TRANSIENT);
            }
        }
        if (rc != SQLITE_OK) connection.fail(rc);
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    connection_.fail(rc);
}

QVariant SqliteStatement::value(int column) const {
    switch (sqlite3_column_type(statement_, column)) {
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(statement_, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(statement_, column));
        case SQLITE_NULL:
            return QVariant();
        default:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)),
                                     sqlite3_column_bytes(statement_, column));
    }
}

QByteArray SqliteStatement::utf8(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return QByteArray(text, sqlite3_column_bytes(statement_, column));
}

SqliteConnection::SqliteConnection(const QString& file) {
    // SQLite gives its -wal and -shm files the database file's mode, so an owner-only database keeps them
    // owner-only too; files left by earlier versions are tightened here.
    owner_only::touch(file);
    for (const char* suffix : {"-wal", "-shm"}) owner_only::tighten(file + QLatin1StringView(suffix));
    const int rc = sqlite3_open_v2(file.toUtf8().constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        throw BackendError(QStringLiteral("cannot open the database %1: %2").arg(file, message),
                           QStringLiteral("58030"), {}, {}, 503);
    }
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
    const int deterministic = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db_, "gen_random_uuid", 0, SQLITE_UTF8, nullptr, uuidFunction, nullptr, nullptr);
    sqlite3_create_function(db_, "norv_now", 0, SQLITE_UTF8, nullptr, nowFunction, nullptr, nullptr);
    sqlite3_create_function(db_, "norv_like", 3, deterministic, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_update_hook(db_, &SqliteConnection::onUpdate, this);
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

SqliteConnection::~SqliteConnection() {
    sqlite3_close_v2(db_);
}

void SqliteConnection::exec(const QString& sql, const SqlParams& params) {
    SqliteStatement statement(*this, sql, params);
    while (statement.step()) {
    }
}

QVariant SqliteConnection::scalar(const QString& sql, const SqlParams& params) {
    SqliteStatement statement(*this, sql, params);
    return statement.step() ? statement.value(0) : QVariant();
}

void SqliteConnection::fail(int code, const QString& context) const {
    const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
    const int primary = code & 0xff;
    if (primary == SQLITE_CONSTRAINT) {
        // Writers check keys themselves to give the hosted texts; this is the last line.
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
            throw BackendError(QStringLiteral("duplicate key value violates unique constraint"),
                               QStringLiteral("23505"), message, {}, 409);
        if (code == SQLITE_CONSTRAINT_FOREIGNKEY)
            throw BackendError(QStringLiteral("violates foreign key constraint"), QStringLiteral("23503"),
                               message, {}, 409);
        if (code == SQLITE_CONSTRAINT_NOTNULL) {
            const QString column = message.section(u'.', -1);
            const QString table = message.section(u' ', -1).section(u'.', 0, 0);
            throw BackendError(
                QStringLiteral("null value in column \"%1\" of relation \"%2\" violates not-null constraint")
                    .arg(column, table),
                QStringLiteral("23502"), {}, {}, 400);
        }
        throw BackendError(message, QStringLiteral("23514"), {}, {}, 400);
    }
    if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR ||
        primary == SQLITE_FULL || primary == SQLITE_BUSY || primary == SQLITE_LOCKED ||
        primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_MISUSE)
        throw BackendError(QStringLiteral("database unavailable: %1").arg(message), QStringLiteral("58030"),
                           {}, {}, 503);
    // SQLite's own size limits, met by a request that nests or lists too much: the caller's to change.
    static const char* const limits[] = {"parser stack overflow",
                                         "Expression tree is too large",
                                         "too many arguments on function",
                                         "too many SQL variables",
                                         "too many columns",
                                         "too many FROM clause terms"};
    if (primary == SQLITE_ERROR) {
        for (const char* limit : limits) {
            if (message.contains(QLatin1String(limit)))
                throw BackendError(QStringLiteral("the request is too complex for the embedded database"),
                                   QStringLiteral("54001"), message,
                                   QStringLiteral("Nest fewer filter groups or embedded resources."), 400);
        }
    }
    throw BackendError(message, QStringLiteral("XX000"), context, {}, 500);
}

QStringList SqliteConnection::takeWrittenTables() {
    QStringList tables;
    tables.swap(written_);
    return tables;
}

void SqliteConnection::onUpdate(void* self, int, const char*, const char* table, qint64) {
    auto* connection = static_cast<SqliteConnection*>(self);
    const QString name = QString::fromUtf8(table);
    if (!name.startsWith(u'_') && !connection->written_.contains(name)) connection->written_.append(name);
}

}  // namespace norv::backend::embedded
