#pragma once

#include <QJsonValue>
#include <QVariant>
#include <optional>

// One stored preference in the JSON file. Each value carries its type next to it, because JSON alone cannot
// tell an int from a double and the application must get back exactly the type it stored.
namespace norv::preferences_entry {

enum class Type { Bool, Int, Double, String, StringList };

// Converts a channel argument to the stored form when it holds a value of `type`; ints accept any integer
// width, doubles accept integers too, string lists accept lists whose items are all strings.
std::optional<QJsonValue> encode(Type type, const QVariant& value);

// Reads a stored entry back as the value the channel sends: bool, qint64, double, QString, or a
// QVariantList of QStrings. Empty when the entry is malformed.
std::optional<QVariant> decode(const QJsonValue& entry);

}  // namespace norv::preferences_entry
