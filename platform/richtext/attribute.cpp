#include "platform/richtext/attribute.h"

#include <QHash>

namespace norv::richtext {

namespace {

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

}  // namespace

bool AttributeRegistry::isKnown(const QString& key) {
    return registry().contains(key);
}

AttributeScope AttributeRegistry::scopeOf(const QString& key) {
    return registry().value(key, AttributeScope::Inline);
}

std::optional<Attribute> AttributeRegistry::fromKeyValue(const QString& key, const QJsonValue& value) {
    const auto found = registry().constFind(key);
    if (found == registry().constEnd()) return std::nullopt;
    return Attribute{key, found.value(), value};
}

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
