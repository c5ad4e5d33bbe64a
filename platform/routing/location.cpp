#include "platform/routing/location.h"

#include <QUrlQuery>

namespace norv {

Location Location::parse(const QString& text) {
    const QUrl raw(text, QUrl::TolerantMode);
    // Split the encoded path so that an encoded slash does not split a segment.
    const QStringList encoded = raw.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);

    Location result;
    result.uri.setPath(u'/' + encoded.join(u'/'), QUrl::TolerantMode);
    if (raw.hasQuery()) result.uri.setQuery(raw.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    if (raw.hasFragment()) result.uri.setFragment(raw.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
    // Readable text (non-ASCII stays as is) that still parses back to the same segments.
    result.text = result.uri.toString(QUrl::EncodeSpaces);
    result.path = result.uri.path(QUrl::EncodeSpaces);
    for (const QString& segment : encoded)
        result.segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    for (const auto& [key, value] : QUrlQuery(result.uri).queryItems(QUrl::FullyDecoded)) {
        if (!result.query.contains(key)) result.query.insert(key, value);
    }
    return result;
}

}  // namespace norv
