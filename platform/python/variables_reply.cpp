#include "platform/python/variables_reply.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace norv::python {

namespace {

qsizetype skipSpace(const QByteArray& text, qsizetype at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    return at;
}

// The end of the string token that starts at `at` (its opening quote), one past the closing quote.
qsizetype skipString(const QByteArray& text, qsizetype at) {
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return text.size();
}

// One past the value that starts at `at`; the text is known to be valid JSON.
qsizetype skipValue(const QByteArray& text, qsizetype at) {
    int depth = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            at = skipString(text, at) - 1;
            if (depth == 0) return at + 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) return at;
            if (--depth == 0) return at + 1;
        } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            return at;
        }
    }
    return at;
}

// The top-level keys of a valid JSON object text, in the order they are written.
QList<QString> keysInOrder(const QByteArray& text) {
    QList<QString> keys;
    qsizetype at = skipSpace(text, 0);
    if (at >= text.size() || text[at] != '{') return keys;
    ++at;
    while (true) {
        at = skipSpace(text, at);
        if (at >= text.size() || text[at] != '"') return keys;
        const qsizetype end = skipString(text, at);
        const QJsonDocument key = QJsonDocument::fromJson("[" + text.mid(at, end - at) + "]");
        keys.append(key.array().at(0).toString());
        at = skipSpace(text, end);
        if (at >= text.size() || text[at] != ':') return keys;
        at = skipValue(text, skipSpace(text, at + 1));
        at = skipSpace(text, at);
        if (at >= text.size() || text[at] != ',') return keys;
        ++at;
    }
}

}  // namespace

std::optional<QList<SessionVariable>> readVariablesReply(const QString& reply, QString* error) {
    const QByteArray text = reply.toUtf8();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error) *error = parseError.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        if (error) *error = QStringLiteral("the reply is not a JSON object");
        return std::nullopt;
    }
    // The object's own entries, walked rather than looked up: its lookup by key can miss a key it holds
    // (keys beyond the 16-bit range sort apart from the rest), and a key read again on its own is not
    // always read as the same text. The written order only orders these entries; it never adds a name.
    const QJsonObject object = document.object();
    QHash<QString, QJsonObject> entries;
    QList<QString> objectOrder;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (entries.contains(it.key())) continue;
        entries.insert(it.key(), it.value().toObject());
        objectOrder.append(it.key());
    }
    QList<SessionVariable> variables;
    variables.reserve(entries.size());
    const auto take = [&](const QString& name) {
        const auto entry = entries.constFind(name);
        if (entry == entries.constEnd()) return;
        variables.append({name, entry->value(QStringLiteral("value")).toString(),
                          entry->value(QStringLiteral("type")).toString()});
        entries.erase(entry);
    };
    for (const QString& name : keysInOrder(text)) take(name);
    // Names the written order did not give back come last, in the object's order.
    for (const QString& name : std::as_const(objectOrder)) take(name);
    return variables;
}

}  // namespace norv::python
