#pragma once

#include <QString>

namespace app {

// "1 node", "2 nodes": a count with its noun, in the singular for one.
inline QString countText(qsizetype count, const QString& one, const QString& many) {
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}

}  // namespace app
