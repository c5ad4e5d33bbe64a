#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/backend/storage_error.h"

namespace norv::backend::embedded {

// What the head of one request to the public-object server asks for. The head comes from any local
// program, so every odd form ends as a refusal with its status: the bucket is a plain name and the key
// passes StorageKey::isValid(), whatever the encoding, so neither can name anything outside its bucket.
struct StorageRequest {
    enum class State {
        Incomplete,  // no blank line yet: wait for more bytes
        Ready,       // `bucket` and `key` name an object to look up
        Refused,     // answer `status` (with `error` as the body, when there is one)
    };

    State state = State::Incomplete;
    bool headOnly = false;  // HEAD: no body in the answer
    QString bucket;
    QString key;
    int status = 0;
    std::optional<StorageError> error;

    static constexpr qsizetype kMaxHeadSize = 16 * 1024;
    static inline const QByteArray kRoute = QByteArrayLiteral("/storage/v1/object/public/");

    // Reads the head at the start of `received`, the bytes read so far. A head (with its blank line) longer
    // than kMaxHeadSize is refused with 431 as soon as that many bytes came without its end.
    static StorageRequest parse(const QByteArray& received);
};

}  // namespace norv::backend::embedded
