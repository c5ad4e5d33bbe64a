#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <utility>

#include "platform/backend/query.h"

namespace norv::test {

// The query string of a request, decoded the way the hosted REST service reads it: pairs in order,
// repeats kept, '+' read as a space.
using QueryParams = QList<std::pair<QString, QString>>;
QueryParams decodeQueryString(const QByteArray& encodedQuery);

// Reads a REST request on /rest/v1/<table> back into the Query the client built. `headers` are lower-cased
// names (prefer, accept, range). Malformed requests throw BackendError with the service's code.
backend::Query restRequestToQuery(const QByteArray& method, const QString& table, const QueryParams& params,
                                  const QHash<QByteArray, QByteArray>& headers, const QByteArray& body);

// Reads a call on /rest/v1/rpc/<function>: arguments from the JSON body (POST) or from the query (GET);
// with POST the query string shapes the returned set.
backend::RpcCall restRequestToRpc(const QByteArray& method, const QString& function,
                                  const QueryParams& params, const QHash<QByteArray, QByteArray>& headers,
                                  const QByteArray& body);

// The terms of an `order` parameter; `referencedTable` is set on every term.
QList<backend::OrderTerm> parseOrderParam(const QString& value, const QString& referencedTable = {});

// "<first>-<last>/<total>" as the service answers reads ("*/<total>" when no row came back).
QByteArray contentRange(qint64 offset, qint64 rows, std::optional<qint64> total);

}  // namespace norv::test
