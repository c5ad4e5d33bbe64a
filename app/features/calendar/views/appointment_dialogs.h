#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "app/features/users/models/user_profile_model.h"
#include "platform/calendar/calendar_records.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace app {

class RemotePicture;

// A reminder choice offered by the appointment dialogs.
struct ReminderPreset {
    QString label;
    std::chrono::seconds lead;
};
// "None", "5분 전", "30분 전", "1시간 전", "1일 전", in this order.
const QList<ReminderPreset>& reminderPresets();

// The custom reminder picker ("사용자 정의 알림 시간"): days, hours and minutes in three number fields.
class CustomNotificationTimePicker : public QDialog {
    Q_OBJECT

public:
    struct Parts {
        int days = 0;
        int hours = 0;
        int minutes = 0;
        bool operator==(const Parts&) const = default;
    };
    // How a lead time (none: 30 minutes) is split into the three fields.
    static Parts split(std::optional<std::chrono::seconds> lead);

    CustomNotificationTimePicker(std::optional<std::chrono::seconds> lead, QWidget* parent);

    QLineEdit* daysField() const { return days_; }
    QLineEdit* hoursField() const { return hours_; }
    QLineEdit* minutesField() const { return minutes_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The lead time "확인" gives: none when the fields total less than a minute.
    std::optional<std::chrono::seconds> chosen() const;

private:
    QLineEdit* days_;
    QLineEdit* hours_;
    QLineEdit* minutes_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

// Asks the user to allow notifications in the desktop's settings ("알림 권한 필요"). Closes with
// kOpenSettings when "시스템설정 열기" is pressed, rejected otherwise.
class NotificationPermissionDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kOpenSettings = 2;
    // "취소" (Esc or closing the window is neither answer).
    static constexpr int kCancel = 3;
    explicit NotificationPermissionDialog(QWidget* parent);

    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* openSettingsButton() const { return open_; }
    QString text() const;

private:
    QLabel* text_;
    QPushButton* cancel_;
    QPushButton* open_;
};

// What the new and the edit dialog share: the time row with its picker, the three text fields, the
// co-worker, reminder and colour choices, and "취소" and "저장". Neither writes anything: "저장" hands the
// item and the lead time to the save action and closes.
class AppointmentDialog : public QDialog {
    Q_OBJECT

public:
    using CalendarItem = norv::calendar::CalendarItem;
    using SaveAction = std::function<void(CalendarItem, std::chrono::seconds)>;
    // How high a choice list opens at most; beyond it, it scrolls.
    static constexpr int kChoiceListHeight = 200;

    ~AppointmentDialog() override;

    QToolButton* startButton() const { return startButton_; }
    QToolButton* endButton() const { return endButton_; }
    QLabel* startText() const { return startText_; }
    QLabel* endText() const { return endText_; }
    // The message under the end time when "저장" finds the end before the start.
    QLabel* endMessage() const { return endMessage_; }
    QLineEdit* subjectField() const { return subject_; }
    QLineEdit* locationField() const { return location_; }
    QPlainTextEdit* notesField() const { return notes_; }
    QComboBox* coworkerChoice() const { return coworkers_; }
    QComboBox* reminderChoice() const { return reminders_; }
    QComboBox* colorChoice() const { return colors_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

    QDateTime startTime() const { return start_; }
    QDateTime endTime() const { return end_; }
    QColor selectedColor() const { return color_; }
    std::optional<std::chrono::seconds> leadTime() const { return lead_; }
    bool customFlag() const { return custom_; }
    // The co-worker chosen: none for "선택하지 않음".
    std::optional<QString> coworker() const { return coworker_; }
    // Whether the notification service's start that the dialog asked for has ended.
    bool notificationsReady() const { return notificationsReady_; }

    // The picker on the start (a new start moves the end to an hour after it) or on the end.
    QCoro::Task<void> pickStart();
    QCoro::Task<void> pickEnd();
    // The entry at `index` of the reminder list chosen, as by the user.
    QCoro::Task<void> chooseReminder(int index);
    // "저장".
    void save();

    // year-month-day hours:minutes with leading zeros, hours 0 to 23.
    static QString formatTime(const QDateTime& time);

signals:
    // A reminder choice has been dealt with, any dialog it opened included.
    void reminderHandled();

protected:
    AppointmentDialog(const QString& title, const QList<QColor>& palette,
                      const QList<UserProfileModel>& followed, SaveAction onSave, bool edit, QWidget* parent);

    // Sets up the state the subclass starts with; call once from its constructor.
    void startWith(QDateTime start, QDateTime end, QColor color, std::optional<std::chrono::seconds> lead,
                   bool custom, std::optional<QString> coworker);
    virtual CalendarItem buildItem() const = 0;
    // Whether the user changed the co-worker choice.
    bool coworkerTouched() const { return coworkerTouched_; }
    virtual bool logsPermissionChecks() const { return false; }

private:
    void refreshTimes();
    void refreshReminders();
    void setCoworkerFromChoice(int index);
    QCoro::Task<void> askPermission();
    QCoro::Task<std::optional<std::chrono::seconds>> askCustomLead();

    SaveAction onSave_;
    bool edit_;
    QDateTime start_;
    QDateTime end_;
    QColor color_;
    std::optional<std::chrono::seconds> lead_;
    bool custom_ = false;
    std::optional<QString> coworker_;
    bool coworkerTouched_ = false;
    bool notificationsReady_ = false;
    QList<QColor> palette_;

    QToolButton* startButton_;
    QToolButton* endButton_;
    QLabel* startText_;
    QLabel* endText_;
    QLabel* endMessage_;
    QLineEdit* subject_;
    QLineEdit* location_;
    QPlainTextEdit* notes_;
    QComboBox* coworkers_;
    QComboBox* reminders_;
    QComboBox* colors_;
    QPushButton* cancel_;
    QPushButton* save_;
    QList<RemotePicture*> avatars_;
};

// "새로운 일정잡기": an appointment for a tapped slot, or for a to-do added with an appointment.
class NewAppointmentDialog : public AppointmentDialog {
    Q_OBJECT

public:
    NewAppointmentDialog(QDateTime startTime, const QList<QColor>& palette,
                         norv::calendar::CalendarResource row, const QList<UserProfileModel>& followed,
                         std::optional<QString> initialSubject, SaveAction onSave, QWidget* parent);

protected:
    CalendarItem buildItem() const override;
    bool logsPermissionChecks() const override { return true; }

private:
    norv::calendar::CalendarResource row_;
    std::optional<QString> initialSubject_;
};

// "일정 수정하기": an appointment chosen from its details.
class EditAppointmentDialog : public AppointmentDialog {
    Q_OBJECT

public:
    EditAppointmentDialog(CalendarItem item, const QList<QColor>& palette,
                          const QList<UserProfileModel>& followed,
                          std::optional<std::chrono::seconds> storedLead, SaveAction onSave, QWidget* parent);

    // The palette colour nearest to `color` by the sum of squared channel differences; the first of equally
    // near ones.
    static QColor _findClosestColor(const QColor& color, const QList<QColor>& palette);
    static int _getColorDistance(const QColor& a, const QColor& b);

protected:
    CalendarItem buildItem() const override;

private:
    CalendarItem item_;
};

}  // namespace app
