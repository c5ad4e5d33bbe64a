#pragma once

#include <QString>

namespace app {

// The full path of an application asset, e.g. assetPath("icon/Norvendale_logo.png"). Assets are installed
// in the folder `assets` beside the program.
QString assetPath(const QString& relativePath);

}  // namespace app
