/*
 * Lets the user pick a date and a time in a modal dialog and hands the choice to a waiting
 * coroutine. The constructor fits the initial value to the allowed dates and minute steps, and
 * value() turns the three inputs back into one moment. showDateTimePickerWithTheme creates the
 * dialog, waits for its answer, reads the value and only then has the dialog deleted.
 */
#include "app/features/calendar/views/date_time_picker.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/async/await.h"
#include "platform/calendar/calendar_layout.h"

namespace app {

namespace {

constexpr int kFadeMs = 150;

// The `#ok` rule matches the object name the constructor gives the confirm button. The text is
// read as Latin-1, so keep it to plain ASCII.
const char* const kLightTheme = R"(
QDialog { background: white; color: black; }
QCalendarWidget QWidget#qt_calendar_navigationbar { background: #2196F3; }
QCalendarWidget QToolButton { color: white; background: transparent; }
QCalendarWidget QAbstractItemView { selection-background-color: #2196F3; selection-color: white; }
QPushButton { color: #2196F3; background: transparent; border: none; padding: 6px 12px; }
QPushButton#ok { color: white; background: #2196F3; border-radius: 4px; }
)";

}  // namespace

DateTimePickerDialog::DateTimePickerDialog(const QDateTime& initial, QWidget* parent)
    : QDialog(parent),
      calendar_(new QCalendarWidget(this)),
      hours_(new QComboBox(this)),
      minutes_(new QComboBox(this)),
      ok_(new QPushButton(QStringLiteral("확인"), this)),
      cancel_(new QPushButton(QStringLiteral("취소"), this)) {
    setModal(true);
    setStyleSheet(QString::fromLatin1(kLightTheme));
    calendar_->setDateRange(firstDate(), lastDate());
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setGridVisible(false);
    // Each item carries its number as data, which value() reads instead of the padded text. Hours
    // start at 0 without gaps, so an hour is also its index.
    for (int h = 0; h < 24; ++h) hours_->addItem(QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')), h);
    for (int m = 0; m < 60; m += kMinuteStep)
        minutes_->addItem(QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')), m);
    // Only the date is clamped; the time of day is kept. An initial 1999-12-31 14:30 opens on
    // 2000-01-01 14:30.
    QDate date = initial.date();
    if (date < firstDate()) date = firstDate();
    if (date > lastDate()) date = lastDate();
    calendar_->setSelectedDate(date);
    hours_->setCurrentIndex(initial.time().hour());
    // Integer division gives the index of the step at or below the minute: 58 / 5 is 11, which
    // shows 55.
    minutes_->setCurrentIndex(initial.time().minute() / kMinuteStep);
    ok_->setObjectName(QStringLiteral("ok"));

    auto* time = new QHBoxLayout;
    time->addStretch();
    time->addWidget(hours_);
    time->addWidget(new QLabel(QStringLiteral(":"), this));
    time->addWidget(minutes_);
    time->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(calendar_);
    layout->addLayout(time);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

QDateTime DateTimePickerDialog::value() const {
    // A time the clock skips (the spring change of the zone's offset) reads as the first moment after it, as
    // the calendar's slots read it.
    return norv::calendar::wallClockTime(
        calendar_->selectedDate(), QTime(hours_->currentData().toInt(), minutes_->currentData().toInt()));
}

void DateTimePickerDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs at each show; the animation deletes itself when it ends, so none pile up on the dialog.
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QCoro::Task<std::optional<QDateTime>> showDateTimePickerWithTheme(QWidget* parent, QDateTime initial) {
    // The parent owns the dialog and may delete it during the wait; the QPointer then turns null
    // and the result is none.
    QPointer<DateTimePickerDialog> picker = new DateTimePickerDialog(initial, parent);
    // Deleted only once its value is read.
    auto answering = norv::dialogAnswer(picker.data());
    // open() returns at once, unlike exec(), so the event loop keeps running while the coroutine
    // waits.
    picker->open();
    const std::optional<int> result = co_await answering;
    if (!picker) co_return std::nullopt;
    std::optional<QDateTime> chosen;
    if (result == QDialog::Accepted) chosen = picker->value();
    picker->deleteLater();
    co_return chosen;
}

}  // namespace app
