#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace norv::test {

// The JSON object stored in `path`, or an empty one when the file is missing or not an object.
inline QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace norv::test
