#include "app/features/calendar/views/mini_month.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

namespace app {

namespace {

// Six weeks of one month, Sunday first, the neighbouring months' days left empty; today in light blue, the
// selected day framed in blue.
class MonthGrid : public MiniMonth {
public:
    explicit MonthGrid(QWidget* parent) : MiniMonth(parent) {
        const QDate today = QDate::currentDate();
        month_ = QDate(today.year(), today.month(), 1);
        setMinimumHeight(180);
    }

    QDate displayDate() const override { return month_; }
    QDate selectedDate() const override { return selected_; }
    void forward() override { step(1); }
    void backward() override { step(-1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double cw = width() / 7.0;
        const double ch = height() / 7.0;
        QFont font = p.font();
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(QColor(0x75, 0x75, 0x75));
        for (int c = 0; c < 7; ++c) {
            // Two letters of each day's name, Sunday first.
            const int weekday = c == 0 ? 7 : c;
            p.drawText(QRectF(c * cw, 0, cw, ch), Qt::AlignCenter,
                       QLocale().dayName(weekday, QLocale::ShortFormat).left(2));
        }
        const QDate today = QDate::currentDate();
        for (int day = 1; day <= month_.daysInMonth(); ++day) {
            const QDate date(month_.year(), month_.month(), day);
            const QRectF cell = cellOf(date).adjusted(2, 2, -2, -2);
            if (date == today) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0x21, 0x96, 0xF3, 60));
                p.drawRoundedRect(cell, 4, 4);
            }
            if (date == selected_) {
                p.setPen(QPen(QColor(0x21, 0x96, 0xF3), 2));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(cell, 4, 4);
            }
            p.setPen(Qt::black);
            p.drawText(cell, Qt::AlignCenter, QString::number(day));
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        for (int day = 1; day <= month_.daysInMonth(); ++day) {
            const QDate date(month_.year(), month_.month(), day);
            if (!cellOf(date).contains(event->position())) continue;
            selected_ = date;
            update();
            emit dateTapped(date);
            return;
        }
    }

private:
    QRectF cellOf(const QDate& date) const {
        const double cw = width() / 7.0;
        const double ch = height() / 7.0;
        const int lead = month_.dayOfWeek() % 7;  // Sunday 0
        const int slot = lead + date.day() - 1;
        return QRectF((slot % 7) * cw, (1 + slot / 7) * ch, cw, ch);
    }
    void step(int months) {
        month_ = month_.addMonths(months);
        update();
        emit displayDateChanged(month_);
    }

    QDate month_;
    QDate selected_;
};

}  // namespace

MiniMonth* makeMiniMonth(QWidget* parent) {
    return new MonthGrid(parent);
}

}  // namespace app
