#pragma once

#include <QJsonObject>
#include <QString>
#include <memory>

#include "platform/backend/auth_client.h"
#include "platform/backend/filter_builder.h"
#include "platform/backend/functions_client.h"
#include "platform/backend/query_builder.h"
#include "platform/backend/storage_client.h"
#include "platform/backend/transport.h"

namespace norv::backend {

// What one backend offers: tables, accounts, storage buckets and functions.
struct BackendServices {
    std::shared_ptr<Transport> tables;
    std::shared_ptr<AuthClient> auth;
    std::shared_ptr<StorageTransport> storage;
    std::shared_ptr<FunctionsTransport> functions;
};

// The one entry point to the backend: table requests, function calls and table streams, carried by
// whichever transport the configuration chose. Cheap to copy; copies share the transport.
class BackendClient {
public:
    explicit BackendClient(std::shared_ptr<Transport> transport);
    explicit BackendClient(BackendServices services);

    QueryBuilder from(const QString& table) const;
    // A database function; a set it returns takes filters, order, range and single() like a table.
    FilterBuilder rpc(const QString& function, const QJsonObject& params = {}) const;
    const std::shared_ptr<Transport>& transport() const { return services_.tables; }

    // Accounts, storage and functions; each throws std::logic_error when this client was built without it.
    AuthClient& auth() const;
    StorageClient storage() const;
    FunctionsClient functions() const;

    // The process-wide client of the application. initialize() replaces an earlier one (tests do).
    static void initialize(std::shared_ptr<Transport> transport);
    static void initialize(BackendServices services);
    // Throws std::logic_error before initialize().
    static BackendClient& instance();
    static bool isInitialized();

private:
    BackendServices services_;
};

}  // namespace norv::backend
