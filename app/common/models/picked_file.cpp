/*
 * Turns a picked file into its bytes, from memory or through a background read.
 * readPickedFileContent reports failures as values; readPickedFile awaits it and turns those
 * values into exceptions with a message for the user.
 */
#include "app/common/models/picked_file.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <utility>

#include "platform/async/background.h"
#include "platform/state/errors.h"

namespace app {

QCoro::Task<PickedFileContent> readPickedFileContent(PickedFile file) {
    using Failure = PickedFileContent::Failure;
    if (file.bytes) co_return PickedFileContent{*file.bytes, Failure::none, {}};
    if (!file.path) co_return PickedFileContent{{}, Failure::noData, {}};
    // The background job captures its own copy of the path and so needs nothing from the
    // coroutine's frame.
    const QString path = *file.path;
    auto reading = norv::runInBackground([path]() -> PickedFileContent {
        // Opening a pipe or a device would wait for a writer or read without end.
        const QFileInfo info(path);
        // A path that does not exist passes this check on purpose: open() then fails and supplies
        // the system's reason.
        if (info.exists() && !info.isFile())
            return {{}, Failure::unreadable, QStringLiteral("Not a regular file")};
        QFile local(path);
        if (!local.open(QIODevice::ReadOnly)) return {{}, Failure::unreadable, local.errorString()};
        return {local.readAll(), Failure::none, {}};
    });
    co_return co_await reading;
}

QCoro::Task<QByteArray> readPickedFile(PickedFile file) {
    // Copied before `file` is moved away, because the error message below needs the path.
    const std::optional<QString> path = file.path;
    auto reading = readPickedFileContent(std::move(file));
    PickedFileContent read = co_await reading;
    switch (read.failure) {
        case PickedFileContent::Failure::none:
            break;
        case PickedFileContent::Failure::noData:
            throw norv::MessageError(QStringLiteral("파일 데이터를 읽을 수 없습니다"));
        case PickedFileContent::Failure::unreadable:
            throw norv::MessageError(QStringLiteral("파일을 찾을 수 없습니다: ") + path.value_or(QString()));
    }
    co_return std::move(read.content);
}

}  // namespace app
