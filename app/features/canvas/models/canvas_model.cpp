/*
 * Converts a canvas between its `canvases` row, its value in memory and the scene JSON kept as
 * text inside it. fromJson and toJson name the same columns, so a renamed column must change in
 * both. Constructors stamp createdAt, while copyWith and setExcalidrawContent stamp updatedAt.
 */
#include "app/features/canvas/models/canvas_model.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <utility>

#include "app/common/console.h"
#include "app/common/row_reader.h"

namespace app {

CanvasModel::CanvasModel() : createdAt(localNow()) {}

CanvasModel::CanvasModel(QString title, QString creatorId, QString canvasType)
    : title(std::move(title)),
      canvasType(std::move(canvasType)),
      createdAt(localNow()),
      creatorId(std::move(creatorId)) {}

CanvasModel CanvasModel::fromJson(const QJsonObject& json) {
    // The error type matters beyond this method: CanvasRepository::getCanvases catches
    // CanvasFormatError row by row to skip a bad row and keep the others.
    const RowReader row(json, "canvases", throwAs<CanvasFormatError>);
    CanvasModel canvas(row.text("title"), row.text("creator_id"),
                       row.optionalText("canvas_type").value_or(QStringLiteral("excalidraw")));
    canvas.id = row.optionalText("id");
    canvas.content = row.optionalText("content").value_or(QString());
    // The constructor has already set createdAt to now, and that time stays when the row gives
    // none.
    if (const std::optional<BackendTime> created = row.optionalTime("created_at"))
        canvas.createdAt = *created;
    canvas.updatedAt = row.optionalTime("updated_at");
    canvas.folderId = row.optionalText("folder_id");
    canvas.isShared = row.flag("is_shared");
    return canvas;
}

QJsonObject CanvasModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("title"), title);
    json.insert(QStringLiteral("content"), content);
    json.insert(QStringLiteral("canvas_type"), canvasType);
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    // Written even when there is no folder, so that an update can move a canvas back to the top
    // level; id and updated_at are left out instead.
    json.insert(QStringLiteral("folder_id"), orNull(folderId));
    json.insert(QStringLiteral("creator_id"), creatorId);
    json.insert(QStringLiteral("is_shared"), isShared);
    // Without an id the backend chooses one.
    if (id) json.insert(QStringLiteral("id"), *id);
    if (updatedAt) json.insert(QStringLiteral("updated_at"), formatBackendTime(*updatedAt));
    return json;
}

CanvasModel CanvasModel::copyWith(const Changes& changes) const {
    // Starting from a full copy carries over what Changes cannot name: canvasType, createdAt,
    // isShared and draftKey. An id can be replaced this way but not cleared, since none means
    // keep.
    CanvasModel copy = *this;
    if (changes.id) copy.id = changes.id;
    if (changes.title) copy.title = *changes.title;
    if (changes.content) copy.content = *changes.content;
    if (changes.creatorId) copy.creatorId = *changes.creatorId;
    if (changes.folderId) copy.folderId = *changes.folderId;
    // Every copy counts as a change.
    copy.updatedAt = BackendTime(changes.updatedAt.value_or(localNow()));
    return copy;
}

std::optional<QJsonObject> CanvasModel::getExcalidrawContent() const {
    if (content.isEmpty()) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        printLine(QStringLiteral("Error parsing Excalidraw content: ") + error.errorString());
        return std::nullopt;
    }
    // Valid JSON need not be an object: `[1]` parses without an error and is turned away only
    // here.
    if (!document.isObject()) {
        printLine(QStringLiteral("Error parsing Excalidraw content: ") +
                  QStringLiteral("the content is not a JSON object"));
        return std::nullopt;
    }
    return document.object();
}

void CanvasModel::setExcalidrawContent(const QJsonObject& scene) {
    // A JSON object always encodes, so there is no failure to report here.
    content = QString::fromUtf8(QJsonDocument(scene).toJson(QJsonDocument::Compact));
    updatedAt = BackendTime(localNow());
}

}  // namespace app
