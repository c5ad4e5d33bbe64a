/*
 * Turns the paths of a drop into a list of Python files and then into their contents. The
 * collecting step walks folders and removes duplicates through one set of cleaned absolute paths;
 * the reading step runs it first, then yields one entry per collected file, in the same order,
 * even when reading fails.
 */
#include "app/features/automation/views/new_scenario_screen/python_file_drop.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include "app/common/console.h"

namespace app {

namespace {

bool isPythonName(const QString& path) {
    return path.toLower().endsWith(QLatin1String(".py"));
}

}  // namespace

QStringList collectPythonFilesFromDrop(const QStringList& droppedPaths) {
    QSet<QString> seen;
    QStringList files;
    for (const QString& dropped : droppedPaths) {
        if (dropped.isEmpty()) continue;
        // One spelling per path, so "/a/b/../x.py" and "/a/x.py" count as the same entry in the
        // set; links are not resolved here.
        const QString path = QDir::cleanPath(QFileInfo(dropped).absoluteFilePath());
        if (seen.contains(path)) continue;
        seen.insert(path);
        const QFileInfo info(path);  // follows symbolic links
        if (info.isDir()) {
            if (!info.isReadable()) {
                printLine(QStringLiteral("Failed to process dropped path ") + dropped +
                          QStringLiteral(": the folder cannot be read"));
                continue;
            }
            QStringList found;
            QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString entry = it.next();
                const QFileInfo entryInfo = it.fileInfo();
                // The Files filter also lists links to files, so they are dropped here.
                if (entryInfo.isSymLink() || !entryInfo.isFile() || !isPythonName(entry)) continue;
                found.append(QDir::cleanPath(entry));
            }
            // A listing order that does not depend on the file system.
            found.sort();
            for (const QString& file : found) {
                // Overlapping drops meet here: with "/a/x.py" dropped before "/a", the walk finds
                // x.py again and skips it.
                if (seen.contains(file)) continue;
                seen.insert(file);
                files.append(file);
            }
        } else if (info.isFile()) {
            if (isPythonName(path) && info.exists()) files.append(path);
        }
    }
    return files;
}

QList<DroppedPythonFile> readDroppedPythonFiles(const QStringList& droppedPaths) {
    QList<DroppedPythonFile> read;
    for (const QString& path : collectPythonFilesFromDrop(droppedPaths)) {
        DroppedPythonFile file{path, QFileInfo(path).fileName(), std::nullopt};
        QFile handle(path);
        if (handle.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = handle.readAll();
            // Stateless makes a multi-byte character cut off at the end of the file count as an
            // error instead of being held for a next chunk.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString text = decoder.decode(bytes);
            // readAll can return partial data after a failure, so the file's error state is
            // checked too; an empty file still gets an empty text, not none.
            if (!decoder.hasError() && handle.error() == QFileDevice::NoError) file.text = std::move(text);
        }
        read.append(std::move(file));
    }
    return read;
}

}  // namespace app
