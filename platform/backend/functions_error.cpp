/*
 * Builds the edge-function exceptions, passing message, details and status to BackendError while
 * keeping the whole answer in `response`.
 */
#include "platform/backend/functions_error.h"

namespace norv::backend {

namespace {

// Stands in for an answer that never came; status 0 is no HTTP status.
FunctionResponse noAnswer() {
    FunctionResponse response;
    response.status = 0;
    response.data = QJsonValue::Null;
    return response;
}

}  // namespace

// The base is initialised first, so answer.status is read before the answer is moved.
FunctionsError::FunctionsError(QString message, FunctionResponse answer, QString details)
    : BackendError(std::move(message), {}, std::move(details), {}, answer.status),
      response(std::move(answer)) {}

// The response is copied, not moved, because its body is read in the same call.
FunctionsHttpError::FunctionsHttpError(FunctionResponse response)
    : FunctionsError(QStringLiteral("Edge Function returned a non-2xx status code"), response,
                     QString::fromUtf8(response.body)) {}

FunctionsRelayError::FunctionsRelayError(FunctionResponse response)
    : FunctionsError(QStringLiteral("Relay Error invoking the Edge Function"), response,
                     QString::fromUtf8(response.body)) {}

FunctionsFetchError::FunctionsFetchError(QString cause)
    : FunctionsError(QStringLiteral("Failed to send a request to the Edge Function"), noAnswer(),
                     std::move(cause)) {}

}  // namespace norv::backend
