#pragma once

#include <QString>

namespace norv::backend::embedded {

// Object keys of the embedded storage. A key that passes check() has only the characters the hosted
// service accepts, no empty, "." or ".." segment and no leading or trailing slash, so it always
// names something inside its bucket.
struct StorageKey {
    static constexpr int kMaxLength = 1024;

    // Throws StorageError::invalidKey.
    static void check(const QString& key);
    static bool isValid(const QString& key);

    // "<bucket>/<segments>" with each segment percent-encoded and the slashes kept.
    static QString encodePath(const QString& bucket, const QString& key);
    // Decodes each "/"-separated segment; a segment that decodes to a separator makes the result empty.
    static QString decodePath(const QByteArray& encoded);
};

}  // namespace norv::backend::embedded
