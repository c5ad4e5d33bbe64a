#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace norv::python {

// One variable of the session as the variables script reports it.
struct SessionVariable {
    QString name;
    QString value;
    QString type;
};

// Reads the variables script's reply: one JSON object, name to {"value", "type"}, in the order the names
// were first defined (kept here, unlike QJsonObject). A missing or non-text value or type reads as empty.
// Nothing (and `error` set) when the text is not a JSON object.
std::optional<QList<SessionVariable>> readVariablesReply(const QString& reply, QString* error);

}  // namespace norv::python
