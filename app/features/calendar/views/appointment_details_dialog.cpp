/*
 * Shows the details of one appointment in a dialog and, in a small widget of its own, how far away
 * an appointment is. The dialog is built in full by its constructor from the item, the followed
 * users and the reminder lead. Its framed blocks come from card(), which records title and text
 * label in cards_, where cardTitles() and cardText() look them up. The buttons change no data:
 * they close the dialog with a result code for the caller. AppointmentInfoWidget instead starts
 * hidden, fetches its row by id and shows itself once a row has come.
 */
#include "app/features/calendar/views/appointment_details_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/backend_time.h"
#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/widgets/avatar_circle.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/calendar/repo/appointment_repository.h"
#include "app/features/calendar/views/calendar_avatar.h"
#include "app/features/calendar/views/calendar_glyphs.h"
#include "platform/state/state.h"

namespace app {

namespace {

const QColor kBlue(0x21, 0x96, 0xF3);
constexpr int kCoworkerAvatarRadius = 20;

const char* const kDetailsStyle = R"(
QDialog { background: white; }
QLabel { color: black; }
QFrame#detailsCard { background: #F5F5F5; border-radius: 8px; }
QLabel#cardTitle { color: #757575; font-size: 12px; font-weight: bold; }
QPushButton#delete { color: #F44336; background: transparent; border: none; padding: 6px 12px; }
QPushButton#edit, QPushButton#ok { color: #2196F3; background: transparent; border: none; padding: 6px 12px; }
)";

// By default a QLabel guesses the format, and a subject or name that looks like markup would be
// drawn as rich text; this shows it as typed.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

std::optional<QString> signedInUserId() {
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    if (!user) return std::nullopt;
    return user->id;
}

}  // namespace

// Splits the lead into days, hours and minutes, leaving out the parts that are zero and dropping
// seconds. 93780 s is 1 day, 2 hours and 3 minutes, so "1일 2시간 3분 전". Below one minute no part is
// left, and the result is "0분" without the suffix.
QString AppointmentDetailsDialog::_formatDuration(std::chrono::seconds duration) {
    const long long total = duration.count();
    const long long days = total / 86400;
    const long long hours = (total / 3600) % 24;
    const long long minutes = (total / 60) % 60;
    QStringList parts;
    if (days > 0) parts << QString::number(days) + QStringLiteral("일");
    if (hours > 0) parts << QString::number(hours) + QStringLiteral("시간");
    if (minutes > 0) parts << QString::number(minutes) + QStringLiteral("분");
    if (parts.isEmpty()) return QStringLiteral("0분");
    return parts.join(u' ') + QStringLiteral(" 전");
}

QString AppointmentDetailsDialog::_formatTimeOnly(const QDateTime& time) {
    return time.toString(QStringLiteral("HH:mm"));
}

// Month and day are not padded with zeros, as in "3월 5일".
QString AppointmentDetailsDialog::_formatDateOnly(const QDateTime& time) {
    const QDate date = time.date();
    return QStringLiteral("%1년 %2월 %3일").arg(date.year()).arg(date.month()).arg(date.day());
}

// The second resource id is taken as the co-worker; further ones are ignored, and fewer than two
// mean none. An id that is not among the followed users still gives a profile, with that id and a
// placeholder name, so the card appears all the same.
std::optional<UserProfileModel> AppointmentDetailsDialog::_getCoworker(
    const norv::calendar::CalendarItem& item, const QList<UserProfileModel>& followed) {
    if (item.resourceIds.size() < 2) return std::nullopt;
    const QString id = item.resourceIds.at(1);
    for (const UserProfileModel& profile : followed)
        if (profile.id == id) return profile;
    UserProfileModel unknown = UserProfileModel::empty();
    unknown.id = id;
    unknown.userName = QStringLiteral("알 수 없는 사용자");
    return unknown;
}

AppointmentDetailsDialog::AppointmentDetailsDialog(norv::calendar::CalendarItem item,
                                                   const QList<UserProfileModel>& followed,
                                                   std::optional<std::chrono::seconds> lead, QWidget* parent)
    : QDialog(parent),
      header_(plainLabel(QString(), this)),
      ok_(new QPushButton(QStringLiteral("확인"), this)) {
    setWindowTitle(QStringLiteral("일정 확인하기"));
    setModal(true);
    setStyleSheet(QString::fromLatin1(kDetailsStyle));
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    auto* title = plainLabel(QStringLiteral("일정 확인하기"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(20);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto* headerRow = new QHBoxLayout;
    auto* headerIcon = new QLabel(this);
    headerIcon->setPixmap(calendar_glyphs::calendar(kBlue).pixmap(20, 20));
    // The one date shown is that of the start.
    header_->setText(_formatTimeOnly(item.startTime) + QStringLiteral(" - ") + _formatTimeOnly(item.endTime) +
                     QStringLiteral("  ") + _formatDateOnly(item.startTime));
    headerRow->addWidget(headerIcon);
    headerRow->addWidget(header_, 1);
    layout->addLayout(headerRow);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* subject = plainLabel(item.subject, this);
    subject->setWordWrap(true);
    left->addWidget(card(QStringLiteral("일정"), calendar_glyphs::calendar(kBlue), subject));
    // An absent or empty location gets no card; the notes below follow the same rule.
    if (item.location && !item.location->isEmpty()) {
        auto* location = plainLabel(*item.location, this);
        location->setWordWrap(true);
        left->addWidget(card(QStringLiteral("장소"), calendar_glyphs::location(kBlue), location));
    }
    if (item.notes && !item.notes->isEmpty()) {
        // At most 4 lines, cut with an ellipsis.
        auto* notes = plainLabel(QString(), this);
        notes->setWordWrap(true);
        const QFontMetrics metrics(notes->font());
        const QStringList lines = item.notes->split(u'\n');
        // Notes of six lines keep the first four and get an ellipsis; notes of exactly four get
        // none at this step.
        QString shown = lines.mid(0, 4).join(u'\n');
        if (lines.size() > 4) shown += QStringLiteral("…");
        shown = metrics.elidedText(shown, Qt::ElideRight, 4 * 360);
        notes->setText(shown);
        // Word wrap can turn four lines of text into more on screen; the height limit holds the
        // label to four.
        notes->setMaximumHeight(4 * metrics.lineSpacing());
        left->addWidget(card(QStringLiteral("세부사항"), calendar_glyphs::description(kBlue), notes));
    }
    left->addStretch();
    columns->addLayout(left, 3);

    const std::optional<UserProfileModel> coworker = _getCoworker(item, followed);
    // A lead of zero or less counts as no reminder.
    const bool reminded = lead && lead->count() > 0;
    // With neither a co-worker nor a reminder the right column is not built, and the left one has
    // the whole width.
    if (coworker || reminded) {
        rightColumn_ = new QWidget(this);
        auto* right = new QVBoxLayout(rightColumn_);
        right->setContentsMargins(0, 0, 0, 0);
        if (coworker) {
            auto* person = new QWidget(this);
            auto* personLayout = new QHBoxLayout(person);
            personLayout->setContentsMargins(0, 0, 0, 0);
            personLayout->addWidget(makeCalendarAvatar(person, dialogAvatarUrl(*coworker),
                                                       coworker->userName.left(1), kCoworkerAvatarRadius,
                                                       QColor(0xBD, 0xBD, 0xBD), Qt::white));
            QStringList lines{coworker->userName};
            // A missing or empty real name is left out, so that no blank line stands between the
            // user name and the e-mail.
            if (coworker->realName && !coworker->realName->isEmpty()) lines << *coworker->realName;
            lines << coworker->email;
            auto* names = plainLabel(lines.join(u'\n'), person);
            personLayout->addWidget(names, 1);
            right->addWidget(card(QStringLiteral("Co-worker"), icons::people(kBlue), person));
            // card() recorded no label here, because `person` is a plain widget that holds one.
            // Storing `names` lets cardText() find the text. This must come right after the card()
            // call, while its entry is still the last.
            cards_.last().second = names;
        }
        if (reminded)
            right->addWidget(card(QStringLiteral("알림 설정"), calendar_glyphs::bell(kBlue),
                                  plainLabel(_formatDuration(*lead), this)));
        right->addStretch();
        columns->addWidget(rightColumn_, 2);
    }
    layout->addLayout(columns);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    const std::optional<QString> user = signedInUserId();
    // Only a signed-in user whose id is among the item's resource ids gets the delete and edit
    // buttons; for others the OK button stands alone.
    if (user && item.resourceIds.contains(*user)) {
        delete_ = new QPushButton(QStringLiteral("삭제"), this);
        delete_->setObjectName(QStringLiteral("delete"));
        edit_ = new QPushButton(QStringLiteral("수정"), this);
        edit_->setObjectName(QStringLiteral("edit"));
        buttons->addWidget(delete_);
        buttons->addWidget(edit_);
        connect(delete_, &QPushButton::clicked, this, [this] { done(Delete); });
        connect(edit_, &QPushButton::clicked, this, [this] { done(Edit); });
    }
    ok_->setObjectName(QStringLiteral("ok"));
    buttons->addWidget(ok_);
    connect(ok_, &QPushButton::clicked, this, [this] { done(Closed); });
    layout->addLayout(buttons);
}

// Puts an icon and a title above `content`, which moves from its former parent into the frame and
// is then owned by it. The entry in cards_ is made even when `content` is not a QLabel; its label
// is then null, and the caller may fill it in. Entries keep the order of the calls.
QWidget* AppointmentDetailsDialog::card(const QString& title, const QIcon& icon, QWidget* content) {
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("detailsCard"));
    auto* layout = new QVBoxLayout(frame);
    auto* top = new QHBoxLayout;
    auto* iconLabel = new QLabel(frame);
    iconLabel->setPixmap(icon.pixmap(16, 16));
    auto* titleLabel = plainLabel(title, frame);
    titleLabel->setObjectName(QStringLiteral("cardTitle"));
    top->addWidget(iconLabel);
    top->addWidget(titleLabel, 1);
    layout->addLayout(top);
    content->setParent(frame);
    layout->addWidget(content);
    cards_.append({title, qobject_cast<QLabel*>(content)});
    return frame;
}

QString AppointmentDetailsDialog::headerText() const {
    return header_->text();
}

QStringList AppointmentDetailsDialog::cardTitles() const {
    QStringList titles;
    for (const auto& [title, label] : cards_) titles << title;
    return titles;
}

// The first card with this title decides. Null means either that there is no such card or that it
// has no text label.
QLabel* AppointmentDetailsDialog::cardText(const QString& title) const {
    for (const auto& [name, label] : cards_)
        if (name == title) return label;
    return nullptr;
}

// ---- Status line ----

QString AppointmentInfoWidget::_getAppointmentStatus(const QDateTime& start, const QDateTime& end,
                                                     const QDateTime& now) {
    // The end is tested before the start, since a finished appointment has a past start as well.
    // At the exact moment of its end, an appointment that has begun still counts as in progress.
    if (now.msecsTo(end) < 0) return QStringLiteral("종료됨");
    const qint64 toStart = now.msecsTo(start);
    if (toStart < 0) return QStringLiteral("진행중");
    // Whole minutes, rounded down: a start 59 seconds away gives 0 and reads "즉시".
    const qint64 m = toStart / 60000;
    if (m == 0) return QStringLiteral("즉시");
    // The units are tried from the largest down: months of 30 days (43200 minutes), weeks (10080),
    // days (1440). The division rounds down, so 43199 minutes read "4주 뒤" and 10079 read "6일 뒤".
    if (m >= 43200) return QString::number(m / 43200) + QStringLiteral("달 뒤");
    if (m >= 10080) return QString::number(m / 10080) + QStringLiteral("주 뒤");
    if (m >= 1440) return QString::number(m / 1440) + QStringLiteral("일 뒤");
    if (m < 60) return QString::number(m) + QStringLiteral("분 뒤");
    // Here m lies between 60 and 1439, which gives 1 to 23 hours; 90 minutes read "1시간 뒤".
    return QString::number(m / 60) + QStringLiteral("시간 뒤");
}

AppointmentInfoWidget::AppointmentInfoWidget(QString appointmentId, QWidget* parent)
    : QWidget(parent),
      appointmentId_(std::move(appointmentId)),
      icon_(new QLabel(this)),
      status_(plainLabel(QString(), this)) {
    icon_->setPixmap(calendar_glyphs::clock(kBlue).pixmap(14, 14));
    QPalette palette = status_->palette();
    palette.setColor(QPalette::WindowText, kBlue);
    status_->setPalette(palette);
    QFont font = status_->font();
    font.setPixelSize(12);
    status_->setFont(font);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(icon_);
    layout->addWidget(status_);
    // Nothing, and no space, until the row has come.
    hide();
    fetch();
}

// isHidden() and not isVisible(): after show() the text counts even while the parent window is not
// on screen yet.
QString AppointmentInfoWidget::statusText() const {
    return isHidden() ? QString() : status_->text();
}

namespace {

// A free coroutine with its own copies of the arguments, so that the wait does not depend on the
// widget. `done` captures the widget, and is therefore called only while the QPointer still holds
// it.
QCoro::Task<void> fetchStatus(QPointer<AppointmentInfoWidget> widget, QString id,
                              std::function<void(std::optional<AppointmentModel>)> done) {
    auto reading = norv::container().read(appointmentRepo)->getAppointment(id);
    const std::optional<AppointmentModel> row = co_await reading;
    if (widget) done(row);
}

}  // namespace

void AppointmentInfoWidget::fetch() {
    printLine(QStringLiteral("appointmentId : ") + appointmentId_);
    fetching_ = true;
    fetchStatus(this, appointmentId_, [this](std::optional<AppointmentModel> row) {
        // Reset before fetched() is emitted, so that a slot finds the fetch finished.
        fetching_ = false;
        printLine(QStringLiteral("AppointmentInfoWidget fetch done, has data: ") +
                  (row ? QStringLiteral("true") : QStringLiteral("false")));
        // Without a row the widget is left as it was, which after construction means hidden, but
        // fetched() is emitted all the same.
        if (row) {
            // Worked out against the time at which the row arrives; the text does not move on by
            // itself afterwards.
            status_->setText(_getAppointmentStatus(row->startTime, row->endTime, localNow()));
            show();
        }
        emit fetched();
    });
}

}  // namespace app
