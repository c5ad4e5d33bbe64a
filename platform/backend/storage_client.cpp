/*
 * Hands out bucket APIs that share one transport, which lives while any of them holds it.
 */
#include "platform/backend/storage_client.h"

namespace norv::backend {

StorageClient::StorageClient(std::shared_ptr<StorageTransport> transport)
    : transport_(std::move(transport)) {}

StorageBucketApi StorageClient::from(const QString& bucket) const {
    return StorageBucketApi(transport_, bucket);
}

}  // namespace norv::backend
