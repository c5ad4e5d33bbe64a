#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace app {

// The Python files a drop holds, in the order met: a dropped file ending in ".py" (any case) that exists,
// and the ".py" regular files under a dropped folder (listed recursively, symbolic links not followed).
// A file reached twice appears once. A path that cannot be examined is logged and passed over.
QStringList collectPythonFilesFromDrop(const QStringList& droppedPaths);

// One dropped file read: its name and text, or none when it cannot be read or is not valid UTF-8.
struct DroppedPythonFile {
    QString path;
    QString name;
    std::optional<QString> text;
};
// Collects and reads the files (off the event loop's thread).
QList<DroppedPythonFile> readDroppedPythonFiles(const QStringList& droppedPaths);

}  // namespace app
