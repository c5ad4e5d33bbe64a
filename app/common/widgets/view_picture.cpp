/*
 * Fetches a picture once its widget is painted, holds it decoded at the size it is drawn, and
 * gives it up when the document's pictures together take too many bytes. painted() starts the
 * fetch; arrived() stores the result and hands it to PictureBudget::holding(), which may call
 * release() on others out of view, and their next paint starts the same path again. Resize and
 * show events of the view lead through refit() to a new box, which can mark the held copy as too
 * small.
 */
#include "app/common/widgets/view_picture.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/common/remote_picture.h"
#include "platform/richtext/view/embed_builder.h"

namespace app {

namespace {

qint64 bytesOf(const QPixmap& picture) {
    // Widened to 64 bits before multiplying, so large pictures do not overflow. A null pixmap
    // counts 0; a depth under 8 bits counts as one byte per pixel.
    return qint64(picture.width()) * picture.height() * std::max(1, picture.depth() / 8);
}

double deviceRatio(const QWidget* widget) {
    return std::max(1.0, widget ? widget->devicePixelRatioF() : qGuiApp->devicePixelRatio());
}

}  // namespace

// --- budget ---

void PictureBudget::holding(ViewPicture* picture) {
    painted(picture);
    const qint64 most = mostBytes(picture->widget() ? picture->widget()->parentWidget() : nullptr);
    // The oldest out of view let theirs go until the budget holds; those in view fit it by their boxes.
    for (size_t i = 0; i < held_.size() && heldBytes() > most;) {
        // Copied out, as erasing shifts the entries. It leaves the list before release(), which
        // calls back into released(), and `i` stays put because the next entry has moved into its
        // place. If all the others are in view, the loop ends with the total still above the
        // budget.
        ViewPicture* other = held_[i];
        if (other && other != picture && !other->inView()) {
            held_.erase(held_.begin() + std::ptrdiff_t(i));
            other->release();
        } else {
            ++i;
        }
    }
}

void PictureBudget::painted(ViewPicture* picture) {
    // Taken out and appended again, which keeps the list in order of last painting and free of
    // duplicates.
    released(picture);
    if (!picture->picture().isNull()) held_.push_back(picture);
}

void PictureBudget::released(ViewPicture* picture) {
    std::erase_if(held_, [picture](const QPointer<ViewPicture>& held) { return !held || held == picture; });
}

int PictureBudget::held() const {
    return int(std::count_if(held_.begin(), held_.end(), [](const QPointer<ViewPicture>& held) {
        return held && !held->picture().isNull();
    }));
}

qint64 PictureBudget::heldBytes() const {
    qint64 bytes = 0;
    for (const QPointer<ViewPicture>& held : held_)
        if (held) bytes += bytesOf(held->picture());
    return bytes;
}

// A view with room for 800 x 600 at ratio 2 needs 1600 * 1200 * 4 = 7.68 million bytes, so four
// views' worth is 30.72 million. At ratio 1 that is 7.68 million and kLeastBytes applies, as it
// does without a view.
qint64 PictureBudget::mostBytes(const QWidget* view) {
    const QSize room = view ? norv::richtext::embedRoom(view) : QSize();
    const double ratio = deviceRatio(view);
    const qint64 oneView = qint64(std::ceil(std::max(0, room.width()) * ratio)) *
                           qint64(std::ceil(std::max(0, room.height()) * ratio)) * 4;
    return std::max(kLeastBytes, kViews * oneView);
}

// --- picture ---

ViewPicture::ViewPicture(QWidget* widget, QString url, QSizeF asked, std::shared_ptr<PictureBudget> budget)
    : QObject(widget), widget_(widget), url_(std::move(url)), asked_(asked), budget_(std::move(budget)) {
    // Without a URL no remote_ is created, which is why painted() and release() test for it.
    failed_ = url_.isEmpty();
    if (!failed_)
        remote_ =
            new RemotePicture(this, [this](std::optional<QPixmap> picture) { arrived(std::move(picture)); });
    box_ = fitted(asked_, room());
    // The view's size bounds the box: it follows the view as it is laid out and resized.
    if (QWidget* view = widget_->parentWidget()) view->installEventFilter(this);
}

ViewPicture::~ViewPicture() {
    if (budget_) budget_->released(this);
}

// 1600 x 900 asked in a room of 800 x 600 gives 800 x 450. 10000 x 2 would become 800 x 0.16 and
// is raised to 800 x 1. A side that is not finite counts as 1.
QSizeF ViewPicture::fitted(QSizeF asked, QSize room) {
    const auto side = [](double value) { return std::isfinite(value) ? std::clamp(value, 1.0, 1e6) : 1.0; };
    const QSizeF wanted(side(asked.width()), side(asked.height()));
    if (room.isEmpty()) return wanted;
    const QSizeF most = QSizeF(room).expandedTo(QSizeF(1, 1));
    if (wanted.width() <= most.width() && wanted.height() <= most.height()) return wanted;
    return wanted.scaled(most, Qt::KeepAspectRatio).expandedTo(QSizeF(1, 1));
}

QSize ViewPicture::room() const {
    const QWidget* view = widget_->parentWidget();
    // A view not shown yet has no size of its own: until it has, the screen bounds the box.
    if (view && view->isVisible()) return norv::richtext::embedRoom(view);
    const QScreen* screen = view ? view->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableSize() : QSize();
}

QSize ViewPicture::decodeSize() const {
    return (box_ * deviceRatio(widget_)).toSize().expandedTo(QSize(1, 1));
}

void ViewPicture::setAsked(QSizeF asked) {
    asked_ = asked;
    refit();
}

void ViewPicture::setResizing(bool resizing) {
    resizing_ = resizing;
    // A sharper copy held back during the resize is fetched from painted(), so a repaint has to
    // follow.
    if (!resizing_ && sharper_) widget_->update();
}

void ViewPicture::refit() {
    const QSizeF box = fitted(asked_, room());
    if (box == box_) return;
    box_ = box;
    // A picture shrunk to its old box is fetched again once the box wants more of it.
    if (!picture_.isNull() && !decodedFor_.isEmpty()) {
        const QSize wanted = decodeSize();
        // A picture reaching neither side of the size it was decoded for, less 1 px for rounding,
        // came from a smaller source, and fetching again would gain nothing. For 400 x 300, a 400
        // x 225 picture was shrunk; a 200 x 100 one was not.
        const bool shrunk =
            picture_.width() >= decodedFor_.width() - 1 || picture_.height() >= decodedFor_.height() - 1;
        if (shrunk && (wanted.width() > decodedFor_.width() || wanted.height() > decodedFor_.height()))
            sharper_ = true;
    }
    emit boxChanged();
}

bool ViewPicture::inView() const {
    return widget_->isVisible() && !widget_->visibleRegion().isEmpty();
}

void ViewPicture::painted() {
    if (!remote_ || failed_) return;
    if (!picture_.isNull()) {
        if (budget_) budget_->painted(this);
        if (!sharper_ || resizing_) return;
    }
    // Paints that come while a fetch is under way do not start a second one.
    if (fetching_) return;
    fetching_ = true;
    sharper_ = false;
    decodedFor_ = decodeSize();
    remote_->setFitInto(decodedFor_);
    if (!remote_->load(url_)) remote_->reload();
}

void ViewPicture::arrived(std::optional<QPixmap> picture) {
    fetching_ = false;
    if (picture && !picture->isNull()) {
        // Stored before holding() is called, which does not list a picture that is still null.
        picture_ = *picture;
        if (budget_) budget_->holding(this);
    } else if (picture_.isNull()) {
        // A sharper copy that failed leaves the one held.
        failed_ = true;
    }
    emit changed();
}

void ViewPicture::release() {
    if (budget_) budget_->released(this);
    // With nothing held, a first fetch under way is left to arrive.
    if (picture_.isNull()) return;
    picture_ = QPixmap();
    if (remote_) remote_->clear();
    fetching_ = false;
    sharper_ = false;
    emit changed();
}

bool ViewPicture::eventFilter(QObject* watched, QEvent* event) {
    // Show counts as well as Resize: once the view is visible, room() changes from the screen's
    // size to the view's own.
    if (watched == widget_->parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        refit();
    return QObject::eventFilter(watched, event);
}

}  // namespace app
