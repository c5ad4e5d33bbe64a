#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <stdexcept>

#include "app/common/backend_time.h"

namespace app {

// A row of `canvases` lacked title or creator_id, or held a column of the wrong type.
class CanvasFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What CanvasModel::copyWith replaces; an omitted field is kept, except that updatedAt becomes now. Every
// member is initialised so that designated lists like `{.title = t}` name only what changes.
struct CanvasChanges {
    std::optional<QString> id = std::nullopt;
    std::optional<QString> title = std::nullopt;
    std::optional<QString> content = std::nullopt;
    std::optional<QString> creatorId = std::nullopt;
    // Outer none keeps the folder; an inner none moves the copy to the top level.
    std::optional<std::optional<QString>> folderId = std::nullopt;
    std::optional<QDateTime> updatedAt = std::nullopt;
};

// One row of `canvases`: a drawing held as scene JSON text. setExcalidrawContent changes it in place;
// every other change goes through copyWith.
class CanvasModel {
public:
    using Changes = CanvasChanges;

    // None until the canvas is first saved.
    std::optional<QString> id;
    QString title;
    // Scene JSON text; empty means an empty drawing.
    QString content;
    QString canvasType = QStringLiteral("excalidraw");
    BackendTime createdAt;
    std::optional<BackendTime> updatedAt;
    // None: top level of the note tree.
    std::optional<QString> folderId;
    QString creatorId;
    bool isShared = false;
    // Names a canvas made here until its row exists; copies keep it, the row never holds it. Empty for
    // canvases read from the backend.
    QString draftKey;

    CanvasModel();
    CanvasModel(QString title, QString creatorId, QString canvasType);

    // Throws CanvasFormatError when title or creator_id is missing.
    static CanvasModel fromJson(const QJsonObject& json);
    // title, content, canvas_type, created_at, folder_id, creator_id, is_shared, then id and updated_at
    // only when present.
    QJsonObject toJson() const;

    CanvasModel copyWith(const Changes& changes = {}) const;

    // The content decoded as a scene map; none when it is empty, or (printed) not a JSON object.
    std::optional<QJsonObject> getExcalidrawContent() const;
    // Stores the scene as JSON text and stamps updatedAt.
    void setExcalidrawContent(const QJsonObject& scene);

    bool operator==(const CanvasModel& other) const = default;
};

}  // namespace app
