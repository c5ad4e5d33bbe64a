#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace app {

class RemotePicture;
class ViewPicture;

// The pictures one document's view holds decoded, counted by their bytes: those in view as well as those out
// of it. A picture's box fits its view, so the pictures in view hold about three views' worth at most (a row
// cut at the top, the rows between, a row cut at the bottom); the budget is kViews views' worth. When a new
// picture passes it, the pictures out of view let theirs go, the one painted longest ago first, and fetch it
// again when they are painted next.
class PictureBudget {
public:
    static constexpr int kViews = 4;
    // However small the view, this much may be held.
    static constexpr qint64 kLeastBytes = 16 * 1024 * 1024;

    // `picture` holds its picture now; others may have to let theirs go.
    void holding(ViewPicture* picture);
    // `picture` was painted: the last to let its picture go.
    void painted(ViewPicture* picture);
    void released(ViewPicture* picture);
    // How many pictures are held, and their bytes.
    int held() const;
    qint64 heldBytes() const;
    // What the pictures of the document shown in `view` may hold together.
    static qint64 mostBytes(const QWidget* view);

private:
    // Least recently painted first.
    std::vector<QPointer<ViewPicture>> held_;
};

// The picture an embed's widget draws in a document's view: its box is the size the document asks for,
// scaled down to fit the view (and following it as it is resized); it is fetched once the widget is painted,
// that is in view, decoded at the box's size in device pixels, and held within the document's budget.
class ViewPicture : public QObject {
    Q_OBJECT

public:
    // `widget` draws the picture; its parent is the view (an editor's viewport). `url` is what is fetched (a
    // file URL reads a local file): empty, there is none to show. `asked` is the size the document gives.
    ViewPicture(QWidget* widget, QString url, QSizeF asked, std::shared_ptr<PictureBudget> budget = {});
    ~ViewPicture() override;

    QWidget* widget() const { return widget_; }
    // The size the picture is drawn at: `asked` fitted into the view.
    QSizeF box() const { return box_; }
    QSizeF asked() const { return asked_; }
    // The document gives another size (a resize): the box follows.
    void setAsked(QSizeF asked);
    // While on (a resize under way), a larger box does not fetch a sharper picture yet.
    void setResizing(bool resizing);
    // The decoded picture held; null while none is.
    const QPixmap& picture() const { return picture_; }
    // Whether there is no picture to show: no URL, or it could not be fetched or decoded.
    bool failed() const { return failed_; }
    bool inView() const;
    // The widget was painted: the picture is fetched if it is not held, and is kept longest.
    void painted();
    // Lets the picture go; it is fetched again when the widget is painted next.
    void release();

    // `asked` scaled down to fit `room`, keeping its proportions; never empty. An empty room bounds nothing.
    static QSizeF fitted(QSizeF asked, QSize room);

signals:
    // The box changed: the widget takes its new size.
    void boxChanged();
    // A picture came, none could be had, or it was let go.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize room() const;
    QSize decodeSize() const;
    void refit();
    void arrived(std::optional<QPixmap> picture);

    QWidget* widget_;
    QString url_;
    QSizeF asked_;
    QSizeF box_;
    std::shared_ptr<PictureBudget> budget_;
    RemotePicture* remote_ = nullptr;
    QPixmap picture_;
    bool failed_ = false;
    bool fetching_ = false;
    bool resizing_ = false;
    // The picture held is smaller than its box now wants: fetched again when painted next.
    bool sharper_ = false;
    // The size the held picture was decoded to fit.
    QSize decodedFor_;
};

}  // namespace app
