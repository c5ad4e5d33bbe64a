// Request heads of the embedded storage's public-object server come from any local program.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "platform/backend/embedded/storage_buckets.h"
#include "platform/backend/embedded/storage_key.h"
#include "platform/backend/embedded/storage_request.h"

using norv::backend::embedded::StorageBuckets;
using norv::backend::embedded::StorageKey;
using norv::backend::embedded::StorageRequest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray head(reinterpret_cast<const char*>(data), qsizetype(size));
    const StorageRequest request = StorageRequest::parse(head);
    // Whatever it reads must name something inside a bucket.
    if (request.state == StorageRequest::State::Ready &&
        (!StorageBuckets::isPlainName(request.bucket) || !StorageKey::isValid(request.key)))
        __builtin_trap();
    return 0;
}
