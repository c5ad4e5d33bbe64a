#include "platform/backend/functions_client.h"

namespace norv::backend {

namespace {

// Holds the transport itself: the client may be a temporary that is gone before the answer comes.
QCoro::Task<FunctionResponse> call(std::shared_ptr<FunctionsTransport> transport, QString name,
                                   FunctionInvokeOptions options) {
    auto pending = transport->invoke(std::move(name), std::move(options));
    FunctionResponse response = co_await pending;
    if (response.headers.value(QStringLiteral("x-relay-error")) == QLatin1String("true"))
        throw FunctionsRelayError(std::move(response));
    if (!response.ok()) throw FunctionsHttpError(std::move(response));
    co_return response;
}

}  // namespace

FunctionsClient::FunctionsClient(std::shared_ptr<FunctionsTransport> transport)
    : transport_(std::move(transport)) {}

QCoro::Task<FunctionResponse> FunctionsClient::invoke(QString name, FunctionInvokeOptions options) const {
    return call(transport_, std::move(name), std::move(options));
}

}  // namespace norv::backend
