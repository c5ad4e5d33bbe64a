#include "app/common/models/picked_file.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <utility>

#include "platform/async/background.h"
#include "platform/state/errors.h"

namespace app {

QCoro::Task<QByteArray> readPickedFile(PickedFile file) {
    if (file.bytes) co_return *file.bytes;
    if (!file.path) throw norv::MessageError(QStringLiteral("파일 데이터를 읽을 수 없습니다"));
    const QString path = *file.path;
    auto reading = norv::runInBackground([path]() -> QByteArray {
        QFile local(path);
        if (!QFileInfo(path).isFile() || !local.open(QIODevice::ReadOnly))
            throw norv::MessageError(QStringLiteral("파일을 찾을 수 없습니다: ") + path);
        return local.readAll();
    });
    co_return co_await reading;
}

}  // namespace app
