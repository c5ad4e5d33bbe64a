#include "platform/web/file_names.h"

#include <QDir>
#include <QSaveFile>
#include <stdexcept>

#include "platform/async/background.h"

namespace norv::web {

QString pathInside(const QString& folder, const QString& name) {
    return QDir(folder).filePath(safeFileName(name));
}

QCoro::Task<QString> writeFileInside(QString folder, QString name, QByteArray bytes) {
    const QString path = pathInside(folder, name);
    // Named before it is awaited: gcc destroys the captures of a lambda made inside a co_await twice.
    auto writing = runInBackground([path, bytes]() -> QString {
        // Written whole or not at all: an earlier file of that name survives a failed write.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return file.errorString();
        return QString();
    });
    const QString problem = co_await writing;
    if (!problem.isEmpty()) throw std::runtime_error(problem.toStdString());
    co_return path;
}

}  // namespace norv::web
