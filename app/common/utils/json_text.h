#pragma once

#include <QJsonValue>
#include <QString>

namespace app {

// The text form of a JSON value as the readers of notes and answers show it: a text as it is, a whole number
// without a fraction, other numbers with every digit they hold, "true"/"false", an object as
// "{key: value, ...}", a list as "[a, b]", null (and a missing value) as "null".
QString jsonTextForm(const QJsonValue& value);

}  // namespace app
