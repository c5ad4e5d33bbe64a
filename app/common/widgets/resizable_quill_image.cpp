/*
 * Draws one image embed in a box and lets the user drag a corner handle to resize it. A
 * ViewPicture holds the pixmap and the box: painting tells it that the view is visible, and its
 * signals come back as relayout and repaint. A press on the handle records the starting size, each
 * move computes a new size from that start, and the release writes the result into the document
 * through the controller. Without a controller, the frame, the handle and the drag are all off.
 */
#include "app/common/widgets/resizable_quill_image.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "app/common/console.h"
#include "app/common/models/image_embed.h"
#include "app/common/theme.h"
#include "app/common/widgets/view_picture.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/delta.h"
#include "platform/state/errors.h"

namespace app {

ResizableQuillImage::ResizableQuillImage(QString source, norv::richtext::RichTextController* controller,
                                         double width, double height, bool showLocalFile,
                                         std::function<void()> onResized, ImageResizeRules rules,
                                         QWidget* parent, std::shared_ptr<PictureBudget> budget)
    : QWidget(parent),
      source_(std::move(source)),
      controller_(controller),
      width_(width),
      height_(height),
      onResized_(std::move(onResized)),
      rules_(rules) {
    setObjectName(QStringLiteral("resizableQuillImage"));
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    const bool remote = image_embed::isRemoteImage(source_);
    // A path that came with the content from elsewhere is not read: it may name any file of this machine.
    placeholder_ = !remote && !showLocalFile;
    picture_ = new ViewPicture(
        this, placeholder_ ? QString() : (remote ? source_ : QUrl::fromLocalFile(source_).toString()),
        QSizeF(width_, height_), std::move(budget));
    connect(picture_, &ViewPicture::boxChanged, this, [this] {
        resize(sizeHint());
        updateGeometry();
        // The editor lays the embed's object out again when its widget asks for it.
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
        update();
    });
    connect(picture_, &ViewPicture::changed, this, [this] { update(); });
    resize(sizeHint());
    updateCursor();
}

ResizableQuillImage::~ResizableQuillImage() = default;

bool ResizableQuillImage::showsPicture() const {
    return !picture_->picture().isNull();
}

bool ResizableQuillImage::showsBrokenImage() const {
    return !placeholder_ && picture_->failed();
}

const QPixmap& ResizableQuillImage::picture() const {
    return picture_->picture();
}

QSizeF ResizableQuillImage::box() const {
    return picture_->box();
}

// Rounds up so that a fractional box is not cut at its right or bottom edge, and keeps at least
// one pixel a side: a box of 300.2 × 0 gives 301 × 1.
QSize ResizableQuillImage::sizeHint() const {
    const QSizeF box = picture_->box();
    return QSize(std::max(1, static_cast<int>(std::ceil(box.width()))),
                 std::max(1, static_cast<int>(std::ceil(box.height()))));
}

// In whole pixels, for the hit test in mousePressEvent(). A 300 × 200 box gives the square from
// (280, 180); in a box narrower than the handle, x is negative and the full width takes the press.
QRect ResizableQuillImage::handleRect() const {
    const QSize size = sizeHint();
    return QRect(size.width() - kHandleSize, size.height() - kHandleSize, kHandleSize, kHandleSize);
}

void ResizableQuillImage::paintEvent(QPaintEvent*) {
    // Painted means in view: the picture is fetched now.
    picture_->painted();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(QPointF(0, 0), picture_->box());
    // With no pixmap, no placeholder and no failure, neither branch below draws, so the box stays
    // empty until `changed` brings a repaint.
    const QPixmap& picture = picture_->picture();
    if (!picture.isNull()) {
        // The picture fills its box; the box keeps its proportions unless a resize freed them.
        painter.drawPixmap(box, picture, QRectF(picture.rect()));
    } else if (placeholder_ || showsBrokenImage()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::color::grey100);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 6, 6);
        painter.setPen(theme::color::grey500);
        painter.drawText(box, Qt::AlignCenter, placeholder_ ? kPlainText : kBrokenText);
    }
    // A read-only note's images are not resized.
    if ((!hovered_ && !resizing_) || !controller_) return;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme::color::blue, kBorderWidth));
    // A pen is centred on its path, so the rectangle is drawn in by half the border: the 2 px
    // frame then covers the outermost 2 px of the box and none of it falls outside.
    painter.drawRect(
        box.adjusted(kBorderWidth / 2.0, kBorderWidth / 2.0, -kBorderWidth / 2.0, -kBorderWidth / 2.0));
    const QRectF handle(box.width() - kHandleSize, box.height() - kHandleSize, kHandleSize, kHandleSize);
    painter.fillRect(handle, theme::color::blue);
    // A drag-handle glyph: three short diagonals towards the corner.
    painter.setPen(QPen(theme::color::white, 1.5, Qt::SolidLine, Qt::RoundCap));
    // In a 20 px handle at (0, 0) the first line runs from (17, 4) to (4, 17) and the last from
    // (17, 12) to (12, 17), each shorter than the one before.
    for (int i = 1; i <= 3; ++i) {
        const double inset = 4.0 * i;
        painter.drawLine(QPointF(handle.right() - 3, handle.top() + inset),
                         QPointF(handle.left() + inset, handle.bottom() - 3));
    }
}

void ResizableQuillImage::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void ResizableQuillImage::leaveEvent(QEvent* event) {
    // paintEvent() also checks resizing_, so clearing this flag during a drag does not take the
    // frame away.
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void ResizableQuillImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !controller_ ||
        !handleRect().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    resizing_ = true;
    picture_->setResizing(true);
    // Global coordinates, because the widget changes size under the pointer during the drag and
    // may be moved by the layout, which would shift local positions.
    dragFrom_ = event->globalPosition();
    // The asked sides, which can be larger than the box fitted into the view.
    startWidth_ = width_;
    startHeight_ = height_;
    updateCursor();
    update();
    event->accept();
}

void ResizableQuillImage::mouseMoveEvent(QMouseEvent* event) {
    if (!resizing_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Measured from the press, not from the last move, so clamping leaves no trace: dragging past
    // a bound and back gives the same size again.
    const QPointF moved = event->globalPosition() - dragFrom_;
    // The modifier is read on each move, so pressing or releasing it switches the mode in
    // mid-drag. With the board's rules, 300 × 200 moved by (600, 50) becomes 800 × 250: only the
    // width meets its bound.
    if (!rules_.keepProportions || event->modifiers().testFlag(kFreeResizeModifier)) {
        // Each side on its own: the picture stretches to the box.
        width_ = std::clamp(startWidth_ + moved.x(), rules_.minimum.width(), rules_.maximum.width());
        height_ = std::clamp(startHeight_ + moved.y(), rules_.minimum.height(), rules_.maximum.height());
    } else {
        // The picture's proportions (the box's before the drag while none is shown), scaled by the side
        // that moved further, within the bounds on both sides.
        const QPixmap& picture = picture_->picture();
        // Width over height. A stored size that does not match the picture snaps to it on the
        // first move: a 400 × 200 picture has ratio 2, so the height becomes half the width.
        const double ratio = !picture.isNull() && picture.height() > 0
                                 ? double(picture.width()) / picture.height()
                                 : startWidth_ / startHeight_;
        const double byWidth = (startWidth_ + moved.x()) / startWidth_;
        const double byHeight = (startHeight_ + moved.y()) / startHeight_;
        // The larger relative change wins, and a tie goes to the width. From 300 × 200, a move of
        // (30, 60) gives 1.1 and 1.3, so the width becomes 390 and, at ratio 1.5, the height 260.
        const double scale = std::abs(byWidth - 1) >= std::abs(byHeight - 1) ? byWidth : byHeight;
        // The height bounds are turned into width bounds, so one clamp serves both sides: at ratio
        // 1.5 and a minimum of 100 × 100, the width stops at 150, where the height is 100.
        const double low = std::max(rules_.minimum.width(), rules_.minimum.height() * ratio);
        // std::clamp needs low <= high. At ratio 10 with the board's bounds, low is 1000 and the
        // maximum 800, so the minimum wins and the width is 1000.
        const double high = std::max(low, std::min(rules_.maximum.width(), rules_.maximum.height() * ratio));
        const double width = std::clamp(scale * startWidth_, low, high);
        width_ = width;
        height_ = width / ratio;
    }
    // The box follows, within the view (boxChanged lays the embed out again).
    picture_->setAsked(QSizeF(width_, height_));
    update();
    event->accept();
}

void ResizableQuillImage::mouseReleaseEvent(QMouseEvent* event) {
    if (!resizing_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    resizing_ = false;
    picture_->setResizing(false);
    updateCursor();
    update();
    event->accept();
    // Moves change only this view; the document is written once, when the drag ends. This call
    // stays last because the write may replace the view.
    updateImageSize();
}

void ResizableQuillImage::updateCursor() {
    setCursor(resizing_ ? Qt::SizeFDiagCursor : Qt::OpenHandCursor);
}

void ResizableQuillImage::updateImageSize() {
    // This runs inside a mouse event handler, and exceptions must not pass through Qt's event
    // loop, so a failure is printed instead.
    try {
        // A QPointer, so this also covers a controller deleted since the view was built.
        if (!controller_) return;
        qsizetype position = 0;
        const norv::richtext::Op* found = nullptr;
        const norv::richtext::Delta document = controller_->document().toDelta();
        for (const norv::richtext::Op& op : document.ops()) {
            if (op.isEmbed() && op.embed().type == QLatin1StringView(image_embed::kImage) &&
                op.embed().data == QJsonValue(source_)) {
                found = &op;
                break;
            }
            // Adds up the lengths before the embed, so the position is right even after edits:
            // behind five characters of text it is 5, and the change retains 5, then sets the
            // attributes on the next 1.
            position += op.length();
        }
        if (!found) {
            printLine(QStringLiteral("이미지를 찾지 못했습니다."));
            return;
        }
        norv::richtext::Attributes size;
        size.insert(QStringLiteral("width"), width_);
        size.insert(QStringLiteral("height"), height_);
        if (rules_.writeStyle) size.insert(QStringLiteral("style"), image_embed::imageStyle(width_, height_));
        // The change may replace this view (its embed's attributes change): nothing of it is used after.
        const std::function<void()> resized = onResized_;
        controller_->compose(norv::richtext::Delta().retain(position).retain(1, size));
        if (resized) resized();
    } catch (...) {
        printFailure(QStringLiteral("Error updating image size: "), std::current_exception());
    }
}

}  // namespace app
