/*
 * The note viewers' common building blocks: free functions without shared state that turn stored
 * note data and links into something a viewer can show or open, and that make its small widgets
 * and icons. Failures end here: unreadable content becomes an empty document and an unusable
 * avatar address becomes none, so callers need not handle either. The icons share a coordinate
 * system in which x = 12 is the middle.
 */
#include "app/features/command/views/spaces/note_viewer_parts.h"

#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <exception>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/services/url_launcher_service.h"
#include "app/common/theme.h"
#include "app/features/users/models/user_profile_model.h"

namespace app {

QLabel* viewerLabel(const QString& text, const QString& name, int pixels, bool bold, const QColor& color) {
    return theme::styledLabel(text, name, pixels, bold, color, nullptr);
}

// The button is made without a parent, so the caller must place it in a layout or widget that then
// owns it. A click ends the dialog with the Rejected result.
QToolButton* viewerCloseButton(QDialog* dialog, const QString& name, const QColor& color) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(icons::clear(color));
    button->setAutoRaise(true);
    QObject::connect(button, &QToolButton::clicked, dialog, &QDialog::reject);
    return button;
}

void openViewerLink(const QString& url) {
    auto launching = UrlLauncherService::launch(url, nullptr);  // runs on by itself
}

norv::richtext::Document viewerDocument(const QJsonArray& content) {
    try {
        return norv::richtext::Document::fromJson(content);
    } catch (...) {
        // Must run inside the handler, as std::current_exception() is null outside it.
        printFailure(QStringLiteral("Error reading note content: "), std::current_exception());
        return {};
    }
}

NoteReference noteReferenceOf(const OwnNote& note) {
    NoteReference reference;
    reference.id = note.id;
    reference.title = note.title;
    reference.content = note.content;
    reference.creatorId = note.creatorId;
    reference.createdAt = note.createdAt;
    reference.likesCount = note.likesCount;
    return reference;
}

std::optional<QString> avatarUrlOf(const UserProfileModel& profile) {
    // A missing address is treated like an empty one; hasAvatar alone is not enough to return an
    // address.
    const QString url = profile.avatarUrl.value_or(QString());
    if (!profile.hasAvatar || url.isEmpty() || url == QLatin1StringView(UserProfileModel::kUndefined))
        return std::nullopt;
    return url;
}

QIcon viewerHeart(const QColor& color) {
    return icons::drawn(color, [color](QPainter& painter) {
        QPainterPath heart;
        // Starts at the bottom tip, climbs the left side to the notch at (12, 7), then mirrors it
        // on the right, each x becoming 24 - x.
        heart.moveTo(12, 20);
        heart.cubicTo(4, 14, 2, 10, 4, 6.5);
        heart.cubicTo(6, 3.5, 10, 3.5, 12, 7);
        heart.cubicTo(14, 3.5, 18, 3.5, 20, 6.5);
        heart.cubicTo(22, 10, 20, 14, 12, 20);
        painter.setBrush(color);
        painter.drawPath(heart);
    });
}

QIcon viewerGlobe(const QColor& color) {
    return icons::drawn(color, [](QPainter& painter) {
        painter.drawEllipse(QRectF(3, 3, 18, 18));
        painter.drawEllipse(QRectF(8, 3, 8, 18));
        painter.drawLine(QPointF(3, 12), QPointF(21, 12));
    });
}

QIcon viewerLock(const QColor& color) {
    return icons::drawn(color, [](QPainter& painter) {
        painter.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half of the
        // ellipse.
        painter.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
    });
}

QIcon viewerClock(const QColor& color) {
    return icons::drawn(color, [](QPainter& painter) {
        painter.drawEllipse(QRectF(3, 3, 18, 18));
        painter.drawLine(QPointF(12, 12), QPointF(12, 7));
        painter.drawLine(QPointF(12, 12), QPointF(15.5, 14));
    });
}

}  // namespace app
