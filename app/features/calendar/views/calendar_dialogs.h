#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <chrono>
#include <optional>

#include "app/features/users/models/user_profile_model.h"
#include "platform/calendar/calendar_records.h"

namespace app {

// The dialogs the calendar screen opens over itself. The screen answers them with its dialog views; a test
// answers them as a user would.
class CalendarDialogs {
public:
    // What a dialog that saves hands back: the item and the chosen reminder lead (0 = none).
    struct Saved {
        norv::calendar::CalendarItem item;
        std::chrono::seconds lead{0};
    };
    enum class DetailsChoice { Closed, Edit, Delete };

    virtual ~CalendarDialogs() = default;

    // None when cancelled.
    virtual QCoro::Task<std::optional<Saved>> newAppointment(QDateTime start, QList<QColor> palette,
                                                             norv::calendar::CalendarResource row,
                                                             QList<UserProfileModel> followed) = 0;
    virtual QCoro::Task<DetailsChoice> appointmentDetails(norv::calendar::CalendarItem item,
                                                          QList<UserProfileModel> followed,
                                                          std::optional<std::chrono::seconds> lead) = 0;
    virtual QCoro::Task<std::optional<Saved>> editAppointment(norv::calendar::CalendarItem item,
                                                              QList<QColor> palette,
                                                              QList<UserProfileModel> followed,
                                                              std::optional<std::chrono::seconds> lead) = 0;
};

}  // namespace app
