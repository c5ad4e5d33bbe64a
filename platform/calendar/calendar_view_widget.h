#pragma once

#include <QAbstractScrollArea>
#include <QDate>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <memory>
#include <optional>

#include "platform/calendar/calendar_controller.h"
#include "platform/calendar/calendar_layout.h"
#include "platform/calendar/calendar_records.h"
#include "platform/calendar/calendar_view_options.h"

namespace norv::calendar {

// The calendar: day, month (6 weeks), timeline week and timeline month with one row per person, under a
// header with the title, arrows, today and a view switcher. One painted widget: appointments and month cells
// are drawn by the application's callbacks, never as widgets of their own, and only those that show.
//
// The controller decides the view and display date; the view installs its hit test on it. A drag or resize
// snaps to the view's step, may cross rows, scrolls at the edges and is reported to the screen, which answers
// whether it stored the move: the item stays at its new place while the answer is awaited and after a yes,
// and returns at once on a no. In mini mode it is a month grid without data for picking days.
class CalendarViewWidget : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit CalendarViewWidget(CalendarController* controller, QWidget* parent = nullptr);
    ~CalendarViewWidget() override;

    void setOptions(const CalendarViewOptions& options);
    const CalendarViewOptions& options() const { return options_; }
    void setCallbacks(CalendarViewCallbacks callbacks);
    // The items and rows to show (the data source); moves still awaiting an answer keep their new place.
    void setData(QList<CalendarItem> items, QList<CalendarResource> rows);
    // A row's picture, once the screen has loaded it; a null pixmap removes it.
    void setResourceAvatar(const QString& resourceId, const QPixmap& avatar);
    // A month grid without data, header arrows and a selected day.
    void setMiniMode(bool mini);
    bool miniMode() const { return mini_; }
    void setSelectedDate(std::optional<QDate> date);
    std::optional<QDate> selectedDate() const { return selected_; }

    CalendarController* controller() const { return controller_; }
    const CalendarLayout& layoutInfo() const { return layout_; }

    // What lies at a point of the widget: the slot's date-time (or the month cell's day), the row and the
    // element. None outside the widget.
    std::optional<CalendarDetails> calendarDetailsAt(QPointF point) const;
    // Where an item shows, in widget coordinates (the first of its boxes); none when it does not show.
    std::optional<QRectF> itemRect(const QString& itemId, std::optional<QString> rowId = std::nullopt) const;
    // Where a time in a row would be, in widget coordinates (the row is ignored in the day view).
    QPointF pointOf(const QDateTime& time, int row = 0) const;
    // The box of a month-view day, in widget coordinates.
    std::optional<QRectF> monthCellRect(QDate date) const;
    // The hover amount of a month cell while a dragged item is over it (0 to 1).
    qreal dropHover(QDate date) const;

signals:
    // A dragged outside item entered (true) or left the view or was dropped (false).
    void dropHoverChanged(bool hovering);
    // The visible part moved (scrolling, auto-scrolling, relayout).
    void scrolled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    enum class Gesture { None, Pressed, Drag, ResizeStart, ResizeEnd };
    struct Press;
    struct Override {
        CalendarItem item;
        bool stored = false;  // answered yes: dropped once the data shows the same
    };
    struct HeaderButton {
        QRectF rect;
        enum Kind { Back, Forward, Today, View } kind;
        CalendarView view = CalendarView::Day;
    };

    CalendarView shownView() const;
    int shownHeaderHeight() const;
    void relayout();
    void updateScrollBars();
    void scrollToDisplayTime();
    void viewOrDateChanged();
    QPointF toContent(QPointF viewportPoint) const;
    QPointF toViewport(QPointF contentPoint) const;
    QRectF contentViewportRect() const;
    QList<HeaderButton> headerButtons() const;
    QString title() const;
    std::optional<CalendarResource> rowResource(int row) const;

    void paintHeader(QPainter& painter) const;
    void paintMonth(QPainter& painter) const;
    void paintDay(QPainter& painter) const;
    void paintTimeline(QPainter& painter) const;
    void paintTiles(QPainter& painter) const;
    void paintTile(QPainter& painter, const CalendarItem& item, const QRectF& rect,
                   std::optional<CalendarResource> resource) const;
    void paintAvatar(QPainter& painter, const CalendarResource& resource, const QRectF& rect) const;

    void beginGesture();
    void updateGesture(QPointF viewportPoint);
    void finishGesture();
    void autoScroll();
    CalendarItem gestureItem(QPointF viewportPoint, std::optional<int>* row) const;
    QRectF previewRect() const;
    void answerMove(const QString& id, bool stored);
    void setHoverDate(std::optional<QDate> date);

    CalendarViewOptions options_;
    CalendarViewCallbacks callbacks_;
    QPointer<CalendarController> controller_;
    QList<CalendarItem> items_;
    QList<CalendarResource> rows_;
    QHash<QString, QPixmap> avatars_;
    QHash<QString, Override> overrides_;
    CalendarLayout layout_;
    bool mini_ = false;
    std::optional<QDate> selected_;

    Gesture gesture_ = Gesture::None;
    std::unique_ptr<Press> press_;
    QPointF pointer_;
    QTimer autoScroll_;

    std::optional<QDate> hoverDate_;
    std::optional<QDate> leavingDate_;
    QVariantAnimation hoverIn_;
    QVariantAnimation hoverOut_;
    bool dropHovering_ = false;
    // The month cells as the screen last drew them, by day.
    struct CellPicture {
        QPixmap picture;
        QRect box;
        qreal hover = 0;
        bool isToday = false;
        bool inMonth = true;
    };
    mutable QHash<QDate, CellPicture> cellPictures_;
    // The part of the viewport being painted: a drag repaints only the moving tile's old and new places.
    QRect exposed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace norv::calendar
