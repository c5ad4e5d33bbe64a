/*
 * Turns the raw HTTP answer to a query into a Response, or throws a BackendError. decode() first
 * rules out a missing answer, then parses the body, handles error statuses, and last fits the data
 * to the cardinality the query asked for. restError() reads the server's error body, and the small
 * helpers fix the wording of the row-count errors so that callers see the same text whichever
 * server answered.
 */
#include "platform/backend/http/rest_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace norv::backend {

namespace {

// Flattens a field of an error body to text: missing or null becomes empty, and a list or object
// is kept as compact JSON.
QString textOf(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isNull() || value.isUndefined()) return {};
    if (value.isDouble()) return QString::number(value.toDouble());
    return QString::fromUtf8(value.isArray()
                                 ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// Any JSON text, scalars too (a procedure may give back 3 or "text"), which QJsonDocument alone refuses.
std::optional<QJsonValue> parseJson(const QByteArray& body) {
    QJsonParseError error;
    // The brackets make any value a valid document: 3 becomes [3], and its first element is the
    // result. The size check turns away an empty body (no element) and text like 1,2 (two
    // elements).
    const QJsonDocument document = QJsonDocument::fromJson('[' + body + ']', &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) return std::nullopt;
    return document.array().first();
}

std::optional<qint64> rowCountIn(const QString& details) {
    // Finds 3 in "The result contains 3 rows" and also accepts "1 row"; details without such a
    // phrase give nothing.
    static const QRegularExpression rows(QStringLiteral("(\\d+) rows?"));
    const QRegularExpressionMatch match = rows.match(details);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toLongLong();
}

BackendError singleRowError(qint64 rows) {
    return BackendError(QStringLiteral("Cannot coerce the result to a single JSON object"),
                        QStringLiteral("PGRST116"), QStringLiteral("The result contains %1 rows").arg(rows),
                        {}, 406);
}

BackendError maybeSingleRowError(qint64 rows) {
    return BackendError(
        QStringLiteral("JSON object requested, multiple (or no) rows returned"), QStringLiteral("PGRST116"),
        QStringLiteral("Results contain %1 rows, application/vnd.pgrst.object+json requires 1 row").arg(rows),
        {}, 406);
}

}  // namespace

std::optional<qint64> contentRangeTotal(const QByteArray& header) {
    const qsizetype slash = header.lastIndexOf('/');
    if (slash < 0) return std::nullopt;
    bool ok = false;
    const qint64 total = header.mid(slash + 1).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(total) : std::nullopt;
}

BackendError restError(int status, const QByteArray& body, Cardinality cardinality) {
    const std::optional<QJsonValue> parsed = parseJson(body);
    // Not every error comes from the query interface; a gateway may send HTML or plain text. Such
    // a body becomes the message itself, and an empty one with status 503 becomes "HTTP status
    // 503".
    if (!parsed || !parsed->isObject() || !parsed->toObject().contains(QStringLiteral("message"))) {
        const QString text = QString::fromUtf8(body).trimmed();
        return BackendError(text.isEmpty() ? QStringLiteral("HTTP status %1").arg(status) : text, {}, {}, {},
                            status);
    }
    const QJsonObject error = parsed->toObject();
    const QString code = textOf(error.value(QStringLiteral("code")));
    const QString details = textOf(error.value(QStringLiteral("details")));
    // Servers of different versions word this one differently; the embedded engine's words are kept.
    if (code == QLatin1String("PGRST116") && cardinality == Cardinality::Single) {
        // Without a row count in the details, the server's own words are passed on below.
        if (const auto rows = rowCountIn(details)) return singleRowError(*rows);
    }
    return BackendError(textOf(error.value(QStringLiteral("message"))), code, details,
                        textOf(error.value(QStringLiteral("hint"))), status);
}

Response RestReply::decode(const Query& shape) const {
    if (status == 0)
        throw BackendError(
            networkError.isEmpty() ? QStringLiteral("no answer from the backend") : networkError, {}, {}, {},
            0);
    Response response;
    response.status = status;
    // The count stays unset unless the query asked for one, even if the header carries a total.
    if (shape.count != CountOption::None) response.count = contentRangeTotal(contentRange);
    // An empty body, as after a write that returns no rows, counts as null and not as malformed
    // JSON.
    const std::optional<QJsonValue> parsed =
        body.trimmed().isEmpty() ? std::optional<QJsonValue>(QJsonValue::Null) : parseJson(body);
    // The status is checked before the parse result, so an error answer with a body that is not
    // JSON still reaches restError() with its text.
    if (status >= 300) {
        // Older servers answer 404 with an empty list (or nothing) for an empty result.
        if (status == 404 && parsed && (parsed->isArray() || parsed->isNull())) {
            response.status = 200;
            response.data =
                shape.cardinality == Cardinality::Many ? QJsonValue(QJsonArray()) : QJsonValue::Null;
            // single() demands exactly one row, so an empty result is an error for it while the
            // other shapes return normally.
            if (shape.cardinality == Cardinality::Single) throw singleRowError(0);
            return response;
        }
        throw restError(status, body, shape.cardinality);
    }
    if (!parsed)
        throw BackendError(QStringLiteral("the backend answered with malformed JSON"), {}, {}, {}, 502);
    // A head query asks for the count alone, so whatever the body held is discarded.
    response.data = shape.head ? QJsonValue::Null : *parsed;
    // maybeSingle() reads the array and decides here, as the embedded engine does.
    if (shape.cardinality == Cardinality::MaybeSingle && response.data.isArray()) {
        const QJsonArray rows = response.data.toArray();
        // Two or more rows are an error, none gives null, and exactly one is unwrapped from its
        // array.
        if (rows.size() > 1) throw maybeSingleRowError(rows.size());
        response.data = rows.isEmpty() ? QJsonValue::Null : rows.first();
    }
    return response;
}

}  // namespace norv::backend
