/*
 * Shows a link's title as an underlined label and runs a callback when the left button is pressed
 * and then released over it. The press is remembered between the two mouse handlers.
 */
#include "app/common/widgets/link_embed_view.h"

#include <QMouseEvent>
#include <QPalette>
#include <utility>

namespace app {

LinkEmbedView::LinkEmbedView(const QString& title, const QColor& color, std::function<void()> onTap,
                             QWidget* parent)
    : QLabel(title, parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("linkEmbed"));
    QFont font = this->font();
    font.setPixelSize(16);
    font.setUnderline(true);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
    setCursor(Qt::PointingHandCursor);
    // Markup in a title shows as written instead of being rendered.
    setTextFormat(Qt::PlainText);
}

void LinkEmbedView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void LinkEmbedView::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // The callback runs last, with the press already cleared, so no member is touched afterwards
    // should it destroy this view.
    if (tapped && onTap_) onTap_();
}

}  // namespace app
