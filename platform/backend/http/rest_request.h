#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

#include "platform/backend/query.h"

namespace norv::backend {

// One call of the REST query interface, before the service's address and credentials are added:
// the method, the path below /rest/v1 with its percent-encoded query string, the headers that depend on
// the query (Accept, Prefer, profiles, ...) and the JSON body.
struct RestRequest {
    QByteArray method;
    QString target;  // "/notes?select=*&id=eq.7": path and query string, already percent-encoded
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;  // empty: none is sent

    QByteArray header(const QByteArray& name) const;
    bool operator==(const RestRequest&) const = default;
};

// The request a table query becomes.
RestRequest restRequest(const Query& query);
// The request a procedure call becomes: POST /rpc/<function>, its result shaped by `call.shape`.
RestRequest restRpcRequest(const RpcCall& call);

// Percent-encodes everything but letters, digits, `-._~` and the filter grammar's `(),*:`, which the
// query-string parser reads literally; `+`, `&`, `=`, `#`, `%`, quotes, spaces and non-ASCII are encoded,
// so no value can end its parameter or start another.
QByteArray encodeQueryPart(const QString& text);

// A select list without the whitespace outside double quotes, as the REST interface is sent it.
QString compactSelect(const QString& columns);

}  // namespace norv::backend
