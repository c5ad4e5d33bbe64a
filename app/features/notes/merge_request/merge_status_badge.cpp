/*
 * Draws a status word on a coloured pill, the constructor taking the background from the static
 * colorOf().
 */
#include "app/features/notes/merge_request/merge_status_badge.h"

#include "app/common/theme.h"

namespace app {

MergeStatusBadge::MergeStatusBadge(const QString& status, QWidget* parent) : QLabel(status, parent) {
    setObjectName(QStringLiteral("mergeStatusBadge"));
    setTextFormat(Qt::PlainText);
    // The colour is set once here, so a later setText() would leave it unchanged.
    setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 2px 10px;"
                                 " font-size: 12px;")
                      .arg(theme::css(colorOf(status))));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Matching is exact and case-sensitive: "Open" gives grey.
QColor MergeStatusBadge::colorOf(const QString& status) {
    if (status == QLatin1String("open")) return QColor(0x21, 0x96, 0xF3);
    if (status == QLatin1String("merged")) return QColor(0x4C, 0xAF, 0x50);
    if (status == QLatin1String("rejected")) return theme::color::red;
    return theme::color::grey500;
}

}  // namespace app
