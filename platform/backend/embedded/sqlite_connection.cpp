#include "platform/backend/embedded/sqlite_connection.h"

#include <sqlite3.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Case folding of each BMP character as QString::toCaseFolded does it (which folds character by
// character, each to one character); 0 for surrogates. `changes` marks the characters folding does not
// leave as they are, in a table small enough to stay in cache: most text (all of Hangul) is copied.
struct FoldTable {
    std::vector<char16_t> folded;
    std::vector<bool> changes;
};

const FoldTable& foldTable() {
    static const FoldTable table = [] {
        FoldTable t{std::vector<char16_t>(0x10000, 0), std::vector<bool>(0x10000, true)};
        for (char32_t c = 1; c < 0x10000; ++c) {
            if (c >= 0xD800 && c < 0xE000) continue;
            const QString one = QString(QChar(char16_t(c))).toCaseFolded();
            if (one.size() == 1) t.folded[c] = one[0].unicode();
            t.changes[c] = t.folded[c] != c;
        }
        return t;
    }();
    return table;
}

char* writeUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

// `text` as LIKE compares it, in UTF-8: what QString::fromUtf8 (and toCaseFolded when `fold`) makes of
// it, written back as UTF-8. Bytes are walked directly for one- to three-byte characters; anything else
// (four-byte characters, malformed input) goes through QString so that it is read exactly as before.
void likeText(const char* text, qsizetype size, bool fold, std::string& out) {
    // A folded character takes at most one byte more than the character it replaces.
    out.resize(size_t(size) * 3 / 2 + 1);
    char* write = out.data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const FoldTable& table = foldTable();
    auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    constexpr std::uint64_t ones = 0x0101010101010101u;
    for (qsizetype i = 0; i < size;) {
        // Eight ASCII bytes at a time, `A`..`Z` lowered by setting bit 5: no byte exceeds 0x7F, so the
        // additions that find the range never carry into the next byte.
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            if ((word & ones * 0x80) == 0) {
                if (fold) {
                    const std::uint64_t atLeastA = word + ones * (0x80 - 'A');
                    const std::uint64_t beyondZ = word + ones * (0x80 - 'Z' - 1);
                    word |= ((atLeastA & ~beyondZ) & ones * 0x80) >> 2;
                }
                std::memcpy(write, &word, sizeof word);
                write += 8;
                i += 8;
                continue;
            }
        }
        const unsigned char b = bytes[i];
        if (b < 0x80) {
            *write++ = char(fold && b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++i;
            continue;
        }
        char32_t c = 0;
        qsizetype length = 0;
        if (b >= 0xC2 && b <= 0xDF && i + 1 < size && continuation(bytes[i + 1])) {
            c = char32_t(b & 0x1F) << 6 | (bytes[i + 1] & 0x3F);
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF && i + 2 < size && continuation(bytes[i + 1]) &&
                   continuation(bytes[i + 2])) {
            c = char32_t(b & 0x0F) << 12 | char32_t(bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F);
            length = 3;
            // Overlong forms, surrogates and noncharacters are left to QString's reading.
            if (c < 0x800 || (c >= 0xD800 && c < 0xE000) || (c >= 0xFDD0 && c <= 0xFDEF) || c >= 0xFFFE)
                length = 0;
        }
        if (length != 0 && (!fold || !table.changes[c])) {
            // Well formed and shortest, so its own bytes are what writing it back would give.
            std::memcpy(write, bytes + i, size_t(length));
            write += length;
            i += length;
            continue;
        }
        const char32_t folded = length == 0 ? 0 : table.folded[c];
        if (folded == 0) {
            QString whole = QString::fromUtf8(text, size);
            if (fold) whole = whole.toCaseFolded();
            const QByteArray utf8 = whole.toUtf8();
            out.assign(utf8.constData(), size_t(utf8.size()));
            return;
        }
        write = writeUtf8(write, folded);
        i += length;
    }
    out.resize(size_t(write - out.data()));
}

// A pattern read once per statement. Without `_`, it is literal pieces between `%` runs (escapes
// resolved) matched as prefix, suffix and ordered substrings; with `_`, the general matcher runs.
struct PreparedLike {
    bool fold = false;
    bool general = false;
    QString pattern;  // folded when `fold`; for the general matcher
    std::vector<std::string> pieces;

    PreparedLike(const char* text, qsizetype size, bool foldCase) : fold(foldCase) {
        std::string normalized;
        likeText(text, size, fold, normalized);
        pattern = QString::fromUtf8(normalized.data(), qsizetype(normalized.size()));
        pieces.emplace_back();
        for (size_t i = 0; i < normalized.size(); ++i) {
            const char c = normalized[i];
            if (c == '_') {
                general = true;
                return;
            }
            if (c == '%') {
                pieces.emplace_back();
                continue;
            }
            if (c == '\\' && i + 1 < normalized.size()) {
                // The escaped character may take several bytes; all of them are literal.
                pieces.back() += normalized[++i];
                continue;
            }
            pieces.back() += c;
        }
    }

    bool matches(std::string_view text) const {
        const std::string& prefix = pieces.front();
        if (pieces.size() == 1) return text == prefix;
        const std::string& suffix = pieces.back();
        if (text.size() < prefix.size() + suffix.size() || !text.starts_with(prefix) ||
            !text.ends_with(suffix))
            return false;
        std::string_view rest = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
        // Leftmost occurrences in order: any later placement leaves less room for what follows.
        for (size_t i = 1; i + 1 < pieces.size(); ++i) {
            if (pieces[i].empty()) continue;
            const size_t at = rest.find(pieces[i]);
            if (at == std::string_view::npos) return false;
            rest.remove_prefix(at + pieces[i].size());
        }
        return true;
    }
};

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
        auto* prepared = static_cast<PreparedLike*>(sqlite3_get_auxdata(context, i));
        std::optional<PreparedLike> once;
        if (!prepared || prepared->fold != fold) {
            const auto [pattern, patternSize] = likeArgument(argv[i]);
            prepared = new PreparedLike(pattern, patternSize, fold);
            sqlite3_set_auxdata(context, i, prepared, [](void* p) { delete static_cast<PreparedLike*>(p); });
            // SQLite may drop it at once (a pattern that is not constant); read it again then.
            if (sqlite3_get_auxdata(context, i) != prepared) {
                const auto [again, againSize] = likeArgument(argv[i]);
                prepared = &once.emplace(again, againSize, fold);
            }
        }
        bool matched = false;
        if (prepared->general) {
            if (!general) general = QString::fromUtf8(normalized.data(), qsizetype(normalized.size()));
            matched = likeMatch(*general, 0, prepared->pattern, 0);
        } else {
            matched = prepared->matches(normalized);
        }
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

QJsonObject SqliteStatement::jsonObject(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(text, sqlite3_column_bytes(statement_, column)), &error);
    // Text that is not clean UTF-8 is read as before: through QString, which replaces what it cannot read.
    if (error.error != QJsonParseError::NoError)
        return QJsonDocument::fromJson(value(column).toString().toUtf8()).object();
    return document.object();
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
    sqlite3_create_function_v2(db_, "norv_like", 3, deterministic, new LikeScratch, likeFunction, nullptr,
                               nullptr, [](void* p) { delete static_cast<LikeScratch*>(p); });
    sqlite3_create_function_v2(db_, "norv_like_any", -1, deterministic, new LikeScratch, likeAnyFunction,
                               nullptr, nullptr, [](void* p) { delete static_cast<LikeScratch*>(p); });
    sqlite3_update_hook(db_, &SqliteConnection::onUpdate, this);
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

void SqliteConnection::onUpdate(void* self, int, const char*, const char* table, qint64) {
    auto* connection = static_cast<SqliteConnection*>(self);
    const QString name = QString::fromUtf8(table);
    if (!name.startsWith(u'_') && !connection->written_.contains(name)) connection->written_.append(name);
}

}  // namespace norv::backend::embedded
