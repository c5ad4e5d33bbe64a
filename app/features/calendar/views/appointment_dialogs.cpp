/*
 * Builds the modal dialogs that create or edit an appointment, along with the two small dialogs
 * their reminder list can open. A shared base keeps the chosen times, colour, reminder lead and
 * co-worker as plain state, and its widgets are refreshed from that state rather than read back at
 * the end. A subclass constructs the base, fills the text fields, then calls startWith once. User
 * picks update the state, some through coroutines that wait for a nested dialog and then check
 * that this one still exists. Saving checks the times, has the subclass build the item, and passes
 * it with the lead to the save action before closing.
 */
#include "app/features/calendar/views/appointment_dialogs.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "app/common/console.h"
#include "app/common/remote_picture.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/calendar/services/notification_service.h"
#include "app/features/calendar/services/notification_settings.h"
#include "app/features/calendar/views/appointment_details_dialog.h"
#include "app/features/calendar/views/calendar_glyphs.h"
#include "app/features/calendar/views/date_time_picker.h"
#include "platform/async/await.h"

namespace app {

using namespace std::chrono_literals;

namespace {

constexpr int kSwatch = 20;
constexpr int kAvatar = 24;
constexpr int kMinutesPerDay = 1440;

// The selectors match object names, not button roles: a button named "save" gets the filled blue
// look even where it means confirm or open settings, so renaming one loses its style.
const char* const kDialogStyle = R"(
QDialog { background: white; }
QLabel { color: black; }
QLabel#endMessage { color: #F44336; font-size: 12px; }
QPushButton#save { color: white; background: #2196F3; border-radius: 4px; padding: 6px 16px; }
QPushButton#cancel { color: #2196F3; background: transparent; border: none; padding: 6px 16px; }
)";

// A round picture of `side` pixels: the picture cropped to a circle, or the initial on grey.
QPixmap roundAvatar(const std::optional<QPixmap>& picture, const QString& initial, int side) {
    QPixmap out(side, side);
    // A new pixmap has undefined contents, so the corners outside the circle must be cleared to
    // transparent first.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    p.setClipPath(circle);
    if (picture) {
        p.drawPixmap(QRect(0, 0, side, side),
                     picture->scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    } else {
        // Without a picture, the letter is drawn at half the side, so a 24-pixel avatar gets a
        // 12-pixel initial.
        p.fillPath(circle, QColor(0xBD, 0xBD, 0xBD));
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(side / 2);
        p.setFont(font);
        p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, initial);
    }
    return out;
}

QPixmap swatch(const QColor& color) {
    QPixmap out(kSwatch, kSwatch);
    out.fill(color);
    return out;
}

// Joins user name, real name and email with "  /" between them; a missing or empty real name is
// left out together with its separator.
QString coworkerLabel(const UserProfileModel& profile) {
    QString label = profile.userName;
    if (profile.realName && !profile.realName->isEmpty()) label += QStringLiteral("  /") + *profile.realName;
    label += QStringLiteral("  /") + profile.email;
    return label;
}

// A choice list that opens at most kChoiceListHeight pixels high and scrolls beyond it.
QComboBox* makeChoice(QWidget* parent) {
    auto* choice = new QComboBox(parent);
    // The limit goes on the popup window holding the list, since the view's window is that popup
    // and not the dialog; the closed box keeps its normal height.
    choice->view()->window()->setMaximumHeight(AppointmentDialog::kChoiceListHeight);
    choice->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return choice;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // A QLabel guesses the format by default, so text that looks like markup would be rendered;
    // with plain text it shows exactly as given.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Lets the dialog know when the notification service has reloaded its flags.
QCoro::Task<void> initializeNotifications(QPointer<QObject> dialog, std::function<void()> done) {
    // The caller drops the returned task and the coroutine runs on by itself. The dialog may be
    // destroyed meanwhile, and `done` captures it, so the callback runs only while the QPointer is
    // still set.
    auto initializing = NotificationService::instance().initialize();
    co_await initializing;
    if (dialog) done();
}

}  // namespace

const QList<ReminderPreset>& reminderPresets() {
    // A lead of 0 seconds means "no reminder" and is a choice of its own; an empty optional
    // elsewhere means nothing has been chosen yet. The list is built once on first use, and its
    // order is the order shown.
    static const QList<ReminderPreset> presets = {
        {QStringLiteral("None"), 0s},       {QStringLiteral("5분 전"), 300s},
        {QStringLiteral("30분 전"), 1800s}, {QStringLiteral("1시간 전"), 3600s},
        {QStringLiteral("1일 전"), 86400s},
    };
    return presets;
}

namespace {

// Compares exact seconds, so 0 counts as a preset while 1801 does not.
bool isPreset(std::chrono::seconds lead) {
    for (const ReminderPreset& preset : reminderPresets())
        if (preset.lead == lead) return true;
    return false;
}

// A whole number, or 0 for any other text.
int wholeNumber(const QString& text) {
    // Surrounding spaces are accepted; empty text, letters or "1.5" fail the conversion and count
    // as 0, so a field left blank simply adds nothing.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

// ---- Custom picker ----

CustomNotificationTimePicker::Parts CustomNotificationTimePicker::split(
    std::optional<std::chrono::seconds> lead) {
    // Seconds are cut off, not rounded: 90 seconds become 1 minute. A lead of 95400 seconds is
    // 1590 minutes, which splits into 1 day with 150 left, then 2 hours and 30 minutes. A lead of
    // 0 stays 0 in all three fields; only a missing one becomes 30 minutes.
    int minutes = int(std::chrono::duration_cast<std::chrono::minutes>(lead.value_or(1800s)).count());
    Parts parts;
    if (minutes >= kMinutesPerDay) {
        parts.days = minutes / kMinutesPerDay;
        minutes %= kMinutesPerDay;
    }
    if (minutes >= 60) {
        parts.hours = minutes / 60;
        minutes %= 60;
    }
    parts.minutes = minutes;
    return parts;
}

CustomNotificationTimePicker::CustomNotificationTimePicker(std::optional<std::chrono::seconds> lead,
                                                           QWidget* parent)
    : QDialog(parent),
      days_(new QLineEdit(this)),
      hours_(new QLineEdit(this)),
      minutes_(new QLineEdit(this)),
      ok_(new QPushButton(QStringLiteral("확인"), this)),
      cancel_(new QPushButton(QStringLiteral("취소"), this)) {
    setWindowTitle(QStringLiteral("사용자 정의 알림 시간"));
    setModal(true);
    setStyleSheet(QString::fromLatin1(kDialogStyle));
    const Parts parts = split(lead);
    days_->setText(QString::number(parts.days));
    hours_->setText(QString::number(parts.hours));
    minutes_->setText(QString::number(parts.minutes));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(QStringLiteral("사용자 정의 알림 시간"), this));
    auto* fields = new QGridLayout;
    int column = 0;
    for (auto [field, label] :
         {std::pair{days_, "일"}, std::pair{hours_, "시간"}, std::pair{minutes_, "분"}}) {
        // This is only a hint to input methods and does not stop other characters from being
        // typed, which is why chosen() parses the text tolerantly.
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        fields->addWidget(plainLabel(QString::fromUtf8(label), this), 0, column);
        // The column advances only here, after the label above has used it, so each label stands
        // over its own field.
        fields->addWidget(field, 1, column++);
    }
    layout->addLayout(fields);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_->setObjectName(QStringLiteral("cancel"));
    ok_->setObjectName(QStringLiteral("save"));
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    layout->addLayout(buttons);
    // Accepting does not check the fields. A total below one minute still closes the picker as
    // accepted, and chosen() then reports no lead.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<std::chrono::seconds> CustomNotificationTimePicker::chosen() const {
    // The fields are summed without a range of their own, so 90 in the minutes field alone is a
    // valid hour and a half. Days 1, hours 2 and minutes 30 give 1440 + 120 + 30 = 1590 minutes,
    // the reverse of split().
    const int total = wholeNumber(days_->text()) * kMinutesPerDay + wholeNumber(hours_->text()) * 60 +
                      wholeNumber(minutes_->text());
    if (total < 1) return std::nullopt;
    return std::chrono::minutes(total);
}

// ---- Permission dialog ----

NotificationPermissionDialog::NotificationPermissionDialog(QWidget* parent)
    : QDialog(parent),
      text_(plainLabel(
          QStringLiteral("캘린더 알림을 받기 위해서는 시스템 설정에서 알림 권한을 활성화해야 합니다.") +
              QStringLiteral("\n\n시스템 설정으로 이동하시겠습니까?"),
          this)),
      cancel_(new QPushButton(QStringLiteral("취소"), this)),
      open_(new QPushButton(QStringLiteral("시스템설정 열기"), this)) {
    setWindowTitle(QStringLiteral("알림 권한 필요"));
    setModal(true);
    setStyleSheet(QString::fromLatin1(kDialogStyle));
    text_->setWordWrap(true);
    auto* title = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(calendar_glyphs::warning(QColor(0xFF, 0x98, 0x00)).pixmap(24, 24));
    title->addWidget(icon);
    auto* heading = plainLabel(QStringLiteral("알림 권한 필요"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    title->addWidget(heading, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_->setObjectName(QStringLiteral("cancel"));
    open_->setObjectName(QStringLiteral("save"));
    buttons->addWidget(cancel_);
    buttons->addWidget(open_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(title);
    layout->addWidget(text_);
    layout->addLayout(buttons);
    // Uses its own code instead of reject(), whose result is also what Esc gives; askPermission()
    // must tell the two apart because only this button clears the reminder.
    connect(cancel_, &QPushButton::clicked, this, [this] { done(kCancel); });
    connect(open_, &QPushButton::clicked, this, [this] { done(kOpenSettings); });
}

QString NotificationPermissionDialog::text() const {
    return text_->text();
}

// ---- The shared dialog ----

AppointmentDialog::AppointmentDialog(const QString& title, const QList<QColor>& palette,
                                     const QList<UserProfileModel>& followed, SaveAction onSave, bool edit,
                                     QWidget* parent)
    : QDialog(parent),
      onSave_(std::move(onSave)),
      edit_(edit),
      palette_(palette),
      startButton_(new QToolButton(this)),
      endButton_(new QToolButton(this)),
      startText_(plainLabel(QString(), this)),
      endText_(plainLabel(QString(), this)),
      endMessage_(plainLabel(QString(), this)),
      subject_(new QLineEdit(this)),
      location_(new QLineEdit(this)),
      notes_(new QPlainTextEdit(this)),
      coworkers_(makeChoice(this)),
      reminders_(makeChoice(this)),
      colors_(makeChoice(this)),
      cancel_(new QPushButton(QStringLiteral("취소"), this)),
      save_(new QPushButton(QStringLiteral("저장"), this)) {
    // Only widgets and connections are made here. The times, colour, lead and co-worker stay unset
    // until the subclass calls startWith(), and buildItem() is pure virtual, so it must not be
    // called from this constructor.
    setWindowTitle(title);
    setModal(true);
    setStyleSheet(QString::fromLatin1(kDialogStyle));
    setMinimumWidth(480);

    auto* layout = new QVBoxLayout(this);
    auto* heading = plainLabel(title, this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPixelSize(20);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    // The time row: the new dialog writes each time beside a calendar icon, the edit dialog puts it on
    // a clock button.
    const QIcon timeIcon = edit_ ? calendar_glyphs::clock(QColor(0x21, 0x96, 0xF3))
                                 : calendar_glyphs::calendar(QColor(0x21, 0x96, 0xF3));
    auto* times = new QHBoxLayout;
    for (QToolButton* button : {startButton_, endButton_}) {
        button->setIcon(timeIcon);
        button->setAutoRaise(true);
        button->setToolButtonStyle(edit_ ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    }
    times->addWidget(plainLabel(edit_ ? QStringLiteral("Start : ") : QStringLiteral("시작: "), this));
    // In the edit dialog the two time labels never enter the layout, because the buttons carry the
    // text. They are still children of the dialog and would appear at its top left corner, so they
    // are hidden further down.
    if (!edit_) times->addWidget(startText_);
    times->addWidget(startButton_);
    times->addWidget(plainLabel(QStringLiteral("~"), this));
    times->addWidget(plainLabel(edit_ ? QStringLiteral("End : ") : QStringLiteral("종료: "), this));
    if (!edit_) times->addWidget(endText_);
    times->addWidget(endButton_);
    times->addStretch();
    layout->addLayout(times);
    endMessage_->setObjectName(QStringLiteral("endMessage"));
    endMessage_->hide();
    layout->addWidget(endMessage_, 0, Qt::AlignRight);
    if (edit_) {
        startText_->hide();
        endText_->hide();
    }

    subject_->setPlaceholderText(QStringLiteral("일정"));
    location_->setPlaceholderText(QStringLiteral("장소"));
    notes_->setPlaceholderText(QStringLiteral("세부사항"));
    // One to two lines.
    const int line = notes_->fontMetrics().lineSpacing();
    // The height follows the font: with a line spacing of 16 pixels the field ranges from 28 to
    // 44.
    notes_->setMinimumHeight(line + 12);
    notes_->setMaximumHeight(2 * line + 12);
    auto* form = new QFormLayout;
    form->addRow(plainLabel(QStringLiteral("일정"), this), subject_);
    form->addRow(plainLabel(QStringLiteral("장소"), this), location_);
    form->addRow(plainLabel(QStringLiteral("세부사항"), this), notes_);

    // This entry carries no user data, and the missing data is what setCoworkerFromChoice() reads
    // as "no co-worker". The profiles below store their id, which startWith() searches for.
    coworkers_->addItem(QStringLiteral("선택하지 않음"));
    for (const UserProfileModel& profile : followed) {
        const QString initial = profile.userName.left(1);
        // The initial is shown at once, so the list is complete before a picture arrives and keeps
        // the initial if none does.
        coworkers_->addItem(QIcon(roundAvatar(std::nullopt, initial, kAvatar)), coworkerLabel(profile),
                            profile.id);
        if (profile.hasAvatar && profile.avatarUrl) {
            // The callback may run much later and finds its entry by this index. That holds
            // because this class only appends to the list; inserting, sorting or removing entries
            // would put pictures on the wrong people.
            const int index = coworkers_->count() - 1;
            auto* picture = new RemotePicture(
                this,
                [this, index, initial](std::optional<QPixmap> pixmap) {
                    if (pixmap) coworkers_->setItemIcon(index, QIcon(roundAvatar(pixmap, initial, kAvatar)));
                },
                PictureOrigin::Outside);
            picture->load(*profile.avatarUrl);
            avatars_.append(picture);
        }
    }
    coworkers_->setIconSize(QSize(kAvatar, kAvatar));
    // A long entry scrolls sideways.
    coworkers_->view()->setTextElideMode(Qt::ElideNone);
    coworkers_->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    form->addRow(plainLabel(QStringLiteral("Co-worker"), this), coworkers_);

    // The placeholder is visible only while the current index is -1, the state refreshReminders()
    // sets when no lead has been chosen.
    reminders_->setPlaceholderText(QStringLiteral("알림 시간"));
    form->addRow(plainLabel(QStringLiteral("알림 시간"), this), reminders_);

    colors_->setIconSize(QSize(kSwatch, kSwatch));
    // Entries are added in palette order, so an entry's index is also its palette index. The
    // colour handler and startWith() both depend on this.
    for (const QColor& color : palette_) colors_->addItem(QIcon(swatch(color)), QString(), color);
    form->addRow(plainLabel(QStringLiteral("Color"), this), colors_);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_->setObjectName(QStringLiteral("cancel"));
    save_->setObjectName(QStringLiteral("save"));
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    connect(startButton_, &QToolButton::clicked, this, [this] { pickStart(); });
    connect(endButton_, &QToolButton::clicked, this, [this] { pickEnd(); });
    // `activated` is sent for user picks and not for setCurrentIndex(), so the initial selection
    // does not count as touching the co-worker. Picking the same entry again does count.
    connect(coworkers_, &QComboBox::activated, this, [this](int index) {
        coworkerTouched_ = true;
        setCoworkerFromChoice(index);
    });
    connect(reminders_, &QComboBox::activated, this, [this](int index) { chooseReminder(index); });
    connect(colors_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < palette_.size()) color_ = palette_.at(index);
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &AppointmentDialog::save);

    // The dialog reads the permission when a reminder is picked: the service learns it anew now.
    initializeNotifications(this, [this] { notificationsReady_ = true; });
}

AppointmentDialog::~AppointmentDialog() = default;

void AppointmentDialog::startWith(QDateTime start, QDateTime end, QColor color,
                                  std::optional<std::chrono::seconds> lead, bool custom,
                                  std::optional<QString> coworker) {
    // The state is stored before the refresh calls, which read it to fill the labels and the
    // reminder list.
    start_ = std::move(start);
    end_ = std::move(end);
    color_ = std::move(color);
    lead_ = lead;
    custom_ = custom;
    coworker_ = std::move(coworker);
    refreshTimes();
    refreshReminders();
    // A colour outside the palette gives index -1 and leaves the list without a selection, while
    // color_ still holds it.
    colors_->setCurrentIndex(int(palette_.indexOf(color_)));
    // A co-worker who is not among the followed profiles is not found, and the list then shows its
    // first entry. coworker_ keeps the id all the same, so what is displayed and what is stored
    // can differ until the user picks an entry.
    const int chosen = coworker_ ? coworkers_->findData(*coworker_) : 0;
    coworkers_->setCurrentIndex(chosen < 0 ? 0 : chosen);
}

QString AppointmentDialog::formatTime(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void AppointmentDialog::refreshTimes() {
    startText_->setText(formatTime(start_));
    endText_->setText(formatTime(end_));
    if (edit_) {
        startButton_->setText(formatTime(start_));
        endButton_->setText(formatTime(end_));
    }
    // An earlier complaint about the end time no longer applies once a time has changed; the next
    // save checks again.
    endMessage_->hide();
}

void AppointmentDialog::refreshReminders() {
    // The list is rebuilt each time because the entry for a custom lead comes and goes with the
    // state. A lead of 5400 seconds adds one between the presets and the final "사용자 정의..." entry.
    reminders_->clear();
    for (const ReminderPreset& preset : reminderPresets())
        reminders_->addItem(preset.label, qint64(preset.lead.count()));
    if (custom_ && lead_ && !isPreset(*lead_))
        reminders_->addItem(AppointmentDetailsDialog::_formatDuration(*lead_), qint64(lead_->count()));
    // Has no user data on purpose: chooseReminder() recognises it by that and not by its position,
    // which shifts when a custom entry is present.
    reminders_->addItem(QStringLiteral("사용자 정의..."));
    // The lead is looked up as qint64, the type the entries were stored with. A lead of 0 selects
    // "None", while an unset lead selects nothing and shows the placeholder.
    reminders_->setCurrentIndex(lead_ ? reminders_->findData(qint64(lead_->count())) : -1);
}

void AppointmentDialog::setCoworkerFromChoice(int index) {
    // Both the "선택하지 않음" entry and an index outside the list give an invalid value, hence no
    // co-worker.
    const QVariant id = coworkers_->itemData(index);
    coworker_ = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
}

QCoro::Task<void> AppointmentDialog::pickStart() {
    // The dialog can be destroyed while the picker is open, so no member may be used after the
    // wait until this pointer has been checked. A picker closed without a time changes nothing.
    const QPointer<AppointmentDialog> self(this);
    auto picking = showDateTimePickerWithTheme(this, start_);
    const std::optional<QDateTime> picked = co_await picking;
    if (!self || !picked) co_return;
    start_ = *picked;
    // The end is always replaced, even one the user had already chosen: a start moved to 14:00
    // sets the end to 15:00.
    end_ = start_.addSecs(3600);
    refreshTimes();
}

QCoro::Task<void> AppointmentDialog::pickEnd() {
    const QPointer<AppointmentDialog> self(this);
    auto picking = showDateTimePickerWithTheme(this, end_);
    const std::optional<QDateTime> picked = co_await picking;
    if (!self || !picked) co_return;
    // Any time is taken here, even one before the start; save() is where the order is checked.
    end_ = *picked;
    refreshTimes();
}

QCoro::Task<void> AppointmentDialog::chooseReminder(int index) {
    const QPointer<AppointmentDialog> self(this);
    // Read once, before any dialog opens. A permission granted while the settings are open takes
    // effect at the next pick, not in this one.
    const bool granted = NotificationService::instance().permissionGranted();
    const QVariant value = reminders_->itemData(index);
    if (!value.isValid()) {
        // "사용자 정의..."
        if (logsPermissionChecks())
            printLine(QStringLiteral("Custom notification - permission granted: ") +
                      (granted ? QStringLiteral("true") : QStringLiteral("false")));
        if (granted) {
            auto asking = askCustomLead();
            const std::optional<std::chrono::seconds> lead = co_await asking;
            if (!self) co_return;
            if (lead) {
                lead_ = lead;
                // Set even when the custom time equals a preset. For 30 minutes,
                // refreshReminders() then adds no second entry and selects "30분 전".
                custom_ = true;
            }
        } else {
            auto asking = askPermission();
            co_await asking;
            if (!self) co_return;
        }
    } else {
        const std::chrono::seconds lead(value.toLongLong());
        // Turning the reminder off needs no permission, so this choice is taken without the check.
        if (lead.count() == 0) {
            lead_ = lead;
            custom_ = false;
        } else {
            if (logsPermissionChecks())
                printLine(QStringLiteral("Notification permission check - granted: ") +
                          (granted ? QStringLiteral("true") : QStringLiteral("false")));
            if (granted) {
                lead_ = lead;
                // The list can also hold an earlier custom lead; picking it again has to keep it
                // marked as custom, or its entry would vanish on the rebuild.
                custom_ = !isPreset(lead);
            } else {
                auto asking = askPermission();
                co_await asking;
                if (!self) co_return;
            }
        }
    }
    // The list already shows the entry the user clicked. Rebuilding it from lead_ puts the
    // selection back when the pick was refused or the picker was cancelled. Paths that find the
    // dialog gone return earlier and send no signal.
    refreshReminders();
    emit reminderHandled();
}

QCoro::Task<std::optional<std::chrono::seconds>> AppointmentDialog::askCustomLead() {
    QPointer<CustomNotificationTimePicker> picker = new CustomNotificationTimePicker(lead_, this);
    auto answering = norv::dialogAnswer(picker.data());
    picker->open();
    const std::optional<int> result = co_await answering;
    // The picker is a child of this dialog and is destroyed with it, so this check also covers the
    // dialog being gone; the caller still checks for itself before touching its members.
    if (!picker) co_return std::nullopt;
    std::optional<std::chrono::seconds> lead;
    if (result == QDialog::Accepted) lead = picker->chosen();
    // The picker does not delete itself on closing, so without this each use would leave another
    // hidden child until the appointment dialog is destroyed.
    picker->deleteLater();
    co_return lead;
}

QCoro::Task<void> AppointmentDialog::askPermission() {
    const QPointer<AppointmentDialog> self(this);
    QPointer<NotificationPermissionDialog> ask = new NotificationPermissionDialog(this);
    auto answering = norv::dialogAnswer(ask.data());
    ask->open();
    const std::optional<int> result = co_await answering;
    // The two pointers are checked separately: the question may already be gone with its parent,
    // and nothing below may run without the parent.
    if (ask) ask->deleteLater();
    if (!self) co_return;
    if (result == NotificationPermissionDialog::kOpenSettings) {
        // A returned string is the failure text, and none means success. Either way the reminder
        // stays as it was before the pick.
        if (const std::optional<QString> failure = openNotificationSettings())
            showSnackBar(this, QStringLiteral("시스템 설정을 열 수 없습니다: ") + *failure, true);
        co_return;
    }
    // Only "취소" asks for no reminder; a dialog dismissed otherwise leaves the choice as it was.
    if (result != NotificationPermissionDialog::kCancel) co_return;
    // Stored as an explicit 0 rather than cleared, so the list shows "None" instead of the
    // placeholder.
    lead_ = 0s;
    custom_ = false;
}

void AppointmentDialog::save() {
    // An end before the start is no appointment: the dialog stays open and says so at the end time.
    if (end_ < start_) {
        endMessage_->setText(QStringLiteral("종료 시간은 시작 시간보다 빠를 수 없습니다."));
        endMessage_->show();
        return;
    }
    // The action runs while the dialog is still open, and an empty action is skipped. A reminder
    // never chosen is passed as 0, the same as "None".
    if (onSave_) onSave_(buildItem(), lead_.value_or(0s));
    accept();
}

// ---- The new dialog ----

NewAppointmentDialog::NewAppointmentDialog(QDateTime startTime, const QList<QColor>& palette,
                                           norv::calendar::CalendarResource row,
                                           const QList<UserProfileModel>& followed,
                                           std::optional<QString> initialSubject, SaveAction onSave,
                                           QWidget* parent)
    : AppointmentDialog(QStringLiteral("새로운 일정잡기"), palette, followed, std::move(onSave), false,
                        parent),
      row_(std::move(row)),
      initialSubject_(std::move(initialSubject)) {
    // setText() leaves the field marked as unmodified, which lets buildItem() tell a preset
    // subject from a typed one.
    if (initialSubject_) subjectField()->setText(*initialSubject_);
    const QDateTime end = startTime.addSecs(3600);
    // An empty palette gives an invalid colour instead of reading past the list. The lead starts
    // unset, so the reminder list opens on its placeholder.
    startWith(startTime, end, palette.isEmpty() ? QColor() : palette.first(), std::nullopt, false,
              std::nullopt);
}

NewAppointmentDialog::CalendarItem NewAppointmentDialog::buildItem() const {
    CalendarItem item;
    item.startTime = startTime();
    item.endTime = endTime();
    item.color = selectedColor();
    // The subject as typed; never edited, the initial subject; neither, "New Appointment".
    if (subjectField()->isModified())
        item.subject = subjectField()->text();
    else
        item.subject = initialSubject_.value_or(QStringLiteral("New Appointment"));
    // An untouched location or notes field stays unset in the item instead of becoming an empty
    // string.
    if (locationField()->isModified()) item.location = locationField()->text();
    if (notesField()->document()->isModified()) item.notes = notesField()->toPlainText();
    // The order matters: the row's own id comes first and the co-worker second, and the edit
    // dialog reads the co-worker from the second place.
    item.resourceIds = {row_.id};
    if (coworker()) item.resourceIds.append(*coworker());
    return item;
}

// ---- The edit dialog ----

int EditAppointmentDialog::_getColorDistance(const QColor& a, const QColor& b) {
    // For (255, 0, 0) and (250, 10, 0) this gives 25 + 100 + 0 = 125. The largest possible result,
    // 3 × 255² = 195075, fits easily in an int. No square root is needed, since only the order of
    // distances matters.
    const int dr = a.red() - b.red();
    const int dg = a.green() - b.green();
    const int db = a.blue() - b.blue();
    return dr * dr + dg * dg + db * db;
}

QColor EditAppointmentDialog::_findClosestColor(const QColor& color, const QList<QColor>& palette) {
    // Stays invalid when the palette is empty. Otherwise the first candidate always beats the
    // starting distance, and the strict comparison below keeps the earlier of two equally near
    // colours.
    QColor best;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const QColor& candidate : palette) {
        const int distance = _getColorDistance(color, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

EditAppointmentDialog::EditAppointmentDialog(CalendarItem item, const QList<QColor>& palette,
                                             const QList<UserProfileModel>& followed,
                                             std::optional<std::chrono::seconds> storedLead,
                                             SaveAction onSave, QWidget* parent)
    : AppointmentDialog(QStringLiteral("일정 수정하기"), palette, followed, std::move(onSave), true, parent),
      item_(std::move(item)) {
    // Filling the fields from code leaves them unmodified, so buildItem() can see which ones the
    // user changed. A missing location or note shows as empty text but stays missing if it is not
    // edited.
    subjectField()->setText(item_.subject);
    locationField()->setText(item_.location.value_or(QString()));
    notesField()->setPlainText(item_.notes.value_or(QString()));
    // A stored lead such as 5400 seconds matches no preset and must be marked custom, or the
    // reminder list would have no entry for it and show nothing selected.
    const bool custom =
        storedLead && !std::any_of(reminderPresets().begin(), reminderPresets().end(),
                                   [&](const ReminderPreset& p) { return p.lead == *storedLead; });
    std::optional<QString> coworker;
    if (item_.resourceIds.size() >= 2) coworker = item_.resourceIds.at(1);
    // The stored colour is replaced by the nearest palette colour so that the list can select it,
    // and that colour is what saving writes. No stored lead starts as 0, so "None" is selected
    // here where the new dialog shows its placeholder.
    startWith(item_.startTime, item_.endTime, _findClosestColor(item_.color, palette),
              storedLead.value_or(std::chrono::seconds(0)), custom, coworker);
}

EditAppointmentDialog::CalendarItem EditAppointmentDialog::buildItem() const {
    // Starts from a copy of the original so that everything the dialog does not edit is carried
    // over.
    CalendarItem item = item_;
    item.subject = subjectField()->text();
    if (locationField()->isModified()) item.location = locationField()->text();
    if (notesField()->document()->isModified()) item.notes = notesField()->toPlainText();
    item.startTime = startTime();
    item.endTime = endTime();
    item.color = selectedColor();
    // The ids are rebuilt only after a pick. With ids A, B and C, choosing nobody leaves A and
    // choosing D gives A and D, while an untouched list keeps all three. This also preserves a
    // co-worker the list could not show because the profile is not followed.
    if (coworkerTouched()) {
        QStringList ids;
        if (!item_.resourceIds.isEmpty()) ids.append(item_.resourceIds.first());
        if (coworker()) ids.append(*coworker());
        item.resourceIds = ids;
    }
    return item;
}

}  // namespace app
