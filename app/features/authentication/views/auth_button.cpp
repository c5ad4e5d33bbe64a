/*
 * Paints a button face by hand in layers: fill and border, then the icon, then the text centred
 * over the whole rectangle. The constructor fixes the size and lets mouse events pass through to
 * the widget beneath.
 */
#include "app/features/authentication/views/auth_button.h"

#include <QPainter>
#include <QPainterPath>

#include "app/common/theme.h"

namespace app {

AuthButton::AuthButton(QString text, QIcon icon, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), icon_(std::move(icon)) {
    setObjectName(QStringLiteral("authButton"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kSize);
}

void AuthButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::color::grey300, 1));
    painter.setBrush(theme::color::lightBlue);
    // The half-pixel inset keeps the 1-pixel border inside the widget: across 250 pixels the
    // outline runs from 0.5 to 249.5, so its stroke covers 0 to 250.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    // The icon is drawn as a white silhouette whatever its own colours.
    const int side = 22;
    QPixmap glyph = icon_.pixmap(side, side);
    if (!glyph.isNull()) {
        QPainter tint(&glyph);
        // SourceIn keeps the glyph's alpha and replaces its colour, so the fill shows only where
        // the icon has pixels.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(glyph.rect(), theme::color::white);
        tint.end();
        painter.drawPixmap(16, (height() - side) / 2, side, side, glyph);
    }

    QFont font = painter.font();
    font.setPixelSize(16);  // logical pixels, as every size of the views
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(theme::color::white);
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace app
