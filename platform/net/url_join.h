#pragma once

#include <QString>
#include <QUrl>

namespace norv {

// The one way a configured base URL is joined with a path: `base` without its trailing slashes, followed by
// `path` (which starts with '/', or is empty). A configured "https://host/v1/" and "https://host/v1" both
// give "https://host/v1" + path.
QString joinedUrl(QString base, const QString& path);
// The same on the path of a URL; its other parts (query, fragment) are kept.
QUrl joinedUrl(QUrl base, const QString& path);

}  // namespace norv
