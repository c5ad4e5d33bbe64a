/*
 * Decides which object keys are acceptable and converts bucket and key to and from a
 * percent-encoded path. Decoding does not apply the key rules; those are in isValid, which check
 * turns into an exception.
 */
#include "platform/backend/embedded/storage_key.h"

#include <QStringList>
#include <QUrl>

#include "platform/backend/storage_error.h"

namespace norv::backend::embedded {

namespace {

bool allowedCharacter(QChar c) {
    static const QString punctuation = QStringLiteral("_/!.*'() &$=@;:+,?-");
    // Must come first: isLetterOrNumber also accepts letters and digits beyond ASCII.
    if (c.unicode() > 0x7f) return false;
    return c.isLetterOrNumber() || punctuation.contains(c);
}

}  // namespace

bool StorageKey::isValid(const QString& key) {
    if (key.isEmpty() || key.size() > kMaxLength) return false;
    for (QChar c : key)
        if (!allowedCharacter(c)) return false;
    // split keeps empty parts, so "/a", "a/" and "a//b" are all refused here.
    for (const QString& segment : key.split(u'/'))
        if (segment.isEmpty() || segment == u'.' || segment == QStringLiteral("..")) return false;
    return true;
}

void StorageKey::check(const QString& key) {
    if (!isValid(key)) throw StorageError::invalidKey(key);
}

QString StorageKey::encodePath(const QString& bucket, const QString& key) {
    QStringList segments{QString::fromLatin1(QUrl::toPercentEncoding(bucket))};
    // Encoded one by one so the slashes between segments survive: bucket "docs" and key "a b/c"
    // give "docs/a%20b/c".
    for (const QString& segment : key.split(u'/'))
        segments.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    return segments.join(u'/');
}

QString StorageKey::decodePath(const QByteArray& encoded) {
    QStringList segments;
    for (const QByteArray& raw : encoded.split('/')) {
        const QString segment = QUrl::fromPercentEncoding(raw);
        // An encoded slash would turn one segment into two after the join: "a%2Fb" gives a null
        // string instead of "a/b".
        if (segment.contains(u'/') || segment.contains(u'\\')) return {};
        segments.append(segment);
    }
    return segments.join(u'/');
}

}  // namespace norv::backend::embedded
