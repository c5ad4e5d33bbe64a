#include "platform/backend/embedded/sqlite_connection.h"

// Debian's SQLite is built with the pre-update hook; its declarations need this.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/row_objects.h"
#include "platform/backend/embedded/value_codec.h"
#include "platform/backend/embedded/vector_value.h"
#include "platform/system/owner_only.h"
#include "platform/text/like_pattern.h"

namespace norv::backend::embedded {

namespace {

void uuidFunction(sqlite3_context* context, int, sqlite3_value**) {
    const QByteArray text = value_codec::randomUuid().toUtf8();
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// A stored vector in pgvector's text form; a blob whose length is no whole number of floats reads as null.
void vectorTextFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    const int bytes = sqlite3_value_bytes(arguments[0]);
    if (sqlite3_value_type(arguments[0]) != SQLITE_BLOB || bytes == 0 || bytes % int(sizeof(float)) != 0) {
        sqlite3_result_null(context);
        return;
    }
    std::vector<float> components(size_t(bytes) / sizeof(float));
    std::memcpy(components.data(), sqlite3_value_blob(arguments[0]), size_t(bytes));
    const QByteArray text = vector_value::textUtf8(components.data(), qsizetype(components.size()));
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// A REAL as the shortest text that reads back as the same double: SQLite's own JSON writes 15 digits.
void realTextFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    if (sqlite3_value_type(arguments[0]) != SQLITE_FLOAT) {
        sqlite3_result_value(context, arguments[0]);
        return;
    }
    const double value = sqlite3_value_double(arguments[0]);
    // SQLite's JSON writes the infinities so.
    const QByteArray text = std::isinf(value)
                                ? QByteArray(value > 0 ? "9e999" : "-9e999")
                                : QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// A JSON number's text as the nearest double; null for anything else. SQLite's own reading of numbers is
// not always correctly rounded.
void realFromTextFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    if (sqlite3_value_type(arguments[0]) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArray text = QByteArray::fromRawData(
        reinterpret_cast<const char*>(sqlite3_value_text(arguments[0])), sqlite3_value_bytes(arguments[0]));
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (ok)
        sqlite3_result_double(context, value);
    else
        sqlite3_result_null(context);
}

void nowFunction(sqlite3_context* context, int, sqlite3_value**) {
    const QByteArray text = value_codec::nowTimestamp().toUtf8();
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// Per connection: the texts folded last, so that several LIKE terms on one row's value fold it once.
struct LikeScratch {
    struct Entry {
        std::string input;
        bool fold = false;
        std::string text;
    };
    std::array<Entry, 4> recent;
    size_t next = 0;

    const std::string& text(const char* input, qsizetype size, bool fold) {
        const std::string_view key(input, size_t(size));
        for (const Entry& entry : recent)
            if (entry.fold == fold && entry.input == key) return entry.text;
        Entry& entry = recent[next];
        next = (next + 1) % recent.size();
        entry.input.assign(key);
        entry.fold = fold;
        likeText(input, size, fold, entry.text);
        return entry.text;
    }
};

// Text is read up to its first NUL, as a C string.
std::pair<const char*, qsizetype> likeArgument(sqlite3_value* value) {
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const qsizetype bytes = sqlite3_value_bytes(value);
    const void* nul = std::memchr(text, 0, size_t(bytes));
    return {text, nul ? static_cast<const char*>(nul) - text : bytes};
}

// OR of `text LIKE pattern` over the patterns in argv[first...]: 1 when one matches, else NULL when a
// pattern is NULL, else 0.
void likeAny(sqlite3_context* context, sqlite3_value* textValue, bool fold, int argc, sqlite3_value** argv,
             int first) {
    if (sqlite3_value_type(textValue) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto [text, size] = likeArgument(textValue);
    auto* scratch = static_cast<LikeScratch*>(sqlite3_user_data(context));
    const std::string& normalized = scratch->text(text, size, fold);
    std::optional<QString> general;
    bool sawNull = false;
    for (int i = first; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sawNull = true;
            continue;
        }
        auto* prepared = static_cast<LikePattern*>(sqlite3_get_auxdata(context, i));
        std::optional<LikePattern> once;
        if (!prepared || prepared->folds() != fold) {
            const auto [pattern, patternSize] = likeArgument(argv[i]);
            prepared = new LikePattern(pattern, patternSize, fold);
            sqlite3_set_auxdata(context, i, prepared, [](void* p) { delete static_cast<LikePattern*>(p); });
            // SQLite may drop it at once (a pattern that is not constant); read it again then.
            if (sqlite3_get_auxdata(context, i) != prepared) {
                const auto [again, againSize] = likeArgument(argv[i]);
                prepared = &once.emplace(again, againSize, fold);
            }
        }
        const bool matched = prepared->matches(normalized, general);
        if (matched) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    if (sawNull)
        sqlite3_result_null(context);
    else
        sqlite3_result_int(context, 0);
}

// norv_like(text, pattern, fold)
void likeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // A NULL pattern gives NULL even for NULL text, as before.
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    likeAny(context, argv[0], argc > 2 && sqlite3_value_int(argv[2]), 2, argv, 1);
}

// norv_like_any(text, fold, pattern...): several patterns on one value, which is folded once.
void likeAnyFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc < 2) {
        sqlite3_result_error(context, "norv_like_any takes a text, a fold flag and patterns", -1);
        return;
    }
    likeAny(context, argv[0], sqlite3_value_int(argv[1]) != 0, argc, argv, 2);
}

// Whether `whole` contains `part` as PostgreSQL's jsonb @> reads it: an object every key of `part` with a
// contained value, an array an element containing each element of `part` (at the top, also a scalar
// element equal to a scalar `part`), a scalar an equal one.
bool jsonContains(const QJsonValue& whole, const QJsonValue& part, bool top) {
    if (whole.isObject() && part.isObject()) {
        const QJsonObject object = whole.toObject();
        const QJsonObject wanted = part.toObject();
        for (auto it = wanted.begin(); it != wanted.end(); ++it) {
            const auto found = object.constFind(it.key());
            if (found == object.constEnd() || !jsonContains(*found, it.value(), false)) return false;
        }
        return true;
    }
    if (whole.isArray()) {
        const QJsonArray array = whole.toArray();
        const auto holds = [&](const QJsonValue& wanted) {
            return std::any_of(array.begin(), array.end(), [&](const QJsonValue& element) {
                return jsonContains(element, wanted, false);
            });
        };
        if (part.isArray()) {
            const QJsonArray wanted = part.toArray();
            return std::all_of(wanted.begin(), wanted.end(), holds);
        }
        return top && !part.isObject() && holds(part);
    }
    if (whole.isObject() || part.isObject() || part.isArray()) return false;
    return whole == part;
}

QJsonValue jsonArgument(sqlite3_value* value, bool& ok) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray("[") + QByteArray(text, sqlite3_value_bytes(value)) + QByteArray("]"), &error);
    ok = error.error == QJsonParseError::NoError && document.array().size() == 1;
    return ok ? document.array().first() : QJsonValue();
}

// norv_json_contains(whole, part): jsonb's @>; NULL when either side is NULL.
void jsonContainsFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    bool wholeOk = false, partOk = false;
    const QJsonValue whole = jsonArgument(argv[0], wholeOk);
    const QJsonValue part = jsonArgument(argv[1], partOk);
    if (!wholeOk || !partOk) {
        sqlite3_result_error(context, "norv_json_contains takes two JSON texts", -1);
        return;
    }
    sqlite3_result_int(context, jsonContains(whole, part, true) ? 1 : 0);
}

// PostgreSQL's jsonb_exists (the `?` operator): whether a JSON object has the key. Rules read membership
// kept as the keys of a JSON object with it.
void jsonHasKeyFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    bool ok = false;
    const QJsonValue whole = jsonArgument(argv[0], ok);
    const QString key = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])),
                                          sqlite3_value_bytes(argv[1]));
    sqlite3_result_int(context, ok && whole.isObject() && whole.toObject().contains(key) ? 1 : 0);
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
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                rc = sqlite3_bind_blob(statement_, index, bytes.constData(), int(bytes.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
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

std::pair<const void*, int> SqliteStatement::blob(int column) const {
    const void* data = sqlite3_column_blob(statement_, column);
    return {data, sqlite3_column_bytes(statement_, column)};
}

bool SqliteStatement::step() {
    const auto started =
        stepped_ ? std::chrono::steady_clock::time_point() : std::chrono::steady_clock::now();
    int rc = sqlite3_step(statement_);
    // SQLite answers BUSY at once, without its busy handler, to a connection that changes a file's journal
    // mode while another connection changes it too (two connections that open one fresh file). A statement
    // outside a transaction that failed so left nothing behind and is run again, until the busy timeout has
    // passed since it started; within a transaction the failure is the caller's.
    if ((rc & 0xff) == SQLITE_BUSY && !stepped_ && sqlite3_get_autocommit(connection_.handle())) {
        const auto deadline = started + std::chrono::milliseconds(SqliteConnection::kBusyTimeoutMs);
        auto pause = std::chrono::milliseconds(1);
        while ((rc & 0xff) == SQLITE_BUSY && std::chrono::steady_clock::now() + pause < deadline) {
            sqlite3_reset(statement_);
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
            rc = sqlite3_step(statement_);
        }
    }
    stepped_ = true;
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
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement_, column)),
                              sqlite3_column_bytes(statement_, column));
        default:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)),
                                     sqlite3_column_bytes(statement_, column));
    }
}

QJsonObject SqliteStatement::jsonObject(int column) const {
    const auto [text, size] = utf8(column);
    return parseRowObject(text, size);
}

std::pair<const char*, int> SqliteStatement::utf8(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return {text, sqlite3_column_bytes(statement_, column)};
}

int SqliteStatement::type(int column) const {
    return sqlite3_column_type(statement_, column);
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
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    const int deterministic = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db_, "gen_random_uuid", 0, SQLITE_UTF8, nullptr, uuidFunction, nullptr, nullptr);
    sqlite3_create_function(db_, "norv_now", 0, SQLITE_UTF8, nullptr, nowFunction, nullptr, nullptr);
    sqlite3_create_function(db_, "norv_vector_text", 1, deterministic, nullptr, vectorTextFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db_, "norv_real_text", 1, deterministic, nullptr, realTextFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db_, "norv_real_from_text", 1, deterministic, nullptr, realFromTextFunction,
                            nullptr, nullptr);
    sqlite3_create_function_v2(db_, "norv_like", 3, deterministic, new LikeScratch, likeFunction, nullptr,
                               nullptr, [](void* p) { delete static_cast<LikeScratch*>(p); });
    sqlite3_create_function_v2(db_, "norv_like_any", -1, deterministic, new LikeScratch, likeAnyFunction,
                               nullptr, nullptr, [](void* p) { delete static_cast<LikeScratch*>(p); });
    sqlite3_create_function(db_, "norv_json_contains", 2, deterministic, nullptr, jsonContainsFunction,
                            nullptr, nullptr);
    sqlite3_create_function(db_, "jsonb_exists", 2, deterministic, nullptr, jsonHasKeyFunction, nullptr,
                            nullptr);
    sqlite3_update_hook(db_, &SqliteConnection::onUpdate, this);
    sqlite3_preupdate_hook(db_, &SqliteConnection::onPreUpdate, this);
    // A constructor that throws runs no destructor: the handle is closed here (the folder may have gone
    // away since the file was opened, and then the journal cannot be made).
    try {
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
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

QHash<QString, SqliteConnection::WrittenRows> SqliteConnection::takeWrittenRows() {
    QHash<QString, WrittenRows> rows;
    rows.swap(writtenRows_);
    return rows;
}

void SqliteConnection::watchColumns(QHash<QString, QList<WatchedColumn>> columns) {
    watched_ = std::move(columns);
}

namespace {

// A stored value as rows are read; nothing when it is not of the column's kind (it cannot be judged).
std::optional<QJsonValue> watchedValue(sqlite3_value* value, SqliteConnection::WatchedColumn::Kind kind) {
    using Kind = SqliteConnection::WatchedColumn::Kind;
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) return QJsonValue(QJsonValue::Null);
    if (kind == Kind::Text && type == SQLITE_TEXT)
        return QJsonValue(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                            sqlite3_value_bytes(value)));
    if (kind == Kind::Integer && type == SQLITE_INTEGER)
        return QJsonValue(qint64(sqlite3_value_int64(value)));
    if (kind == Kind::Bool && type == SQLITE_INTEGER) return QJsonValue(sqlite3_value_int64(value) != 0);
    return std::nullopt;
}

}  // namespace

// Before each row is written, its watched values: afterwards the old ones are gone.
void SqliteConnection::onPreUpdate(void* self, sqlite3* db, int operation, const char*, const char* table,
                                   qint64, qint64) {
    auto* connection = static_cast<SqliteConnection*>(self);
    if (connection->watched_.isEmpty() || table[0] == '_') return;
    const QString name = QString::fromUtf8(table);
    const auto found = connection->watched_.constFind(name);
    if (found == connection->watched_.cend()) return;
    const auto image = [&](int (*read)(sqlite3*, int, sqlite3_value**)) {
        QJsonObject values;
        for (const WatchedColumn& column : *found) {
            sqlite3_value* value = nullptr;
            if (read(db, column.index, &value) != SQLITE_OK || !value) continue;
            if (const auto v = watchedValue(value, column.kind)) values.insert(column.name, *v);
        }
        return values;
    };
    RowImage row;
    if (operation != SQLITE_INSERT) row.before = image(&sqlite3_preupdate_old);
    if (operation != SQLITE_DELETE) row.after = image(&sqlite3_preupdate_new);
    WrittenRows& rows = connection->writtenRows_[name];
    rows.watched = true;
    rows.images.append(std::move(row));
}

void SqliteConnection::onUpdate(void* self, int operation, const char*, const char* table, qint64 rowid) {
    auto* connection = static_cast<SqliteConnection*>(self);
    const QString name = QString::fromUtf8(table);
    if (name.startsWith(u'_')) return;
    if (!connection->written_.contains(name)) connection->written_.append(name);
    WrittenRows& rows = connection->writtenRows_[name];
    if (operation == SQLITE_DELETE)
        rows.deleted = true;
    else
        rows.rowids.append(rowid);
}

}  // namespace norv::backend::embedded
