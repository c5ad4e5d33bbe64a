#pragma once

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

#include "app/features/users/models/user_profile_model.h"
#include "platform/calendar/calendar_records.h"

class QLabel;
class QPushButton;

namespace app {

// "일정 확인하기": one appointment read-only, its co-worker and its reminder, with "수정" and "삭제" for the
// users in whose rows it stands. Closes with its Result.
class AppointmentDetailsDialog : public QDialog {
    Q_OBJECT

public:
    enum Result { Closed = 0, Edit = 2, Delete = 3 };

    AppointmentDetailsDialog(norv::calendar::CalendarItem item, const QList<UserProfileModel>& followed,
                             std::optional<std::chrono::seconds> lead, QWidget* parent);

    // "1시간 30분 전", "0분" when no part is above 0.
    static QString _formatDuration(std::chrono::seconds duration);
    // 09:05 of the 24-hour clock.
    static QString _formatTimeOnly(const QDateTime& time);
    // 2025년 3월 7일.
    static QString _formatDateOnly(const QDateTime& time);
    // The followed profile of the second row, a stand-in "알 수 없는 사용자" when none matches; none with
    // fewer than two rows.
    static std::optional<UserProfileModel> _getCoworker(const norv::calendar::CalendarItem& item,
                                                        const QList<UserProfileModel>& followed);

    QString headerText() const;
    // The title of each card shown ("일정", "장소", ...), left column then right column.
    QStringList cardTitles() const;
    // The label showing the card's content text, or null.
    QLabel* cardText(const QString& title) const;
    bool hasRightColumn() const { return rightColumn_ != nullptr; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* okButton() const { return ok_; }

private:
    QWidget* card(const QString& title, const QIcon& icon, QWidget* content);

    QLabel* header_;
    QWidget* rightColumn_ = nullptr;
    QList<std::pair<QString, QLabel*>> cards_;
    QPushButton* delete_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* ok_;
};

// The one-line status of the appointment with the given row id ("진행중", "3일 뒤"), beside a to-do linked to
// it. It reads the row once, when it is made (its list builds it anew per emission), never when it paints;
// while the read runs, and without a row, it shows nothing and takes no space.
class AppointmentInfoWidget : public QWidget {
    Q_OBJECT

public:
    explicit AppointmentInfoWidget(QString appointmentId, QWidget* parent = nullptr);

    // The status of an appointment from `start` to `end` seen at `now`.
    static QString _getAppointmentStatus(const QDateTime& start, const QDateTime& end, const QDateTime& now);

    // The status shown; empty while none is.
    QString statusText() const;
    bool isFetching() const { return fetching_; }

signals:
    void fetched();

private:
    void fetch();

    QString appointmentId_;
    QLabel* icon_;
    QLabel* status_;
    bool fetching_ = false;
};

}  // namespace app
