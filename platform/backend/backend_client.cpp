/*
 * Hands out request builders and service clients over one BackendServices bundle, and holds the
 * process-wide client behind initialize() and instance(). Table requests and function calls go
 * through the one Transport pointer, while accounts, storage and functions are optional and
 * checked at each access. initialize() has to run before instance(). A later initialize() destroys
 * the earlier client, so a reference taken from instance() must not be kept across it.
 */
#include "platform/backend/backend_client.h"

#include <QCoreApplication>
#include <stdexcept>

namespace norv::backend {

namespace {

std::unique_ptr<BackendClient>& sharedClient() {
    // Built on first use; it holds null until a client is set, and again once the post routine
    // below has run.
    static std::unique_ptr<BackendClient> client;
    return client;
}

// The embedded backend closes its database on worker threads that only answer while the application object
// lives; a client left for the static destructors would never close it. So the client goes with the
// application object.
void replaceSharedClient(std::unique_ptr<BackendClient> next) {
    static bool releasedWithApplication = false;
    // One registration is enough, since the routine empties whatever client is held when it runs.
    // Without an application object the registration waits for a later call.
    if (!releasedWithApplication && QCoreApplication::instance()) {
        qAddPostRoutine([] { sharedClient().reset(); });
        releasedWithApplication = true;
    }
    sharedClient() = std::move(next);
}

}  // namespace

// A client over tables alone: from() and rpc() work, while auth(), storage() and functions()
// throw.
BackendClient::BackendClient(std::shared_ptr<Transport> transport)
    : BackendClient(BackendServices{std::move(transport), nullptr, nullptr, nullptr}) {}

BackendClient::BackendClient(BackendServices services) : services_(std::move(services)) {
    // The member is tested, not the parameter, which has already been moved from.
    if (!services_.tables) throw std::invalid_argument("BackendClient needs a transport");
}

QueryBuilder BackendClient::from(const QString& table) const {
    return QueryBuilder(services_.tables, table);
}

FilterBuilder BackendClient::rpc(const QString& function, const QJsonObject& params) const {
    return FilterBuilder(services_.tables, function, params);
}

AuthClient& BackendClient::auth() const {
    if (!services_.auth) throw std::logic_error("this backend client has no authentication service");
    return *services_.auth;
}

StorageClient BackendClient::storage() const {
    if (!services_.storage) throw std::logic_error("this backend client has no storage service");
    return StorageClient(services_.storage);
}

FunctionsClient BackendClient::functions() const {
    if (!services_.functions) throw std::logic_error("this backend client has no functions service");
    return FunctionsClient(services_.functions);
}

void BackendClient::initialize(std::shared_ptr<Transport> transport) {
    replaceSharedClient(std::make_unique<BackendClient>(std::move(transport)));
}

void BackendClient::initialize(BackendServices services) {
    replaceSharedClient(std::make_unique<BackendClient>(std::move(services)));
}

BackendClient& BackendClient::instance() {
    if (!sharedClient())
        throw std::logic_error("BackendClient::instance() was called before BackendClient::initialize()");
    return *sharedClient();
}

bool BackendClient::isInitialized() {
    return sharedClient() != nullptr;
}

}  // namespace norv::backend
