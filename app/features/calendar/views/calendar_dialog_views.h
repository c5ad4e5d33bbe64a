#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/features/calendar/views/calendar_dialogs.h"

class QDialog;

namespace app {

// The calendar's dialogs as real views over the calendar screen: the new-appointment, details and edit
// dialogs, each awaited until it closes.
class CalendarDialogViews : public QObject, public CalendarDialogs {
    Q_OBJECT

public:
    explicit CalendarDialogViews(QWidget* over, QObject* parent = nullptr);

    QCoro::Task<std::optional<Saved>> newAppointment(QDateTime start, QList<QColor> palette,
                                                     norv::calendar::CalendarResource row,
                                                     QList<UserProfileModel> followed) override;
    // The same with the subject filled in (a to-do added with an appointment).
    QCoro::Task<std::optional<Saved>> newAppointment(QDateTime start, QList<QColor> palette,
                                                     norv::calendar::CalendarResource row,
                                                     QList<UserProfileModel> followed,
                                                     std::optional<QString> subject);
    QCoro::Task<DetailsChoice> appointmentDetails(norv::calendar::CalendarItem item,
                                                  QList<UserProfileModel> followed,
                                                  std::optional<std::chrono::seconds> lead) override;
    QCoro::Task<std::optional<Saved>> editAppointment(norv::calendar::CalendarItem item,
                                                      QList<QColor> palette, QList<UserProfileModel> followed,
                                                      std::optional<std::chrono::seconds> lead) override;

signals:
    // A dialog was opened (tests answer it as a user would).
    void dialogOpened(QDialog* dialog);

private:
    QPointer<QWidget> over_;
};

}  // namespace app
