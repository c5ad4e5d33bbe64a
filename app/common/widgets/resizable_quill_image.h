#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QEnterEvent;
class QMouseEvent;
class QPaintEvent;

namespace norv::richtext {
class RichTextController;
}

namespace app {

class PictureBudget;
class ViewPicture;

// How an editor's pictures may be resized: the bounds of each side, whether a drag keeps the picture's
// proportions, and what the new size is written as.
struct ImageResizeRules {
    QSizeF minimum{100, 100};
    QSizeF maximum{100000, 100000};
    // Whether a drag keeps the proportions unless kFreeResizeModifier is held; otherwise each side follows
    // the pointer on its own.
    bool keepProportions = true;
    // Whether the "style" text ("width: W; height: H;") is written beside "width" and "height".
    bool writeStyle = true;

    // The note editor's: proportions kept, sides from 100 on, the style text written too.
    static ImageResizeRules note() { return {}; }
    // The board's post editor: each side on its own within 100–800 × 100–600, only "width" and "height".
    static ImageResizeRules board() { return {{100, 100}, {800, 600}, false, false}; }
};

// The view of one "image" embed of an editor: the picture filling a box of `width` × `height` (fitted into
// the editor's view, and decoded at that size once it is painted), with a blue frame and a handle at its
// bottom-right corner while hovered or resized. Dragging the handle grows or shrinks the size within `rules`;
// when the drag ends the size is written into the embed's attributes. The pictures of one document share
// `budget` (PictureBudget).
class ResizableQuillImage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHandleSize = 20;
    static constexpr int kBorderWidth = 2;
    // Held during a drag, the sides move on their own; otherwise the picture keeps its proportions.
    static constexpr Qt::KeyboardModifier kFreeResizeModifier = Qt::ShiftModifier;
    // What stands for an image in plain text, and in place of a local file that is not shown.
    static inline const QString kPlainText = QStringLiteral("[이미지]");
    // What stands in place of a picture that could not be fetched or decoded.
    static inline const QString kBrokenText = QStringLiteral("이미지를 로드할 수 없습니다");

    // `controller`: where a new size is written; none for a read-only note, whose images keep their size.
    // `showLocalFile`: whether a local path may be read (only files inserted on this machine are);
    // otherwise a placeholder stands in its place. `onResized` runs after a size was written.
    ResizableQuillImage(QString source, norv::richtext::RichTextController* controller, double width,
                        double height, bool showLocalFile, std::function<void()> onResized,
                        ImageResizeRules rules = ImageResizeRules::note(), QWidget* parent = nullptr,
                        std::shared_ptr<PictureBudget> budget = {});
    ~ResizableQuillImage() override;

    const QString& source() const { return source_; }
    double imageWidth() const { return width_; }
    double imageHeight() const { return height_; }
    bool hovered() const { return hovered_; }
    bool resizing() const { return resizing_; }
    // Whether a picture (rather than a placeholder or nothing yet) is shown.
    bool showsPicture() const;
    bool showsPlaceholder() const { return placeholder_; }
    // Whether the picture could not be fetched or decoded, and the broken-image box stands in its place.
    bool showsBrokenImage() const;
    // The decoded picture held (null while none is); decoded at the size it is drawn.
    const QPixmap& picture() const;
    // The size the picture is drawn at: width × height fitted into the view.
    QSizeF box() const;
    // The handle's rectangle, in this view's coordinates.
    QRect handleRect() const;

    QSize sizeHint() const override;

    // Writes `width` and `height` into the first "image" embed of this source in the document.
    void updateImageSize();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateCursor();

    QString source_;
    QPointer<norv::richtext::RichTextController> controller_;
    double width_;
    double height_;
    bool hovered_ = false;
    bool resizing_ = false;
    bool placeholder_ = false;
    QPointF dragFrom_;
    // The box when the drag began: every move resizes from it.
    double startWidth_ = 0;
    double startHeight_ = 0;
    ViewPicture* picture_ = nullptr;
    std::function<void()> onResized_;
    ImageResizeRules rules_;
};

}  // namespace app
