#include "platform/backend/backend_client.h"

#include <stdexcept>

namespace norv::backend {

namespace {

std::unique_ptr<BackendClient>& sharedClient() {
    static std::unique_ptr<BackendClient> client;
    return client;
}

}  // namespace

BackendClient::BackendClient(std::shared_ptr<Transport> transport) : transport_(std::move(transport)) {
    if (!transport_) throw std::invalid_argument("BackendClient needs a transport");
}

QueryBuilder BackendClient::from(const QString& table) const { return QueryBuilder(transport_, table); }

FilterBuilder BackendClient::rpc(const QString& function, const QJsonObject& params) const {
    return FilterBuilder(transport_, function, params);
}

void BackendClient::initialize(std::shared_ptr<Transport> transport) {
    sharedClient() = std::make_unique<BackendClient>(std::move(transport));
}

BackendClient& BackendClient::instance() {
    if (!sharedClient())
        throw std::logic_error("BackendClient::instance() was called before BackendClient::initialize()");
    return *sharedClient();
}

bool BackendClient::isInitialized() { return sharedClient() != nullptr; }

}  // namespace norv::backend
