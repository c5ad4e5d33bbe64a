/*
 * Places a top bar with a search field, a body below it and a floating button by hand, without a
 * Qt layout. relayout() derives every position from the current window size and runs once at
 * construction and again on each resize, so a new child needs its geometry set there too.
 */
#include "app/features/extensions/views/extension_screen.h"

#include <QLineEdit>
#include <QResizeEvent>
#include <cmath>

#include "app/common/theme.h"
#include "app/common/widgets/floating_action_button.h"

namespace app {

ExtensionScreen::ExtensionScreen(QWidget* parent)
    : QWidget(parent),
      topBar_(new QWidget(this)),
      body_(new QWidget(this)),
      searchField_(new QLineEdit(topBar_)),
      addButton_(new FloatingActionButton(this)) {
    setObjectName(QStringLiteral("extensionScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#extensionScreen { background-color: %1; }")
                      .arg(theme::css(theme::color::background)));

    topBar_->setObjectName(QStringLiteral("appBar"));
    topBar_->setAttribute(Qt::WA_StyledBackground);
    topBar_->setAutoFillBackground(true);
    QPalette barPalette = topBar_->palette();
    barPalette.setColor(QPalette::Window, theme::color::appBar);
    topBar_->setPalette(barPalette);

    body_->setObjectName(QStringLiteral("extensionBody"));
    searchField_->setObjectName(QStringLiteral("extensionSearchField"));
    searchField_->setFont(theme::defaultFont());
    // Gives the children a geometry before the first resize event arrives.
    relayout();
}

ExtensionScreen::~ExtensionScreen() = default;

void ExtensionScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ExtensionScreen::relayout() {
    const int w = width();
    const int h = height();
    const int barHeight = static_cast<int>(std::lround(h * kTopBarShare));
    topBar_->setGeometry(0, 0, w, barHeight);
    // The body starts at the rounded bar height, so the two meet without a gap or overlap.
    body_->setGeometry(0, barHeight, w, std::max(0, h - barHeight));

    // Gap and padding above and below; in a short window that would leave too thin a field, which then
    // keeps its minimum height and sits centred in the bar instead.
    const int fieldWidth = std::max(0, w - 2 * kFieldInsetX);
    int top = kBarGap + kFieldInsetY;
    int fieldHeight = barHeight - 2 * top;
    if (fieldHeight < kMinFieldHeight) {
        // If the bar is lower than the minimum, the field takes the bar's full height and top
        // becomes 0.
        fieldHeight = std::min(kMinFieldHeight, barHeight);
        top = (barHeight - fieldHeight) / 2;
    }
    // Coordinates are relative to the bar, the field's parent.
    searchField_->setGeometry(kFieldInsetX, top, fieldWidth, fieldHeight);
    // Rounded ends: the radius follows the field's height.
    searchField_->setStyleSheet(
        QStringLiteral("QLineEdit#extensionSearchField { background-color: %1;"
                       " border: 1px solid %2; border-radius: %3px; padding: 0 %3px; }")
            .arg(theme::css(theme::color::white), theme::css(theme::color::grey400))
            .arg(fieldHeight / 2));

    const int d = theme::size::fabDiameter;
    const int m = theme::size::fabMargin;
    // Keeps the margin m to the right and bottom edges; raising it keeps the button above the body
    // it overlaps.
    addButton_->move(w - d - m, h - d - m);
    addButton_->raise();
}

}  // namespace app
