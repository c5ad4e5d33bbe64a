#pragma once

#include <QJsonArray>
#include <QString>

#include "app/features/board/models/board_model.h"

namespace app {

// The card's preview: the first text operation of the content, trimmed; empty when there is none.
QString boardPreviewText(const QJsonArray& content);

// Whether the post matches the search: its lower-cased title, or the lower-cased text of some operation's
// "insert" (an embed as a whole), contains the lower-cased query.
bool boardPostMatches(const BoardModel& post, const QString& query);

}  // namespace app
