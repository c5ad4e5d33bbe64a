#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>
#include <QStringView>
#include <string>
#include <vector>

#include "platform/richtext/delta.h"

namespace norv::richtext {

namespace {

// The text of a JSON string token (quotes included) that the parser has already found valid.
QString keyText(QStringView token) {
    const QStringView inner = token.mid(1, token.size() - 2);
    if (!inner.contains(QLatin1Char('\\'))) return inner.toString();
    const QByteArray wrapped = "[" + token.toUtf8() + "]";
    return QJsonDocument::fromJson(wrapped).array().first().toString();
}

// For each map in the top-level list, in order: the keys of its "attributes" map as the text lists
// them. The text is valid JSON (already parsed), so a plain walk over its tokens suffices.
std::vector<QStringList> attributeKeyOrders(QStringView text) {
    std::vector<QStringList> orders;
    int depth = 0;
    QString memberKey;  // the last key of an operation's own members
    bool inAttributes = false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            const qsizetype start = i;
            for (++i; i < size && text[i] != QLatin1Char('"'); ++i)
                if (text[i] == QLatin1Char('\\')) ++i;
            qsizetype next = i + 1;
            while (next < size && text[next].isSpace()) ++next;
            const bool isKey = next < size && text[next] == QLatin1Char(':');
            if (isKey && depth == 2) memberKey = keyText(text.mid(start, i - start + 1));
            if (isKey && depth == 3 && inAttributes)
                orders.back().append(keyText(text.mid(start, i - start + 1)));
        } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            ++depth;
            if (depth == 2 && c == QLatin1Char('{')) orders.emplace_back();
            inAttributes = inAttributes ||
                           (depth == 3 && c == QLatin1Char('{') && memberKey == QLatin1String("attributes"));
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            if (depth == 3) inAttributes = false;
            --depth;
        }
    }
    return orders;
}

Attributes inOrder(const Attributes& attributes, const QStringList& keys) {
    Attributes result;
    for (const QString& key : keys)
        if (attributes.contains(key)) result.insert(key, attributes.value(key));
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        if (!result.contains(it.key())) result.insert(it.key(), it.value());
    return result;
}

}  // namespace

Delta Delta::fromJsonText(QStringView text) {
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw DeltaError("Operation list is no JSON: " + error.errorString().toStdString());
    if (!parsed.isArray()) throw DeltaError("Operation list is not a list");
    const QJsonArray ops = parsed.array();
    const std::vector<QStringList> orders = attributeKeyOrders(text);
    Delta delta;
    for (qsizetype i = 0; i < ops.size(); ++i) {
        Op op = Op::fromJson(ops[i]);
        // A non-map element has thrown above, so the maps line up with the elements.
        if (op.attributes().size() > 1 && size_t(i) < orders.size())
            op.setAttributes(inOrder(op.attributes(), orders[size_t(i)]));
        delta.push(op);
    }
    return delta;
}

}  // namespace norv::richtext
