#pragma once

#include <QDate>
#include <QWidget>

namespace app {

// The month of the Tasks panel's "완료" tab: a month grid without data whose days can be tapped.
class MiniMonth : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // The first day of the month shown.
    virtual QDate displayDate() const = 0;
    virtual void forward() = 0;
    virtual void backward() = 0;
    virtual QDate selectedDate() const = 0;

signals:
    void dateTapped(const QDate& date);
    void displayDateChanged(const QDate& date);
};

// The mini month the panel shows: the calendar view in mini mode, without a header of its own.
MiniMonth* makeMiniMonth(QWidget* parent);

}  // namespace app
