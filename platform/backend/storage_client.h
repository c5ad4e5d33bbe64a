#pragma once

#include <QString>
#include <memory>

#include "platform/backend/storage_bucket_api.h"
#include "platform/backend/storage_transport.h"

namespace norv::backend {

// The application's way into object storage: `from(bucket)` gives the bucket's operations.
class StorageClient {
public:
    explicit StorageClient(std::shared_ptr<StorageTransport> transport);

    StorageBucketApi from(const QString& bucket) const;
    const std::shared_ptr<StorageTransport>& transport() const { return transport_; }

private:
    std::shared_ptr<StorageTransport> transport_;
};

}  // namespace norv::backend
