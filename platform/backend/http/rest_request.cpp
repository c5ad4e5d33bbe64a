/*
 * Turns a table query or a procedure call into the method, target, headers and body of one HTTP
 * request, and sends nothing itself. Both entry points gather parameters as plain, unencoded
 * pairs: the select list first, then what the operation adds, then the filters, order and ranges
 * they share. The target is built last, and that is where the pairs get percent-encoded, so
 * encoding one earlier would encode it twice. No state is kept between calls, and equal queries
 * give equal requests.
 */
#include "platform/backend/http/rest_request.h"

#include <QJsonDocument>
#include <QSet>
#include <QUrl>

#include "platform/backend/filter_parser.h"

namespace norv::backend {

namespace {

const QByteArray kJson = QByteArrayLiteral("application/json");
const QByteArray kObject = QByteArrayLiteral("application/vnd.pgrst.object+json");
// Tables and procedures live in the public schema of the hosted database.
const QByteArray kPublicSchema = QByteArrayLiteral("public");

using Params = QList<std::pair<QString, QString>>;

// With nullsFirst unset no suffix is written and the server's own default applies. Column `title`,
// descending, with nullsFirst false gives `title.desc.nullslast`. The referenced table is left out
// here because addShape puts it in the parameter's key.
QString orderTerm(const OrderTerm& term) {
    QString text = term.column + (term.ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    if (term.nullsFirst)
        text += *term.nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast");
    return text;
}

// None yields an empty string, so both callers test for it first and no empty preference gets into
// the header.
QString countName(CountOption count) {
    switch (count) {
        case CountOption::Exact:
            return QStringLiteral("count=exact");
        case CountOption::Planned:
            return QStringLiteral("count=planned");
        case CountOption::Estimated:
            return QStringLiteral("count=estimated");
        case CountOption::None:
            break;
    }
    return {};
}

// Filters, order and ranges: what reads, writes and procedure results share.
void addShape(Params& params, const Query& query) {
    // Params is a list rather than a map, so filters that share a key are all kept.
    for (const FilterNode& filter : query.filters) params.append(toFilterParam(filter));
    // One order parameter per resource, its terms in the order they were given.
    QStringList resources;
    // A hash has no dependable order, so `resources` remembers the order in which the tables were
    // first seen. Terms on title, then on name of `users`, then on id give
    // `order=title.asc,id.asc` followed by `users.order=name.asc`.
    QHash<QString, QStringList> terms;
    for (const OrderTerm& term : query.order) {
        if (!terms.contains(term.referencedTable)) resources.append(term.referencedTable);
        terms[term.referencedTable].append(orderTerm(term));
    }
    for (const QString& resource : resources) {
        const QString key =
            resource.isEmpty() ? QStringLiteral("order") : resource + QStringLiteral(".order");
        params.append({key, terms.value(resource).join(u',')});
    }
    if (query.limit) params.append({QStringLiteral("limit"), QString::number(*query.limit)});
    if (query.offset) params.append({QStringLiteral("offset"), QString::number(*query.offset)});
    // Either half of a range may be absent: `users` with limit 5 and no offset adds just
    // `users.limit=5`.
    for (const auto& [resource, range] : query.resourceRanges) {
        if (range.first) params.append({resource + QStringLiteral(".limit"), QString::number(*range.first)});
        if (range.second)
            params.append({resource + QStringLiteral(".offset"), QString::number(*range.second)});
    }
}

// The `&` and `=` added here are the sole separators, as encodeQueryPart escapes those characters
// inside keys and values. The path is copied as it stands, so the caller must have encoded it.
QString target(const QString& path, const Params& params) {
    QByteArray query;
    for (const auto& [key, value] : params) {
        if (!query.isEmpty()) query += '&';
        query += encodeQueryPart(key) + '=' + encodeQueryPart(value);
    }
    QString result = path;
    if (!query.isEmpty()) result += u'?' + QString::fromLatin1(query);
    return result;
}

// No character is exempted from the encoding, so a slash in the name becomes `%2F` and the name
// stays one path segment.
QString tablePath(const QString& name) {
    return u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

// Expects an array or an object; toObject turns a value of another kind into an empty object,
// written as `{}`.
QByteArray json(const QJsonValue& value) {
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Every key of a bulk write, in the order first seen: the interface then reads just these, and a row
// leaving one out gets null (or the default with missing=default).
QString columnsOf(const QJsonArray& rows) {
    // The set answers whether a key was seen while the list keeps the order. Rows with keys b,
    // then a and b, name b first and a second. A row that is not an object adds no names.
    QStringList names;
    QSet<QString> seen;
    for (const QJsonValue& row : rows) {
        for (const QString& key : row.toObject().keys()) {
            if (seen.contains(key)) continue;
            seen.insert(key);
            names.append(quoteFilterValue(key));
        }
    }
    return names.join(u',');
}

}  // namespace

// Header names are matched without regard to case and the first match wins. An absent header and
// one with an empty value both come back empty.
QByteArray RestRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

QByteArray encodeQueryPart(const QString& text) {
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("(),*:"));
}

// Spaces inside double quotes belong to a name and must stay: `title, "my col"` becomes `title,"my
// col"`.
QString compactSelect(const QString& columns) {
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QChar c = columns.at(i);
        if (c == u'"' && (i == 0 || columns.at(i - 1) != u'\\')) quoted = !quoted;
        if (!quoted && c.isSpace()) continue;
        result += c;
    }
    return result;
}

RestRequest restRequest(const Query& query) {
    RestRequest request;
    Params params;
    QStringList prefer;
    const bool write = query.operation != Operation::Select;
    // A write without this parameter pairs with `return=minimal` below, as no rows are wanted
    // back.
    if (!write || query.returning) params.append({QStringLiteral("select"), compactSelect(query.columns)});
    if (write)
        prefer.append(query.returning ? QStringLiteral("return=representation")
                                      : QStringLiteral("return=minimal"));

    switch (query.operation) {
        case Operation::Select:
            request.method = query.head ? QByteArrayLiteral("HEAD") : QByteArrayLiteral("GET");
            break;
        case Operation::Insert:
        case Operation::Upsert: {
            request.method = QByteArrayLiteral("POST");
            if (query.operation == Operation::Upsert) {
                prefer.append(query.ignoreDuplicates ? QStringLiteral("resolution=ignore-duplicates")
                                                     : QStringLiteral("resolution=merge-duplicates"));
                // Without this parameter the service resolves conflicts on the primary key.
                if (!query.onConflict.isEmpty())
                    params.append({QStringLiteral("on_conflict"), query.onConflict.join(u',')});
            }
            // One row goes as an object: the keys it leaves out take their defaults.
            if (query.rows.size() == 1 && query.rows.first().isObject()) {
                request.body = json(query.rows.first());
            } else {
                request.body = json(query.rows);
                // An empty list of rows has no keys, so its body is `[]` and no columns parameter
                // is added.
                const QString columns = columnsOf(query.rows);
                if (!columns.isEmpty()) params.append({QStringLiteral("columns"), columns});
                // This matters to bulk bodies alone; a single row took the object branch above,
                // where defaultToNull is not looked at.
                if (!query.defaultToNull) prefer.append(QStringLiteral("missing=default"));
            }
            break;
        }
        case Operation::Update:
            request.method = QByteArrayLiteral("PATCH");
            request.body = json(query.values);
            break;
        case Operation::Delete:
            request.method = QByteArrayLiteral("DELETE");
            break;
    }
    // Updates and deletes get their filters here too. With no filters and no limit, the request
    // addresses the whole table.
    addShape(params, query);
    if (query.count != CountOption::None) prefer.append(countName(query.count));

    request.target = target(tablePath(query.table), params);
    // Single asks the service for the object, so a write that hits other than one row is rolled back there.
    request.headers.append({"Accept", query.cardinality == Cardinality::Single ? kObject : kJson});
    // The service reads the schema from Accept-Profile for GET and HEAD and from Content-Profile
    // for the writing methods.
    request.headers.append({write ? "Content-Profile" : "Accept-Profile", kPublicSchema});
    // The body is empty just for selects and deletes; an update without values still sends `{}`.
    if (!request.body.isEmpty()) request.headers.append({"Content-Type", kJson});
    // A bulk upsert that returns its rows and counts exactly, with defaultToNull left true, sends
    // `return=representation,resolution=merge-duplicates,count=exact`.
    if (!prefer.isEmpty()) request.headers.append({"Prefer", prefer.join(u',').toLatin1()});
    return request;
}

// Of the shape, the select list, filters, order, ranges, cardinality and count are used; its
// table, operation and head flag have no effect.
RestRequest restRpcRequest(const RpcCall& call) {
    RestRequest request;
    request.method = QByteArrayLiteral("POST");
    Params params;
    const Query& shape = call.shape;
    // Only when asked: a procedure giving a scalar takes no select list.
    if (shape.returning) params.append({QStringLiteral("select"), compactSelect(shape.columns)});
    addShape(params, shape);
    request.target = target(QStringLiteral("/rpc") + tablePath(call.function), params);
    // A call without parameters still has the body `{}`, which is why Content-Type is added below
    // without a test.
    request.body = json(call.params);
    // MaybeSingle asks for an ordinary array, as in restRequest, so finding no row is not an error
    // at the service.
    request.headers.append({"Accept", shape.cardinality == Cardinality::Single ? kObject : kJson});
    request.headers.append({"Content-Profile", kPublicSchema});
    request.headers.append({"Content-Type", kJson});
    if (shape.count != CountOption::None)
        request.headers.append({"Prefer", countName(shape.count).toLatin1()});
    return request;
}

}  // namespace norv::backend
