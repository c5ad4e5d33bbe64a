/*
 * Joins a relative path onto the assets folder beside the executable, without checking that the
 * file exists.
 */
#include "app/common/assets.h"

#include <QCoreApplication>
#include <QDir>

namespace app {

QString assetPath(const QString& relativePath) {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/") + relativePath);
}

}  // namespace app
