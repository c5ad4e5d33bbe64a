#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDialog>
#include <optional>

class QCalendarWidget;
class QComboBox;
class QPushButton;

namespace app {

// The appointment dialogs' modal picker of a date and a time: dates from 1 January 2000 to 1 January 2101,
// hours 0 to 23 and minutes in steps of 5, in a light theme with a blue primary colour; it fades in.
class DateTimePickerDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMinuteStep = 5;
    static QDate firstDate() { return QDate(2000, 1, 1); }
    static QDate lastDate() { return QDate(2101, 1, 1); }

    // Opens on `initial`, its minute taken down to the step below.
    DateTimePickerDialog(const QDateTime& initial, QWidget* parent);

    QCalendarWidget* calendar() const { return calendar_; }
    QComboBox* hourChoice() const { return hours_; }
    QComboBox* minuteChoice() const { return minutes_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The date and time chosen so far; a time in the hour the clock skips reads as the end of that hour.
    QDateTime value() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCalendarWidget* calendar_;
    QComboBox* hours_;
    QComboBox* minutes_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

// Opens the picker over `parent` on `initial`; the chosen date and time, or none when it was dismissed.
QCoro::Task<std::optional<QDateTime>> showDateTimePickerWithTheme(QWidget* parent, QDateTime initial);

}  // namespace app
