/*
 * Reads project rows, with or without their to-dos, into models and writes them back. Both readers
 * share the list helpers and report bad columns as ProjectFormatError, also for a bad to-do, so
 * one malformed to-do fails the whole project. The stream reader fills fewer fields than the full
 * one, so its result must not be written back as if it were complete: toJson would send an empty
 * to-do list and a null completion time.
 */
#include "app/features/calendar/models/project_model.h"

#include <QJsonArray>

#include "app/common/row_reader.h"

namespace app {

namespace {

QStringList textsOf(const QJsonArray& list) {
    QStringList texts;
    // Items that are not strings are converted, so the number 7 becomes "7"; order and duplicates
    // are kept.
    for (const QJsonValue& item : list)
        texts.append(item.isString() ? item.toString() : item.toVariant().toString());
    return texts;
}

// An optional list column: missing or null is empty; anything else but a list fails.
QJsonArray optionalList(const QJsonObject& json, const char* key) {
    // value() gives undefined for a missing key, which is why both null and undefined count as
    // empty below.
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isNull() || value.isUndefined()) return {};
    if (!value.isArray())
        throw ProjectFormatError(std::string("projects.") + key + ": expected a list or null");
    return value.toArray();
}

}  // namespace

ProjectModel ProjectModel::copyWith(std::optional<QList<TodoModel>> todos, std::optional<bool> isCompleted,
                                    std::optional<BackendTime> completedAt) const {
    ProjectModel copy = *this;
    // None means "keep", so an empty list has to be passed to remove all to-dos. In the same way a
    // completion time can be replaced here but not taken away.
    if (todos) copy.todos = std::move(*todos);
    if (isCompleted) copy.isCompleted = *isCompleted;
    if (completedAt) copy.completedAt = std::move(*completedAt);
    return copy;
}

ProjectModel ProjectModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "projects", throwAs<ProjectFormatError>);
    ProjectModel p;
    p.id = row.text("id");
    p.title = row.text("title");
    p.creatorId = row.text("creator_id");
    p.collaborators = textsOf(optionalList(json, "collaborators"));
    p.isCompleted = row.flag("is_completed");
    for (const QJsonValue& todo : optionalList(json, "todos"))
        p.todos.append(TodoModel::fromJson(todo.toObject()));
    p.createdAt = row.time("created_at");
    p.completedAt = row.optionalTime("completed_at");
    return p;
}

ProjectModel ProjectModel::fromStreamRow(const QJsonObject& json) {
    const RowReader row(json, "projects", throwAs<ProjectFormatError>);
    ProjectModel p;
    p.id = row.text("id");
    p.title = row.text("title");
    p.creatorId = row.text("creator_id");
    p.collaborators = textsOf(optionalList(json, "collaborators"));
    // Checked by hand because here the flag has to be a real boolean: a missing or null value
    // throws rather than counting as not completed.
    if (!json.value(QStringLiteral("is_completed")).isBool())
        throw ProjectFormatError("projects.is_completed: expected a boolean");
    p.isCompleted = json.value(QStringLiteral("is_completed")).toBool();
    p.createdAt = row.time("created_at");
    return p;
}

QJsonObject ProjectModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("title"), title);
    json.insert(QStringLiteral("creator_id"), creatorId);
    json.insert(QStringLiteral("collaborators"), QJsonArray::fromStringList(collaborators));
    json.insert(QStringLiteral("is_completed"), isCompleted);
    QJsonArray todoRows;
    for (const TodoModel& todo : todos) todoRows.append(todo.toJson());
    json.insert(QStringLiteral("todos"), todoRows);
    json.insert(QStringLiteral("created_at"), formatBackendTime(createdAt));
    // The key is written even without a completion time, as an explicit null, so reopening a
    // project can clear the stored value.
    json.insert(QStringLiteral("completed_at"),
                completedAt ? QJsonValue(formatBackendTime(*completedAt)) : QJsonValue(QJsonValue::Null));
    return json;
}

}  // namespace app
