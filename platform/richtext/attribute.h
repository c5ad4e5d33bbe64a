#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace norv::richtext {

// Formatting of a document is a map from attribute key to value, carried by inserts. An absent map
// and an empty map mean the same: no formatting. In a change, a key whose value is null removes it.
using Attributes = QJsonObject;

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
