#pragma once

#include <QJsonObject>
#include <QString>
#include <memory>

#include "platform/backend/filter_builder.h"
#include "platform/backend/query_builder.h"
#include "platform/backend/transport.h"

namespace norv::backend {

// The one entry point to the backend: table requests, function calls and table streams, carried by
// whichever transport the configuration chose. Cheap to copy; copies share the transport.
class BackendClient {
public:
    explicit BackendClient(std::shared_ptr<Transport> transport);

    QueryBuilder from(const QString& table) const;
    // A database function; a set it returns takes filters, order, range and single() like a table.
    FilterBuilder rpc(const QString& function, const QJsonObject& params = {}) const;
    const std::shared_ptr<Transport>& transport() const { return transport_; }

    // The process-wide client of the application. initialize() replaces an earlier one (tests do).
    static void initialize(std::shared_ptr<Transport> transport);
    // Throws std::logic_error before initialize().
    static BackendClient& instance();
    static bool isInitialized();

private:
    std::shared_ptr<Transport> transport_;
};

}  // namespace norv::backend
