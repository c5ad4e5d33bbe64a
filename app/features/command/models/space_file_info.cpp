#include "app/features/command/models/space_file_info.h"

#include <stdexcept>

#include "app/common/row_reader.h"

namespace app {

SpaceFileInfo SpaceFileInfo::fromJson(const QJsonObject& json) {
    const RowReader row(json, "space_files", throwAs<std::invalid_argument>);
    row.optionalText("status");
    SpaceFileInfo info;
    info.fileId = row.optionalText("file_id").value_or(QString());
    info.fileName = row.optionalText("file_name").value_or(QString());
    info.fileExt = row.optionalText("file_ext").value_or(QString());
    info.title = row.optionalText("title");
    info.author = row.optionalText("author");
    info.url = row.optionalText("url");
    return info;
}

}  // namespace app
