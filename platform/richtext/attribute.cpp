/*
 * Keeps formatting as an ordered list of key and value pairs, writes it as JSON text, and sorts
 * keys into inline and block scope. Changes go through insert, which holds each key to one entry;
 * equality relies on that. The text form walks the list itself, since a QJsonObject would lose the
 * order, and hands each key and value to the free appendJsonText. The registry functions read one
 * fixed table, and the two filters split a map by it.
 */
#include "platform/richtext/attribute.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <utility>

namespace norv::richtext {

namespace {

// The table is built at the first call and not changed afterwards. A block key needs a row here:
// without one it counts as inline, and fromKeyValue gives nothing for it.
const QHash<QString, AttributeScope>& registry() {
    static const QHash<QString, AttributeScope> known = {
        {keys::bold, AttributeScope::Inline},      {keys::italic, AttributeScope::Inline},
        {keys::underline, AttributeScope::Inline}, {keys::strike, AttributeScope::Inline},
        {keys::color, AttributeScope::Inline},     {keys::background, AttributeScope::Inline},
        {keys::link, AttributeScope::Inline},      {keys::placeholder, AttributeScope::Inline},
        {keys::header, AttributeScope::Block},     {keys::align, AttributeScope::Block},
        {keys::list, AttributeScope::Block},       {keys::blockquote, AttributeScope::Block},
        {keys::codeBlock, AttributeScope::Block},  {keys::indent, AttributeScope::Block},
    };
    return known;
}

// The letter after the backslash of a character JSON escapes by one; 0 for the others.
char shortEscape(char16_t u) {
    static constexpr std::pair<char16_t, char> kShort[] = {
        {u'"', '"'}, {u'\\', '\\'}, {u'\b', 'b'}, {u'\f', 'f'}, {u'\n', 'n'}, {u'\r', 'r'}, {u'\t', 't'},
    };
    for (const auto& [character, letter] : kShort)
        if (character == u) return letter;
    return 0;
}

}  // namespace

Attributes::Attributes(std::initializer_list<Entry> entries) {
    entries_.reserve(qsizetype(entries.size()));
    // Through insert, so a repeated key keeps its first place and takes the last value.
    for (const Entry& entry : entries) insert(entry.first, entry.second);
}

Attributes::Attributes(const QJsonObject& object) {
    entries_.reserve(object.size());
    // Appended without a search, as a JSON object holds each key once.
    for (auto it = object.begin(); it != object.end(); ++it) entries_.append({it.key(), it.value()});
}

QStringList Attributes::keys() const {
    QStringList result;
    result.reserve(entries_.size());
    for (const Entry& entry : entries_) result.append(entry.first);
    return result;
}

void Attributes::insert(const QString& key, const QJsonValue& value) {
    const qsizetype index = indexOf(QStringView(key));
    if (index >= 0)
        entries_[index].second = value;
    else
        entries_.append({key, value});
}

// Returns the entry after the erased one, so a loop can go on from there; iterators taken earlier
// must not be used again. The argument must point at an entry of this map, not at its end.
Attributes::ConstIterator Attributes::erase(ConstIterator it) {
    return ConstIterator(entries_.erase(it.it_));
}

// The order in which keys were set is lost here, as QJsonObject sorts them. An undefined value
// leaves its key out, while the text form writes it as null.
QJsonObject Attributes::toJsonObject() const {
    QJsonObject object;
    for (const Entry& entry : entries_) object.insert(entry.first, entry.second);
    return object;
}

QString Attributes::toJsonText() const {
    QString out;
    appendJsonText(out);
    return out;
}

void Attributes::appendJsonText(QString& out) const {
    out += QLatin1Char('{');
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (i > 0) out += QLatin1Char(',');
        // Qualified because the member of the same name hides the free function. The key becomes a
        // string value on the way and is escaped like any other.
        norv::richtext::appendJsonText(out, entries_[i].first);
        out += QLatin1Char(':');
        norv::richtext::appendJsonText(out, entries_[i].second);
    }
    out += QLatin1Char('}');
}

bool Attributes::operator==(const Attributes& other) const {
    if (entries_.size() != other.entries_.size()) return false;
    if (entries_.constData() == other.entries_.constData()) return true;  // copies of one map
    // Sizes are equal and no key occurs twice, so finding each entry of this map in the other is
    // enough; the other need not be searched in turn.
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        // Mostly both maps list their keys alike.
        if (other.entries_[i].first == entry.first) {
            if (other.entries_[i].second != entry.second) return false;
            continue;
        }
        // The order differs here: for bold, italic against italic, bold, the key bold is found at
        // index 1 and its value compared there.
        const qsizetype index = other.indexOf(QStringView(entry.first));
        if (index < 0 || other.entries_[index].second != entry.second) return false;
    }
    return true;
}

void appendJsonText(QString& out, const QJsonValue& value) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (value.type()) {
        case QJsonValue::String: {
            // Escaped as QJsonDocument escapes: quotes, backslashes and control characters only.
            const QString text = value.toString();
            // Room for the text and its two quotes; escapes make it grow further.
            out.reserve(out.size() + text.size() + 2);
            out += QLatin1Char('"');
            const qsizetype size = text.size();
            for (qsizetype i = 0; i < size; ++i) {
                const char16_t u = text[i].unicode();
                if (QChar::isSurrogate(u)) {
                    // A pair goes as it is; a lone half as an escape, as Qt writes it.
                    if (QChar::isHighSurrogate(u) && i + 1 < size && text[i + 1].isLowSurrogate()) {
                        out += text[i];
                        // Steps over the low half too, so the loop doesn't meet it alone and
                        // escape it.
                        out += text[++i];
                    } else {
                        out += QLatin1String("\\u");
                        // Four hex digits from the highest down: D83D gives d, 8, 3, d.
                        for (int shift = 12; shift >= 0; shift -= 4)
                            out += QLatin1Char(kHex[(u >> shift) & 0xF]);
                    }
                    continue;
                }
                if (u >= 0x20 && u != u'"' && u != u'\\') {
                    out += QChar(u);
                    continue;
                }
                out += QLatin1Char('\\');
                if (const char letter = shortEscape(u)) {
                    out += QLatin1Char(letter);
                } else {
                    out += QLatin1String("u00");
                    out += QLatin1Char(kHex[u >> 4]);
                    out += QLatin1Char(kHex[u & 0xF]);
                }
            }
            out += QLatin1Char('"');
            return;
        }
        case QJsonValue::Bool:
            out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
            return;
        case QJsonValue::Null:
        // JSON has no undefined, so it is written as null, which in a change removes the key.
        case QJsonValue::Undefined:
            out += QLatin1String("null");
            return;
        default: {
            // Numbers, lists and maps as Qt writes them.
            QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
            // A QJsonDocument holds only an array or an object, so the value is wrapped in an
            // array and the brackets are cut off: 12 is written as [12], and the middle 2 of its 4
            // bytes remain.
            out += QString::fromUtf8(text.mid(1, text.size() - 2));
        }
    }
}

bool AttributeRegistry::isKnown(const QString& key) {
    return registry().contains(key);
}

AttributeScope AttributeRegistry::scopeOf(const QString& key) {
    return registry().value(key, AttributeScope::Inline);
}

// The value is taken as it is, without a check that it suits the key; a null one makes an
// attribute that removes the key.
std::optional<Attribute> AttributeRegistry::fromKeyValue(const QString& key, const QJsonValue& value) {
    const auto found = registry().constFind(key);
    if (found == registry().constEnd()) return std::nullopt;
    return Attribute{key, found.value(), value};
}

// Together with inlineOnly this splits a map without loss: from header, bold and an unknown key,
// header comes here and the other two go there, each part in the original order and null values
// included.
Attributes AttributeRegistry::blockOnly(const Attributes& attributes) {
    Attributes result;
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        if (isBlock(it.key())) result.insert(it.key(), it.value());
    return result;
}

Attributes AttributeRegistry::inlineOnly(const Attributes& attributes) {
    Attributes result;
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        if (!isBlock(it.key())) result.insert(it.key(), it.value());
    return result;
}

}  // namespace norv::richtext
