/*
 * Accepts the press so that the matching release arrives here too, and emits tapped() for a
 * left-button release.
 */
#include "app/features/authentication/views/tap_region.h"

#include <QMouseEvent>

namespace app {

TapRegion::TapRegion(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

void TapRegion::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void TapRegion::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Dragging off the area before letting go cancels the tap.
    if (event->button() == Qt::LeftButton &&
        rect().contains(mapFromGlobal(event->globalPosition().toPoint())))
        emit tapped();
}

}  // namespace app
