#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <initializer_list>
#include <optional>
#include <utility>

namespace norv::richtext {

// Formatting of a document is a map from attribute key to value, carried by inserts. An absent map
// and an empty map mean the same: no formatting. In a change, a key whose value is null removes it.
// Keys keep the order in which they were set, so that a document's text form lists them as they were
// made (a key set again keeps its place; one removed and set again goes last); equality ignores the
// order. Maps hold a handful of keys, so a shared list searched from the front beats any hashing.
class Attributes {
public:
    using Entry = std::pair<QString, QJsonValue>;

    class ConstIterator {
    public:
        ConstIterator() = default;
        explicit ConstIterator(QList<Entry>::const_iterator it) : it_(it) {}
        const QString& key() const { return it_->first; }
        const QJsonValue& value() const { return it_->second; }
        const Entry& operator*() const { return *it_; }
        const Entry* operator->() const { return &*it_; }
        ConstIterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator==(const ConstIterator&) const = default;

    private:
        friend class Attributes;
        QList<Entry>::const_iterator it_;
    };

    Attributes() = default;
    // Later entries of a key replace earlier ones.
    Attributes(std::initializer_list<Entry> entries);
    // Implicit, as JSON maps read from operation lists are attributes; the members come in the
    // object's own (sorted) order.
    Attributes(const QJsonObject& object);

    ConstIterator begin() const { return ConstIterator(entries_.cbegin()); }
    ConstIterator end() const { return ConstIterator(entries_.cend()); }
    bool isEmpty() const { return entries_.isEmpty(); }
    qsizetype size() const { return entries_.size(); }
    QStringList keys() const;

    bool contains(const QString& key) const { return indexOf(QStringView(key)) >= 0; }
    bool contains(QStringView key) const { return indexOf(key) >= 0; }
    bool contains(QLatin1StringView key) const { return indexOf(key) >= 0; }
    // Undefined when the key is absent, as for a JSON object.
    QJsonValue value(const QString& key) const { return valueAt(indexOf(QStringView(key))); }
    QJsonValue value(QStringView key) const { return valueAt(indexOf(key)); }
    QJsonValue value(QLatin1StringView key) const { return valueAt(indexOf(key)); }

    // Sets a key: in its place when present, else last.
    void insert(const QString& key, const QJsonValue& value);
    void remove(QStringView key) { removeAt(indexOf(key)); }
    void remove(QLatin1StringView key) { removeAt(indexOf(key)); }
    ConstIterator erase(ConstIterator it);

    QJsonObject toJsonObject() const;
    // Compact JSON text with the keys in their order.
    QString toJsonText() const;
    void appendJsonText(QString& out) const;

    // Same keys with equal values, in any order.
    bool operator==(const Attributes& other) const;

private:
    template <typename Key>
    qsizetype indexOf(Key key) const {
        for (qsizetype i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key) return i;
        return -1;
    }
    QJsonValue valueAt(qsizetype index) const {
        return index < 0 ? QJsonValue(QJsonValue::Undefined) : entries_[index].second;
    }
    void removeAt(qsizetype index) {
        if (index >= 0) entries_.removeAt(index);
    }

    QList<Entry> entries_;
};

// Appends `value` as compact JSON text (as QJsonDocument writes it) to `out`.
void appendJsonText(QString& out, const QJsonValue& value);

// Where an attribute applies: to characters (and embeds), or to a whole line (held by its line break).
enum class AttributeScope { Inline, Block };

// Attribute keys the editor knows.
namespace keys {
inline const QString bold = QStringLiteral("bold");
inline const QString italic = QStringLiteral("italic");
inline const QString underline = QStringLiteral("underline");
inline const QString strike = QStringLiteral("strike");
inline const QString color = QStringLiteral("color");
inline const QString background = QStringLiteral("background");
inline const QString link = QStringLiteral("link");
inline const QString placeholder = QStringLiteral("placeholder");
inline const QString header = QStringLiteral("header");
inline const QString align = QStringLiteral("align");
inline const QString list = QStringLiteral("list");
inline const QString blockquote = QStringLiteral("blockquote");
inline const QString codeBlock = QStringLiteral("code-block");
inline const QString indent = QStringLiteral("indent");
}  // namespace keys

// Values of the "list" attribute.
namespace list_values {
inline const QString bullet = QStringLiteral("bullet");
inline const QString ordered = QStringLiteral("ordered");
inline const QString checked = QStringLiteral("checked");
inline const QString unchecked = QStringLiteral("unchecked");
}  // namespace list_values

// One attribute to apply: key, scope and value. A null value removes the key.
struct Attribute {
    QString key;
    AttributeScope scope = AttributeScope::Inline;
    QJsonValue value;

    bool isUnset() const { return value.isNull() || value.isUndefined(); }
    // The same key with a null value: applying it removes the attribute.
    Attribute unset() const { return {key, scope, QJsonValue::Null}; }

    bool operator==(const Attribute&) const = default;

    static Attribute bold() { return {keys::bold, AttributeScope::Inline, true}; }
    static Attribute italic() { return {keys::italic, AttributeScope::Inline, true}; }
    static Attribute underline() { return {keys::underline, AttributeScope::Inline, true}; }
    static Attribute strike() { return {keys::strike, AttributeScope::Inline, true}; }
    static Attribute color(const QString& hex) { return {keys::color, AttributeScope::Inline, hex}; }
    static Attribute background(const QString& hex) {
        return {keys::background, AttributeScope::Inline, hex};
    }
    static Attribute link(const QString& url) { return {keys::link, AttributeScope::Inline, url}; }
    static Attribute placeholder() { return {keys::placeholder, AttributeScope::Inline, true}; }
    static Attribute header(int level) { return {keys::header, AttributeScope::Block, level}; }
    static Attribute align(const QString& value) { return {keys::align, AttributeScope::Block, value}; }
    static Attribute list(const QString& value) { return {keys::list, AttributeScope::Block, value}; }
    static Attribute blockquote() { return {keys::blockquote, AttributeScope::Block, true}; }
    static Attribute codeBlock() { return {keys::codeBlock, AttributeScope::Block, true}; }
    static Attribute indent(int level) { return {keys::indent, AttributeScope::Block, level}; }
    // An attribute the registry does not know (for example a caller's own inline mark).
    static Attribute custom(const QString& key, const QJsonValue& value,
                            AttributeScope scope = AttributeScope::Inline) {
        return {key, scope, value};
    }
};

// The attributes the editor knows by key. Keys it does not know are still kept in documents with
// their values; they are treated as inline marks.
class AttributeRegistry {
public:
    static bool isKnown(const QString& key);
    // The scope of a known key; unknown keys count as inline.
    static AttributeScope scopeOf(const QString& key);
    static bool isBlock(const QString& key) { return scopeOf(key) == AttributeScope::Block; }
    // The attribute for a known key and value; nothing for an unknown key.
    static std::optional<Attribute> fromKeyValue(const QString& key, const QJsonValue& value);

    // Only the block (or only the inline) entries of a map.
    static Attributes blockOnly(const Attributes& attributes);
    static Attributes inlineOnly(const Attributes& attributes);
};

}  // namespace norv::richtext
