/*
 * Joins base and path with one slash between: "/v1//" and "/x" give "/v1/x".
 */
#include "platform/net/url_join.h"

namespace norv {

QString joinedUrl(QString base, const QString& path) {
    while (base.endsWith(u'/')) base.chop(1);
    return base + path;
}

QUrl joinedUrl(QUrl base, const QString& path) {
    base.setPath(joinedUrl(base.path(), path));
    return base;
}

}  // namespace norv
