#pragma once

#include <QByteArray>
#include <QString>

#include "platform/backend/backend_error.h"
#include "platform/backend/query.h"

namespace norv::backend {

// What the REST query interface answered to one request, decoded as the embedded transport answers
// the same query: rows, the object of single(), counts from Content-Range, and errors as BackendError
// with the codes and messages the embedded engine raises.
struct RestReply {
    int status = 0;           // 0: no answer came (the network failed)
    QString networkError;     // why, when status is 0
    QByteArray contentRange;  // the Content-Range header
    QByteArray body;

    // Throws BackendError for an error answer or a failed connection.
    Response decode(const Query& shape) const;
};

// The error an error body stands for; `status` is the HTTP status.
BackendError restError(int status, const QByteArray& body, Cardinality cardinality);

// The total of a Content-Range header ("0-9/137" -> 137); none for "*" or a malformed header.
std::optional<qint64> contentRangeTotal(const QByteArray& header);

}  // namespace norv::backend
