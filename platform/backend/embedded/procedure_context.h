#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <functional>

#include "platform/backend/embedded/sqlite_connection.h"
#include "platform/backend/query.h"

namespace norv::backend {

class EmbeddedEngine;

// What a procedure sees: the request's transaction, the signed-in user, and queries under the row rules.
class ProcedureContext {
public:
    ProcedureContext(EmbeddedEngine& engine, const QString& userId) : engine_(engine), userId_(userId) {}

    const QString& userId() const { return userId_; }
    embedded::SqliteConnection& connection();
    // Runs a query inside the same transaction, as the signed-in user.
    Response execute(const Query& query);

private:
    EmbeddedEngine& engine_;
    QString userId_;
};

using Procedure = std::function<QJsonValue(ProcedureContext&, const QJsonObject& params)>;

}  // namespace norv::backend
