#include "app/features/command/models/space_file_info.h"

#include <stdexcept>

#include "app/common/row_reader.h"

namespace app {

SpaceFileInfo SpaceFileInfo::fromJson(const QJsonObject& json) {
    const RowReader row(json, "space_files", throwAs<std::invalid_argument>);
    SpaceFileInfo info;
    info.fileId = row.optionalText("file_id").value_or(QString());
    info.fileName = row.optionalText("file_name").value_or(QString());
    info.fileExt = row.optionalText("file_ext").value_or(QString());
    info.title = row.optionalText("title");
    info.author = row.optionalText("author");
    info.url = row.optionalText("url");
    info.status = row.optionalText("status");
    return info;
}

QString SpaceFileInfo::markedIfFailed(const QString& line) const {
    if (!failed()) return line;
    return line.isEmpty() ? QStringLiteral("처리 실패") : line + QStringLiteral(" · 처리 실패");
}

}  // namespace app
