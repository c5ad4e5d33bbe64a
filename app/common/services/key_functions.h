#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace app {

// Fetches service keys from the backend's edge functions (get-openai-key, get-iproyal-proxy, ...) for the
// signed-in user, anew for every use; nothing is stored.
//
// Calls `function` with no body and reads the text `fields` of the JSON object it answers. Any failure
// (no answer, a status outside 200-299, a body that is no object, a field that is missing or no text)
// prints `failurePrefix` followed by the failure and yields nothing. The printed failure never holds a
// key: it names the function and what was wrong, not the values.
QCoro::Task<std::optional<QStringList>> fetchKeyFields(QString function, QStringList fields,
                                                       QString failurePrefix);

// fetchKeyFields for the one field "apiKey".
QCoro::Task<std::optional<QString>> fetchApiKey(QString function, QString failurePrefix);

}  // namespace app
