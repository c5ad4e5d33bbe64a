#pragma once

#include <QString>
#include <memory>

#include "platform/backend/functions_error.h"
#include "platform/backend/functions_transport.h"

namespace norv::backend {

// Calls edge functions by name. Cheap to copy; copies share the transport.
class FunctionsClient {
public:
    explicit FunctionsClient(std::shared_ptr<FunctionsTransport> transport);

    // The function's 2xx answer. Throws FunctionsRelayError when the platform could not run the function,
    // FunctionsHttpError for any other status outside 200-299, FunctionsFetchError when no answer came.
    QCoro::Task<FunctionResponse> invoke(QString name, FunctionInvokeOptions options = {}) const;

    const std::shared_ptr<FunctionsTransport>& transport() const { return transport_; }

private:
    std::shared_ptr<FunctionsTransport> transport_;
};

}  // namespace norv::backend
