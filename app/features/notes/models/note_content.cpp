/*
 * Reads and writes the link payloads embedded in a note's operation list, and strips hint text
 * from it. Link payloads come in several shapes, so reading tries the JSON object form first and
 * falls back to treating the payload as a bare title. Stripping works on a Delta; the JSON
 * overload converts to one and back.
 */
#include "app/features/notes/models/note_content.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace app::note_content {

using norv::richtext::Delta;
using norv::richtext::Op;

namespace {

std::optional<LinkTarget> readLinkObject(const QJsonObject& object) {
    const QJsonValue id = object.value(QStringLiteral("id"));
    // An id of another type, such as a number, disqualifies the object, and the caller then falls
    // back to a legacy link.
    if (!id.isString() && !id.isNull() && !id.isUndefined()) return std::nullopt;
    LinkTarget target;
    // Sets the optional even without an id: the target then holds an empty id and isLegacy() stays
    // false.
    target.id = id.isString() ? id.toString() : QString();
    const QJsonValue title = object.value(QStringLiteral("title"));
    if (title.isString()) target.title = title.toString();
    return target;
}

LinkTarget legacyLink(const QString& title) {
    return LinkTarget{std::nullopt, title};
}

// Text of a JSON value as it is written compactly.
QString compactText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // 17 significant digits are enough to tell any two doubles apart, at the price of longer
    // texts: 0.1 becomes 0.10000000000000001.
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', 17);
    return QStringLiteral("null");
}

// Escapes a text as a JSON string literal, leaving non-ASCII characters as they are.
QString jsonString(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '"':
                out += QStringLiteral("\\\"");
                break;
            case '\\':
                out += QStringLiteral("\\\\");
                break;
            case '\b':
                out += QStringLiteral("\\b");
                break;
            case '\f':
                out += QStringLiteral("\\f");
                break;
            case '\n':
                out += QStringLiteral("\\n");
                break;
            case '\r':
                out += QStringLiteral("\\r");
                break;
            case '\t':
                out += QStringLiteral("\\t");
                break;
            default:
                if (c.unicode() < 0x20)
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    out += c;
        }
    }
    out += u'"';
    return out;
}

// Only the boolean true on non-empty text counts. An embed, or a value such as false, does not
// make an operation a placeholder.
bool marksPlaceholder(const Op& op) {
    return op.isText() && !op.text().isEmpty() &&
           op.attributes().value(QLatin1String(kPlaceholder)) == QJsonValue(true);
}

}  // namespace

LinkTarget readLinkPayload(const QJsonValue& payload) {
    if (payload.isString()) {
        const QString text = payload.toString();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        // A title can itself be valid JSON: "[1]" parses, but is no object, so it stays a legacy
        // title. So does the whole text of an object whose id has the wrong type.
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            if (auto target = readLinkObject(document.object())) return *target;
        }
        return legacyLink(text);
    }
    if (payload.isObject()) {
        if (auto target = readLinkObject(payload.toObject())) return *target;
    }
    return legacyLink(compactText(payload));
}

// Both values pass through jsonString, so a quote or backslash in a title cannot end the literal
// early. An empty id is written as "", which readLinkPayload returns as an empty id, not as a
// legacy link.
QString writeLinkPayload(const QString& id, const QString& title) {
    return QStringLiteral("{\"id\":") + jsonString(id) + QStringLiteral(",\"title\":") + jsonString(title) +
           u'}';
}

QString pdfFileName(const QJsonValue& payload) {
    return payload.isString() ? payload.toString() : compactText(payload);
}

QList<DocumentLink> findLinks(const QJsonArray& operations) {
    static const std::pair<const char*, LinkKind> kinds[] = {
        {kNoteLink, LinkKind::Note}, {kCanvasLink, LinkKind::Canvas}, {kPdfLink, LinkKind::Pdf}};
    QList<DocumentLink> links;
    for (const QJsonValue& operation : operations) {
        const QJsonValue insert = operation.toObject().value(QStringLiteral("insert"));
        // Text inserts, and operations without an insert, carry no embed.
        if (!insert.isObject()) continue;
        const QJsonObject embed = insert.toObject();
        for (const auto& [name, kind] : kinds) {
            const auto member = embed.constFind(QLatin1String(name));
            if (member != embed.constEnd()) links.append(DocumentLink{kind, *member});
        }
    }
    return links;
}

// Positions count in the cleaned document. For "Hi", the hint "Name", "!" and the hint "Date", the
// runs are recorded at 2 and 3; hints standing side by side share one position.
Delta withoutPlaceholders(const Delta& delta, QList<PlaceholderRun>* taken) {
    Delta cleaned;
    qsizetype position = 0;
    for (const Op& op : delta.ops()) {
        if (marksPlaceholder(op)) {
            if (taken) taken->append(PlaceholderRun{position, op.text(), op.attributes().toJsonObject()});
            continue;
        }
        norv::richtext::Attributes attributes = op.attributes();
        // Still needed after the check above: the key may sit on an embed or a retain, or hold a
        // value other than true.
        attributes.remove(QLatin1String(kPlaceholder));
        // A delete adds no length to the cleaned document, so it passes through without moving the
        // position.
        if (op.isDelete()) {
            cleaned.push(op);
            continue;
        }
        Op copy = op;
        copy.setAttributes(attributes);
        cleaned.push(copy);  // push drops empty inserts and retains
        position += op.length();
    }
    return cleaned;
}

QJsonArray withoutPlaceholders(const QJsonArray& operations, QList<PlaceholderRun>* taken) {
    return withoutPlaceholders(Delta::fromJson(operations), taken).toJson();
}

// Wider than marksPlaceholder: the key counts whatever its value and whatever the operation,
// matching all that withoutPlaceholders would remove.
bool mentionsPlaceholder(const QJsonArray& operations) {
    const QString key = QLatin1String(kPlaceholder);
    for (const QJsonValue& op : operations) {
        const QJsonValue attributes = op.toObject().value(QLatin1String("attributes"));
        if (attributes.isObject() && attributes.toObject().contains(key)) return true;
    }
    return false;
}

}  // namespace app::note_content
