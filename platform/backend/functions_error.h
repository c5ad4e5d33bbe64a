#pragma once

#include "platform/backend/backend_error.h"
#include "platform/backend/functions_transport.h"

namespace norv::backend {

// A failed edge-function call, with the messages of the hosted client. Derived from BackendError so that
// callers that report any backend failure catch these too.
class FunctionsError : public BackendError {
public:
    FunctionsError(QString message, FunctionResponse response, QString details);

    // The answer as it came (status 0 and no body when none came). The function's own error body is
    // not turned into the message: read it here.
    FunctionResponse response;
};

// The function answered with a status outside 200-299.
class FunctionsHttpError : public FunctionsError {
public:
    explicit FunctionsHttpError(FunctionResponse response);
};

// The platform could not run the function (response header x-relay-error: true).
class FunctionsRelayError : public FunctionsError {
public:
    explicit FunctionsRelayError(FunctionResponse response);
};

// No answer came; `details` says why.
class FunctionsFetchError : public FunctionsError {
public:
    explicit FunctionsFetchError(QString cause);
};

}  // namespace norv::backend
