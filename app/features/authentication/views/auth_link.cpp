/*
 * Builds a borderless push button that looks like a text link, with text and arrow in the same
 * light blue. The caller connects the click and, when it passes no parent, owns the button until
 * something else adopts it.
 */
#include "app/features/authentication/views/auth_link.h"

#include <QPushButton>

#include "app/common/icons.h"
#include "app/common/theme.h"

namespace app {

QPushButton* authLink(const QString& text, LinkArrow arrow, QWidget* parent) {
    auto* link = new QPushButton(text, parent);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    if (arrow == LinkArrow::Forward) {
        link->setIcon(icons::arrowForward(theme::color::lightBlue));
        // The arrow follows the text.
        link->setLayoutDirection(Qt::RightToLeft);
    } else {
        link->setIcon(icons::arrowBack(theme::color::lightBlue));
    }
    link->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: %1; }").arg(theme::css(theme::color::lightBlue)));
    return link;
}

}  // namespace app
