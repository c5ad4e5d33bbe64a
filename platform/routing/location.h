#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace norv {

// A location split into what routing needs. The path is normalised: one leading slash, no empty
// segments, no trailing slash, so "/board//3/" and "/board/3" are the same location.
struct Location {
    QUrl uri;
    QString text;
    QString path;
    // Percent-decoded path segments; "%2F" inside a segment stays inside it.
    QStringList segments;
    QMap<QString, QString> query;

    static Location parse(const QString& text);
};

}  // namespace norv
