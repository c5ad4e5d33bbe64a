#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace app {

// A file the user picked: its local path and, when the picker read it, its content. Either may be
// missing; the users of a picked file need at least one.
struct PickedFile {
    std::optional<QString> path;
    std::optional<QByteArray> bytes;
};

}  // namespace app
