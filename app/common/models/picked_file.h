#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace app {

// A file the user picked: its local path and, when the picker read it, its content (bytes win when both
// are there). Either may be missing; the users of a picked file need at least one. `name` is the name the
// picker gave, where a user needs it.
struct PickedFile {
    std::optional<QString> path;
    std::optional<QByteArray> bytes;
    QString name;
};

// What reading a picked file gave: its content, or why there is none. Each caller words the failure.
struct PickedFileContent {
    enum class Failure { none, noData, unreadable };

    QByteArray content;
    Failure failure = Failure::none;
    // For `unreadable`: the system's reason.
    QString reason;
};

// The file's content: its bytes, else the file at its path read off the event loop. `noData` when it has
// neither, `unreadable` for a path that is no readable regular file. Never throws for the file itself.
QCoro::Task<PickedFileContent> readPickedFileContent(PickedFile file);

// The file's content as readPickedFileContent gives it. Throws norv::MessageError "파일을 찾을 수 없습니다: "
// + path for a path that is no readable file, and "파일 데이터를 읽을 수 없습니다" when there is neither.
QCoro::Task<QByteArray> readPickedFile(PickedFile file);

}  // namespace app
