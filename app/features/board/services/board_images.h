#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QString>

#include "app/common/services/inserted_images.h"
#include "platform/backend/storage_client.h"

namespace app {

// The bucket of the board's pictures: one public object per picture, named by its upload time.
inline constexpr char kBoardImagesBucket[] = "board_images";

// The object name for a picture uploaded at `millisecondsSinceEpoch`: the milliseconds as decimal text,
// or the next millisecond after the last name this process took, so two pictures of one millisecond
// never share a name.
QString nextBoardImageName(qint64 millisecondsSinceEpoch);

// Uploads the local pictures of a post's operation list, one after the other in document order, and gives
// the list with each of their sources replaced by the object's public address (attributes kept); sources
// that are addresses already stay as they are. Only files in `inserted` are read, and only when their bytes
// are a picture that decodes (decodesAsPicture); a path that came with the content otherwise stays as it is.
// A name some object holds already takes the next millisecond. `printed` leads the line printed with each new
// address. Throws at the first picture that cannot be read or uploaded; pictures uploaded before it stay in
// the bucket.
QCoro::Task<QJsonArray> uploadBoardImages(QJsonArray content, InsertedImages inserted,
                                          norv::backend::StorageClient storage, QString printed);

}  // namespace app
