/*
 * Turns the method, query string, headers and body of a REST request into the Query or RpcCall it
 * stands for, and formats the row range of an answer. decodeQueryString yields ordered pairs;
 * restRequestToQuery and restRequestToRpc walk them, pass the shaping ones to applyShapeParam and
 * then call applyReadHeaders. The headers have to come second, because a Range header counts only
 * while the parameters have set no limit or offset. Input that cannot be read ends in a thrown
 * BackendError with a PGRST code and an HTTP status. Nothing is kept between calls.
 */
#include "tests/support/fake_hosted_rest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "platform/backend/backend_error.h"
#include "platform/backend/filter_parser.h"

namespace norv::test {

using backend::BackendError;
using backend::Cardinality;
using backend::CountOption;
using backend::Operation;
using backend::OrderTerm;
using backend::Query;
using backend::RpcCall;

namespace {

// For trouble in the query string. Trouble in the body goes through invalidBody, so a client can
// tell the two apart by code although both answer 400.
BackendError parseError(const QString& message, const QString& details = {}) {
    return BackendError(message, QStringLiteral("PGRST100"), details, {}, 400);
}

BackendError invalidBody(const QString& message) {
    return BackendError(message, QStringLiteral("PGRST102"), {}, {}, 400);
}

// Accepts 0 and up. Empty text, a fraction, a negative number and a value too large for qint64 all
// throw, so callers can use the result unchecked.
qint64 toCount(const QString& text, const QString& name) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < 0)
        throw parseError(
            QStringLiteral("\"failed to parse %1 parameter (%2)\" (line 1, column 1)").arg(name, text));
    return n;
}

// Splits the header at commas: "return=representation, count=exact" gives two trimmed entries. The
// lookup is case-sensitive, so the caller must have lower-cased the header names.
QStringList preferences(const QHash<QByteArray, QByteArray>& headers) {
    QStringList out;
    for (const QString& part : QString::fromUtf8(headers.value("prefer")).split(u',', Qt::SkipEmptyParts))
        out.append(part.trimmed());
    return out;
}

// `lists.limit` -> ("lists", "limit"); `limit` -> ("", "limit").
std::pair<QString, QString> splitPrefixed(const QString& key) {
    // Splitting at the last dot keeps a nested path whole: `a.b.limit` gives ("a.b", "limit").
    const qsizetype dot = key.lastIndexOf(u'.');
    if (dot < 0) return {QString(), key};
    return {key.left(dot), key.mid(dot + 1)};
}

// Keeps one entry per resource path. `lists.limit=5` followed by `lists.offset=10` arrives as two
// calls; the second finds the entry of the first and fills in the offset without touching the
// limit.
void setResourceRange(Query& query, const QString& resource, std::optional<qint64> limit,
                      std::optional<qint64> offset) {
    for (auto& [path, range] : query.resourceRanges) {
        if (path != resource) continue;
        if (limit) range.first = limit;
        if (offset) range.second = offset;
        return;
    }
    query.resourceRanges.append({resource, {limit, offset}});
}

// The shaping parameters shared by tables and procedure sets; anything else is a filter.
void applyShapeParam(Query& query, const QString& key, const QString& value) {
    // `select` is compared with the whole key, but order, limit and offset with the part after the
    // last dot, so those three also work on an embedded resource.
    const auto [prefix, name] = splitPrefixed(key);
    if (key == QStringLiteral("select")) {
        query.columns = value.isEmpty() ? QStringLiteral("*") : value;
    } else if (name == QStringLiteral("order")) {
        // Terms for the table and for embedded resources share one list; the prefix stored in each
        // term tells them apart.
        query.order.append(parseOrderParam(value, prefix));
    } else if (name == QStringLiteral("limit") || name == QStringLiteral("offset")) {
        const qint64 n = toCount(value, name);
        const bool isLimit = name == QStringLiteral("limit");
        if (prefix.isEmpty())
            (isLimit ? query.limit : query.offset) = n;
        else
            setResourceRange(query, prefix, isLimit ? std::optional<qint64>(n) : std::nullopt,
                             isLimit ? std::nullopt : std::optional<qint64>(n));
    } else {
        // The filter parser gets the whole key, prefix included.
        query.filters.append(backend::parseFilterParam(key, value));
    }
}

// Must run after the query parameters were applied, since the Range check below looks at the limit
// and offset they left.
void applyReadHeaders(Query& query, const QHash<QByteArray, QByteArray>& headers) {
    if (headers.value("accept").contains("application/vnd.pgrst.object+json"))
        query.cardinality = Cardinality::Single;
    for (const QString& preference : preferences(headers)) {
        if (preference == QStringLiteral("count=exact")) query.count = CountOption::Exact;
        if (preference == QStringLiteral("count=planned")) query.count = CountOption::Planned;
        if (preference == QStringLiteral("count=estimated")) query.count = CountOption::Estimated;
    }
    const QByteArray range = headers.value("range");
    // Bounds are inclusive: "0-9" becomes offset 0 and limit 10, and "10-" becomes offset 10 with
    // no limit. A range whose first number cannot be read is ignored rather than refused.
    if (!range.isEmpty() && !query.limit && !query.offset) {
        const QList<QByteArray> ends = range.split('-');
        bool okFirst = false;
        const qint64 first = ends.value(0).trimmed().toLongLong(&okFirst);
        if (okFirst) {
            query.offset = first;
            bool okLast = false;
            const qint64 last = ends.value(1).trimmed().toLongLong(&okLast);
            if (okLast && last >= first) query.limit = last - first + 1;
        }
    }
}

QJsonDocument parseBody(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        throw invalidBody(QStringLiteral("Empty or invalid json"));
    return document;
}

}  // namespace

QueryParams decodeQueryString(const QByteArray& encodedQuery) {
    QueryParams params;
    // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its name or
    // value.
    for (const QByteArray& pair : encodedQuery.split('&')) {
        if (pair.isEmpty()) continue;
        const qsizetype eq = pair.indexOf('=');
        auto decode = [](QByteArray raw) {
            // Must precede percent-decoding, or an encoded plus would turn into a space too:
            // "a%2Bb+c" has to read "a+b c".
            raw.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
        };
        // Only the first '=' separates, so "a=b=c" gives ("a", "b=c"). A pair without '=' gets a
        // null value.
        params.append({decode(eq < 0 ? pair : pair.left(eq)), eq < 0 ? QString() : decode(pair.mid(eq + 1))});
    }
    return params;
}

// Peels modifiers off the end of each term: "name.desc.nullslast" loses "nullslast", then "desc",
// and leaves the column "name". The loop stops at one remaining part, so a column that is itself
// called "desc" survives.
QList<OrderTerm> parseOrderParam(const QString& value, const QString& referencedTable) {
    QList<OrderTerm> terms;
    for (const QString& text : value.split(u',', Qt::SkipEmptyParts)) {
        QStringList parts = text.trimmed().split(u'.');
        OrderTerm term;
        term.referencedTable = referencedTable;
        // Modifiers come last; what stays in front is the column with its JSON path.
        while (parts.size() > 1) {
            const QString& last = parts.last();
            if (last == QStringLiteral("asc"))
                term.ascending = true;
            else if (last == QStringLiteral("desc"))
                term.ascending = false;
            else if (last == QStringLiteral("nullsfirst"))
                term.nullsFirst = true;
            else if (last == QStringLiteral("nullslast"))
                term.nullsFirst = false;
            else
                break;
            parts.removeLast();
        }
        term.column = parts.join(u'.');
        // Reached by a term such as ".desc", where nothing is left in front of the modifier.
        if (term.column.isEmpty())
            throw parseError(QStringLiteral("\"failed to parse order (%1)\" (line 1, column 1)").arg(value));
        terms.append(term);
    }
    return terms;
}

// Parameters and headers are read before the method is looked at, so a malformed limit throws
// whatever the method is. Reads and deletes return without touching the body; the other supported
// methods need valid JSON.
Query restRequestToQuery(const QByteArray& method, const QString& table, const QueryParams& params,
                         const QHash<QByteArray, QByteArray>& headers, const QByteArray& body) {
    Query query;
    query.table = table;
    QStringList listedColumns;
    for (const auto& [key, value] : params) {
        if (key == QStringLiteral("columns")) {
            for (QString column : value.split(u',', Qt::SkipEmptyParts)) {
                column = column.trimmed();
                // Names may come in double quotes; one surrounding pair is removed so that they
                // match the keys of the JSON rows. The size check keeps a lone quote from counting
                // as both ends.
                if (column.startsWith(u'"') && column.endsWith(u'"') && column.size() >= 2)
                    column = column.mid(1, column.size() - 2);
                listedColumns.append(column);
            }
        } else if (key == QStringLiteral("on_conflict")) {
            query.onConflict = value.split(u',', Qt::SkipEmptyParts);
        } else {
            applyShapeParam(query, key, value);
        }
    }
    applyReadHeaders(query, headers);
    const QStringList prefer = preferences(headers);
    query.returning = prefer.contains(QStringLiteral("return=representation"));
    if (prefer.contains(QStringLiteral("missing=default"))) query.defaultToNull = false;

    if (method == "GET" || method == "HEAD") {
        query.operation = Operation::Select;
        query.head = method == "HEAD";
        return query;
    }
    if (method == "DELETE") {
        query.operation = Operation::Delete;
        return query;
    }
    if (method == "PATCH") {
        query.operation = Operation::Update;
        const QJsonDocument document = parseBody(body);
        if (!document.isObject()) throw invalidBody(QStringLiteral("Empty or invalid json"));
        query.values = document.object();
        return query;
    }
    if (method != "POST" && method != "PUT")
        throw BackendError(QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(method)),
                           QStringLiteral("PGRST117"), {}, {}, 405);

    const QJsonDocument document = parseBody(body);
    // A single object is wrapped in an array, so the code below deals with rows in one form.
    query.rows = document.isArray() ? document.array() : QJsonArray{document.object()};
    // PUT is an upsert by itself and leaves here; the resolution preferences and the column list
    // below concern POST.
    if (method == "PUT") {
        query.operation = Operation::Upsert;
        return query;
    }
    query.operation = Operation::Insert;
    if (prefer.contains(QStringLiteral("resolution=merge-duplicates"))) query.operation = Operation::Upsert;
    if (prefer.contains(QStringLiteral("resolution=ignore-duplicates"))) {
        query.operation = Operation::Upsert;
        query.ignoreDuplicates = true;
    }
    if (listedColumns.isEmpty()) {
        // Without a column list every object must carry the same keys.
        QSet<QString> first;
        // Keys are compared as sets, so their order does not matter: {a,b} and {b,a} pass
        // together, while {a} followed by {a,b} throws.
        for (qsizetype i = 0; i < query.rows.size(); ++i) {
            const QStringList keys = query.rows.at(i).toObject().keys();
            const QSet<QString> these(keys.begin(), keys.end());
            if (i == 0)
                first = these;
            else if (these != first)
                throw invalidBody(QStringLiteral("All object keys must match"));
        }
    } else {
        // Only the listed keys are read.
        QJsonArray rows;
        for (const QJsonValue& value : std::as_const(query.rows)) {
            const QJsonObject row = value.toObject();
            QJsonObject kept;
            // A listed column that a row lacks is left out, not set to null, which keeps "missing"
            // distinct from an explicit null.
            for (const QString& column : std::as_const(listedColumns))
                if (row.contains(column)) kept.insert(column, row.value(column));
            rows.append(kept);
        }
        query.rows = rows;
    }
    return query;
}

RpcCall restRequestToRpc(const QByteArray& method, const QString& function, const QueryParams& params,
                         const QHash<QByteArray, QByteArray>& headers, const QByteArray& body) {
    RpcCall call;
    call.function = function;
    static const QSet<QString> shaping{QStringLiteral("select"), QStringLiteral("order"),
                                       QStringLiteral("limit"), QStringLiteral("offset")};
    if (method == "GET" || method == "HEAD") {
        for (const auto& [key, value] : params) {
            // With GET, only the four bare names shape the result. Other keys, even `lists.limit`,
            // become arguments with string values, and a repeated argument keeps its last value.
            if (shaping.contains(key))
                applyShapeParam(call.shape, key, value);
            else
                call.params.insert(key, value);
        }
    } else if (method == "POST") {
        // A blank body is a call without arguments, not an error. The arguments come from the body
        // here, so the whole query string is free to shape and filter the result.
        if (!body.trimmed().isEmpty()) {
            const QJsonDocument document = parseBody(body);
            if (!document.isObject()) throw invalidBody(QStringLiteral("Empty or invalid json"));
            call.params = document.object();
        }
        for (const auto& [key, value] : params) applyShapeParam(call.shape, key, value);
    } else {
        throw BackendError(QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(method)),
                           QStringLiteral("PGRST117"), {}, {}, 405);
    }
    applyReadHeaders(call.shape, headers);
    return call;
}

QByteArray contentRange(qint64 offset, qint64 rows, std::optional<qint64> total) {
    const QByteArray totalText = total ? QByteArray::number(*total) : QByteArray("*");
    if (rows <= 0) return "*/" + totalText;
    return QByteArray::number(offset) + '-' + QByteArray::number(offset + rows - 1) + '/' + totalText;
}

}  // namespace norv::test
