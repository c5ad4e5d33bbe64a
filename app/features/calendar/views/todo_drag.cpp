/*
 * Carries a to-do through drag and drop as a compact JSON object under one MIME type. toMimeData
 * and fromMimeData share the same four keys, so a change to one must be made in the other.
 */
#include "app/features/calendar/views/todo_drag.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace app {

std::unique_ptr<QMimeData> TodoDrag::toMimeData() const {
    QJsonObject o{
        {"projectId", projectId}, {"todoId", todoId}, {"grabX", grabOffset.x()}, {"grabY", grabOffset.y()}};
    auto data = std::make_unique<QMimeData>();
    data->setData(kMimeType, QJsonDocument(o).toJson(QJsonDocument::Compact));
    return data;
}

std::optional<TodoDrag> TodoDrag::fromMimeData(const QMimeData* data) {
    if (!data || !data->hasFormat(kMimeType)) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(data->data(kMimeType));
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue project = o.value("projectId");
    const QJsonValue todo = o.value("todoId");
    if (!project.isString() || !todo.isString() || todo.toString().isEmpty()) return std::nullopt;
    return TodoDrag{project.toString(), todo.toString(),
                    QPoint(o.value("grabX").toInt(), o.value("grabY").toInt())};
}

}  // namespace app
