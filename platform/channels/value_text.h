#pragma once

#include <QString>
#include <QVariant>

namespace norv {

// A short readable rendering of a message value for error texts and logs:
// null, true, 42, 1.5, text, [1, 2], {key: value}, <3 bytes>.
QString describeValue(const QVariant& value);

}  // namespace norv
