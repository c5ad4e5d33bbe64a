#pragma once

#include <QMimeData>
#include <QPoint>
#include <QString>
#include <memory>
#include <optional>

namespace app {

// A to-do carried by drag and drop from the Tasks panel onto the calendar, within the window.
struct TodoDrag {
    QString projectId;
    QString todoId;
    // Where the card was grabbed, from its top-left corner, so the drop lands where the card's top edge
    // shows.
    QPoint grabOffset;

    static constexpr const char* kMimeType = "application/x-norvendale-todo";

    std::unique_ptr<QMimeData> toMimeData() const;
    // None when the data carries no to-do of ours or its payload is malformed.
    static std::optional<TodoDrag> fromMimeData(const QMimeData* data);
};

}  // namespace app
