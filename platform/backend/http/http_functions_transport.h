#pragma once

#include <QUrl>
#include <functional>

#include "platform/backend/functions_transport.h"
#include "platform/backend/http/hosted_endpoint.h"

namespace norv::backend {

// Edge functions of a hosted project at <project URL>/functions/v1/<name>. The bearer is the signed-in
// user's token (asked of `accessToken` at every call), else the project key unless that is a new-format
// key, which is no JWT. An object or array body travels as JSON, a string as plain text; the caller's
// headers come last and win. Every answer is given back as it came; no answer throws FunctionsFetchError.
class HttpFunctionsTransport : public FunctionsTransport {
public:
    HttpFunctionsTransport(QUrl base, QString anonKey, std::function<QString()> accessToken);

    // `name` may go on with a sub-path and a query ("name/sub?x=1"), which are sent as written.
    QCoro::Task<FunctionResponse> invoke(QString name, FunctionInvokeOptions options) override;

private:
    HostedEndpoint endpoint_;
    std::function<QString()> accessToken_;
};

}  // namespace norv::backend
