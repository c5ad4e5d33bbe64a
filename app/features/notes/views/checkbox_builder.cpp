/*
 * Draws the check box of a checklist line and reports taps on it. A Box is fixed to the state it
 * was built with: a tap sends the opposite value to the callback and leaves `checked_` as it is,
 * so showing the new state takes another Box from `build`.
 */
#include "app/features/notes/views/checkbox_builder.h"

#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <utility>

#include "app/common/theme.h"

namespace app {

namespace {

constexpr int kCheckboxSize = 18;

}  // namespace

CheckboxBuilder::Box::Box(bool checked, std::function<void(bool)> onChanged)
    : checked_(checked), onChanged_(std::move(onChanged)) {}

QSize CheckboxBuilder::Box::size() const {
    return {kCheckboxSize, kCheckboxSize};
}

void CheckboxBuilder::Box::paint(QPainter& painter, const QRect& rect) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect).adjusted(1, 1, -1, -1);
    if (!checked_) {
        // In an 18 px square the fill covers 1 to 17. The outline's path is inset to 1.5 to 16.5,
        // and its 2 px pen, centred on the path, reaches 0.5 to 17.5, so it is not cut off.
        painter.setPen(QPen(theme::color::grey600, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), theme::size::checkboxRadius,
                                theme::size::checkboxRadius);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::color::lightBlue);
    painter.drawRoundedRect(box, theme::size::checkboxRadius, theme::size::checkboxRadius);
    // The tick, white, in the box's lower middle.
    QPainterPath tick;
    // Shares of the box, so the tick scales with it. For a 16 px box at (1, 1) it runs from (4.52,
    // 9.32) down to (7.72, 12.52) and up to (13.48, 5.8).
    tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
    tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
    tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
    painter.setPen(QPen(theme::color::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
}

void CheckboxBuilder::Box::tap() {
    change(!checked_);
}

void CheckboxBuilder::Box::change(std::optional<bool> value) {
    if (!value || !onChanged_) return;
    onChanged_(*value);
}

std::unique_ptr<norv::richtext::CheckboxView> CheckboxBuilder::build(
    bool checked, std::function<void(bool)> onChanged) const {
    return std::make_unique<Box>(checked, std::move(onChanged));
}

}  // namespace app
