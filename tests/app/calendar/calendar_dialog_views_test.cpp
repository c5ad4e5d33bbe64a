// The appointment dialogs, their pickers and the details views as real widgets over the embedded backend:
// what they hand on when saved, the reminder rules with and without the notification permission, and the
// texts they show.

#include "app/features/calendar/views/calendar_dialog_views.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <optional>

#include "app/common/widgets/snack_bar.h"
#include "app/features/calendar/repo/appointment_repository.h"
#include "app/features/calendar/services/notification_service.h"
#include "app/features/calendar/views/appointment_details_dialog.h"
#include "app/features/calendar/views/appointment_dialogs.h"
#include "app/features/calendar/views/calendar_screen_state.h"
#include "app/features/calendar/views/date_time_picker.h"
#include "platform/system/app_lifecycle.h"
#include "platform/system/preferences.h"
#include "tests/app/calendar/local_zone.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/typing.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using norv::calendar::CalendarItem;
using norv::calendar::CalendarResource;
using test::wait;
using test::waitUntil;

// The minute lies on a five-minute step, so the date and time picker shows this value without
// rounding it.
const QDateTime kStart(QDate(2025, 3, 7), QTime(9, 30));

// Whether a dialog's wait ended with no answer: none, or the details closed with no choice.
template <typename T>
QCoro::Task<bool> endedWithout(QCoro::Task<std::optional<T>> waiting) {
    // The task is a parameter taken by value, so this coroutine's frame owns it for as long as it
    // is suspended here.
    const std::optional<T> answer = co_await waiting;
    co_return !answer.has_value();
}
// The details dialog answers with a plain choice and not an optional, so the template above can't
// take its task and this overload is picked.
QCoro::Task<bool> endedWithout(QCoro::Task<CalendarDialogs::DetailsChoice> waiting) {
    const CalendarDialogs::DetailsChoice choice = co_await waiting;
    co_return choice == CalendarDialogs::DetailsChoice::Closed;
}

// ---- Tables of the dialogs' rules ----

TEST(AppointmentDialogRules, DurationLabels) {
    // The lead is split into days, hours and whole minutes, and parts that are zero are left out:
    // 93900 s is 86400 + 7200 + 300, a day, two hours and five minutes, while 93600 s shows no
    // minutes. A lead under one minute has no part left and reads as zero minutes, without the
    // word for "before".
    const std::pair<std::chrono::seconds, const char*> cases[] = {
        {0s, "0분"},
        {30s, "0분"},
        {300s, "5분 전"},
        {2700s, "45분 전"},
        {5400s, "1시간 30분 전"},
        {7200s, "2시간 전"},
        {86400s, "1일 전"},
        {93600s, "1일 2시간 전"},
        {93900s, "1일 2시간 5분 전"},
    };
    for (const auto& [lead, label] : cases) {
        SCOPED_TRACE(lead.count());
        EXPECT_EQ(AppointmentDetailsDialog::_formatDuration(lead), QString::fromUtf8(label));
    }
}

TEST(AppointmentDialogRules, ClosestPaletteColour) {
    const QList<QColor>& palette = CalendarScreenState::userColors();
    struct Case {
        QColor colour;
        QColor closest;
    };
    // Nearness is the sum of the squared channel differences. For the to-do blue against the
    // palette's blue these are 3, 14 and 14, so 9 + 196 + 196 = 401.
    const Case cases[] = {
        // A palette colour is itself.
        {QColor(0x1E, 0x88, 0xE5), QColor(0x1E, 0x88, 0xE5)},
        {QColor(0xFF, 0x91, 0x00), QColor(0xFF, 0x91, 0x00)},
        // The stored blue of the to-do rows is nearest to the palette's blue.
        {QColor(0x21, 0x96, 0xF3), QColor(0x1E, 0x88, 0xE5)},
        {QColor(0x8B, 0xC3, 0x4A), QColor(0x43, 0xA0, 0x47)},
        {QColor(0, 0, 0), QColor(0x0F, 0x86, 0x44)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour.name().toStdString());
        EXPECT_EQ(EditAppointmentDialog::_findClosestColor(c.colour, palette), c.closest);
    }
    // Of two equally near colours the first wins.
    const QList<QColor> twins{QColor(10, 0, 0), QColor(0, 10, 0)};
    // Both colours lie at distance 100 from black, so a later colour must be strictly nearer to
    // replace the one found first.
    EXPECT_EQ(EditAppointmentDialog::_findClosestColor(QColor(0, 0, 0), twins), twins.first());
    // The distance stays squared, with no root taken: 3 * 3 for red, 4 * 4 for green and nothing
    // for blue.
    EXPECT_EQ(EditAppointmentDialog::_getColorDistance(QColor(1, 2, 3), QColor(4, 6, 3)), 9 + 16);
}

TEST(AppointmentDialogRules, CustomPickerSplitsAndTotals) {
    using Parts = CustomNotificationTimePicker::Parts;
    // With no lead given the picker starts at 30 minutes. 1565 minutes are 1440 + 120 + 5, so one
    // day, two hours and five minutes.
    const std::pair<std::optional<std::chrono::seconds>, Parts> splits[] = {
        {std::nullopt, {0, 0, 30}},
        {std::chrono::minutes(1565), {1, 2, 5}},
        {std::chrono::minutes(90), {0, 1, 30}},
        {std::chrono::minutes(1440), {1, 0, 0}},
        {std::chrono::minutes(45), {0, 0, 45}},
    };
    for (const auto& [lead, parts] : splits) {
        // -1 marks the case without a lead in the trace; none of the leads in the table is
        // negative.
        SCOPED_TRACE(lead ? lead->count() : -1);
        EXPECT_EQ(CustomNotificationTimePicker::split(lead), parts);
    }
    struct Total {
        const char* days;
        const char* hours;
        const char* minutes;
        std::optional<std::chrono::seconds> lead;
    };
    // Text that is not a whole number counts as zero, so "1.5" days and one hour give 3600 s. The
    // parts are added before the sign is looked at: -1 hour and 30 minutes make -30 minutes, and a
    // total of zero or less is no lead.
    const Total totals[] = {
        {"0", "0", "0", std::nullopt}, {"x", "", "zwei", std::nullopt}, {"0", "0", "45", 2700s},
        {"1", "2", "5", 93900s},       {"1.5", "1", "0", 3600s},        {"0", "-1", "30", std::nullopt},
    };
    // One picker serves the whole table, since chosen() works from what the fields hold at the
    // moment of the call.
    CustomNotificationTimePicker picker(std::nullopt, nullptr);
    for (const Total& t : totals) {
        SCOPED_TRACE(std::string(t.days) + "/" + t.hours + "/" + t.minutes);
        picker.daysField()->setText(QString::fromUtf8(t.days));
        picker.hoursField()->setText(QString::fromUtf8(t.hours));
        picker.minutesField()->setText(QString::fromUtf8(t.minutes));
        EXPECT_EQ(picker.chosen(), t.lead);
    }
}

TEST(AppointmentDialogRules, StatusTexts) {
    // A fixed time is handed to the function in place of the clock, so the cases can sit exactly
    // on a boundary.
    const QDateTime now(QDate(2025, 3, 7), QTime(12, 0));
    struct Case {
        const char* what;
        QDateTime start;
        QDateTime end;
        const char* status;
    };
    // An appointment has ended once its end lies before now; an end equal to now still counts as
    // running. A start equal to now is not yet running but "at once", as is one less than a minute
    // away. After that the largest unit is used and rounded down: 90 minutes are 1 hour, 29 days
    // are 4 weeks, 30 days are 1 month and 61 days are 2.
    const Case cases[] = {
        {"ends exactly now", now.addSecs(-3600), now, "진행중"},
        {"ended a minute ago", now.addSecs(-3600), now.addSecs(-60), "종료됨"},
        {"starts now", now, now.addSecs(3600), "즉시"},
        {"starts in 59 s", now.addSecs(59), now.addSecs(3600), "즉시"},
        {"starts in 60 s", now.addSecs(60), now.addSecs(3600), "1분 뒤"},
        {"starts in 59 minutes", now.addSecs(59 * 60), now.addDays(1), "59분 뒤"},
        {"starts in 90 minutes", now.addSecs(90 * 60), now.addDays(1), "1시간 뒤"},
        {"starts in 3 days", now.addDays(3), now.addDays(4), "3일 뒤"},
        {"starts in 29 days", now.addDays(29), now.addDays(30), "4주 뒤"},
        {"starts in 30 days", now.addDays(30), now.addDays(31), "1달 뒤"},
        {"starts in 61 days", now.addDays(61), now.addDays(62), "2달 뒤"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AppointmentInfoWidget::_getAppointmentStatus(c.start, c.end, now),
                  QString::fromUtf8(c.status));
    }
}

TEST(AppointmentDialogRules, DetailsTimeTexts) {
    const QDateTime start(QDate(2025, 3, 7), QTime(23, 0));
    EXPECT_EQ(AppointmentDetailsDialog::_formatTimeOnly(start), QStringLiteral("23:00"));
    // Hours and minutes are padded to two digits, while the written-out date below leaves month
    // and day unpadded.
    EXPECT_EQ(AppointmentDetailsDialog::_formatTimeOnly(QDateTime(QDate(2025, 3, 8), QTime(9, 5))),
              QStringLiteral("09:05"));
    EXPECT_EQ(AppointmentDetailsDialog::_formatDateOnly(start), QStringLiteral("2025년 3월 7일"));
    // The form the appointment dialogs use: date and time in one text, with month and day padded
    // too.
    EXPECT_EQ(AppointmentDialog::formatTime(QDateTime(QDate(2025, 3, 7), QTime(9, 5))),
              QStringLiteral("2025-03-07 09:05"));
}

// ---- The dialogs as widgets ----

class CalendarDialogsTest : public test::AppFixture {
protected:
    // Ann is added last and is the user the dialogs run as. The permission flag is stored before a
    // test opens a dialog, because the dialog loads it when it opens; a test that wants it off has
    // to change it before then.
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(test::kEmail, QStringLiteral("ann"));
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
        setPermission(true);
    }
    void TearDown() override {
        // The window goes first, and with it the widgets still parented to it, while what the base
        // fixture set up is still there for their destructors.
        window.reset();
        AppFixture::TearDown();
    }

    // The permission flag the notification service loads when a dialog opens (no notification plug-in
    // answers here, so the stored flag stays).
    static void setPermission(bool granted) {
        norv::Preferences* preferences = wait(norv::Preferences::instance());
        ASSERT_TRUE(wait(preferences->setBool(QStringLiteral("permissionGranted"), granted)));
    }

    // realName separates a user without a real name (no value) from one whose real name is the
    // empty string; the co-worker test uses both.
    UserProfileModel profile(const QString& id, const QString& name, const QString& email,
                             std::optional<QString> realName = std::nullopt) const {
        UserProfileModel p = UserProfileModel::empty();
        p.id = id;
        p.userName = name;
        p.email = email;
        p.realName = realName;
        return p;
    }
    // An hour's meeting in Ann's row.
    CalendarItem meeting() const {
        // Location and notes stay unset. The one row is Ann's, which is what gives her the edit
        // and delete buttons in the details.
        CalendarItem item;
        item.id = QStringLiteral("a1");
        item.startTime = kStart;
        item.endTime = kStart.addSecs(3600);
        item.subject = QStringLiteral("회의");
        item.color = QColor(0x1E, 0x88, 0xE5);
        item.resourceIds = {ann};
        return item;
    }
    // Its id becomes the first entry of the saved item's rows.
    CalendarResource annRow() const {
        return CalendarResource{ann, QStringLiteral("나"), QColor(0x1E, 0x88, 0xE5), std::nullopt};
    }

    // A new dialog over the window, ready once the notification service has reloaded its flags.
    std::unique_ptr<NewAppointmentDialog> newDialog(std::optional<QString> subject = std::nullopt,
                                                    QList<UserProfileModel> followed = {}) {
        // Saving doesn't return anything to the test: the callback puts item and lead into saved,
        // where the test looks. The window is the parent, but the returned pointer owns the dialog
        // and must be gone before TearDown destroys the window, as it is for a local of the test
        // body.
        auto dialog = std::make_unique<NewAppointmentDialog>(
            kStart, CalendarScreenState::userColors(), annRow(), followed, subject,
            [this](CalendarItem item, std::chrono::seconds lead) { saved.emplace(std::move(item), lead); },
            window.get());
        dialog->show();
        // EXPECT and not ASSERT, because an ASSERT can't be used in a function that returns a
        // value. Without this wait a test could choose a reminder before the permission flag is
        // loaded.
        EXPECT_TRUE(waitUntil([&] { return dialog->notificationsReady(); }));
        return dialog;
    }
    std::unique_ptr<EditAppointmentDialog> editDialog(const CalendarItem& item,
                                                      std::optional<std::chrono::seconds> lead,
                                                      QList<UserProfileModel> followed = {}) {
        // An empty lead means that no reminder is stored; the dialog then starts on "None" with a
        // lead of zero, unlike a new dialog, which starts with nothing selected.
        auto dialog = std::make_unique<EditAppointmentDialog>(
            item, CalendarScreenState::userColors(), followed, lead,
            [this](CalendarItem edited, std::chrono::seconds chosen) {
                saved.emplace(std::move(edited), chosen);
            },
            window.get());
        dialog->show();
        EXPECT_TRUE(waitUntil([&] { return dialog->notificationsReady(); }));
        return dialog;
    }

    // Picks `value` in the picker that the button opens.
    static void pick(QDialog* dialog, QToolButton* button, const QDateTime& value) {
        button->click();
        DateTimePickerDialog* picker = nullptr;
        // The picker may open after click() has returned, so it is waited for and found as a child
        // of the dialog.
        ASSERT_TRUE(
            waitUntil([&] { return (picker = dialog->findChild<DateTimePickerDialog*>()) != nullptr; }));
        picker->calendar()->setSelectedDate(value.date());
        picker->hourChoice()->setCurrentIndex(value.time().hour());
        // The minute box counts in steps: 14:05 picks index 1. A minute between two steps would be
        // rounded down, so callers pass multiples of kMinuteStep.
        picker->minuteChoice()->setCurrentIndex(value.time().minute() / DateTimePickerDialog::kMinuteStep);
        QPointer<DateTimePickerDialog> open(picker);
        picker->okButton()->click();
        // Waits for the picker to be deleted and not merely closed. Otherwise the next pick could
        // find this old one with findChild and set its fields.
        ASSERT_TRUE(waitUntil([&] { return open.isNull(); }));
    }

    // Chooses the reminder entry labelled `label` and waits until the choice is dealt with; `answer` answers
    // a dialog the choice opens.
    static void chooseReminder(AppointmentDialog* dialog, const QString& label,
                               const std::function<void(QDialog*)>& answer = {}) {
        // Made before the choice, so a signal sent while chooseReminder() is still running is
        // counted as well.
        QSignalSpy handled(dialog, &AppointmentDialog::reminderHandled);
        const int index = dialog->reminderChoice()->findText(label);
        // findText gives -1 for a label that is not in the list, and the test stops here rather
        // than choose a missing entry.
        ASSERT_GE(index, 0) << label.toStdString();
        dialog->chooseReminder(index);
        if (answer) {
            QDialog* asked = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                // Just a visible dialog counts as the question. One from an earlier choice may be
                // closed but still a child of the dialog.
                for (QDialog* child : dialog->findChildren<QDialog*>())
                    if (child->isVisible()) asked = child;
                return asked != nullptr;
            }));
            answer(asked);
        }
        // The count is looked at first, because wait() waits for a further signal and would run
        // into its timeout if the one expected had already come.
        ASSERT_TRUE(handled.count() > 0 || handled.wait(5000));
    }

    static QStringList entries(QComboBox* choice) {
        QStringList texts;
        for (int i = 0; i < choice->count(); ++i) texts << choice->itemText(i);
        return texts;
    }

    QString bob, ann;
    std::unique_ptr<QWidget> window;
    // Empty until a save callback runs. A test that saves more than once resets it in between, so
    // that a value found there proves the latest save.
    std::optional<std::pair<CalendarItem, std::chrono::seconds>> saved;
};

TEST_F(CalendarDialogsTest, ANewDialogSavedUntouchedGivesAnHourOfNewAppointment) {
    auto dialog = newDialog();
    EXPECT_EQ(dialog->startText()->text(), QStringLiteral("2025-03-07 09:30"));
    EXPECT_EQ(dialog->endText()->text(), QStringLiteral("2025-03-07 10:30"));
    // Nothing is selected until the user chooses.
    EXPECT_EQ(dialog->reminderChoice()->currentIndex(), -1);
    // The five fixed choices and the entry for a custom lead. A custom lead that is none of the
    // presets adds a seventh entry.
    EXPECT_EQ(entries(dialog->reminderChoice()),
              (QStringList{"None", "5분 전", "30분 전", "1시간 전", "1일 전", "사용자 정의..."}));
    dialog->saveButton()->click();
    ASSERT_TRUE(saved);
    const CalendarItem& item = saved->first;
    EXPECT_EQ(item.subject, QStringLiteral("New Appointment"));
    EXPECT_EQ(item.startTime, kStart);
    EXPECT_EQ(item.endTime, kStart.addSecs(3600));
    EXPECT_EQ(item.color, CalendarScreenState::userColors().first());
    EXPECT_EQ(item.resourceIds, QStringList{ann});
    // A field left empty is handed on as no value, not as an empty string.
    EXPECT_FALSE(item.location);
    EXPECT_FALSE(item.notes);
    // With no reminder chosen the saved lead is zero; the callback takes plain seconds and has no
    // way to say "none".
    EXPECT_EQ(saved->second, 0s);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(CalendarDialogsTest, TheSubjectIsTheTypedOneTheInitialOneOrEmptyWhenCleared) {
    {
        auto dialog = newDialog(QStringLiteral("장보기"));
        EXPECT_EQ(dialog->subjectField()->text(), QStringLiteral("장보기"));
        dialog->saveButton()->click();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->first.subject, QStringLiteral("장보기"));
    }
    {
        saved.reset();
        auto dialog = newDialog(QStringLiteral("장보기"));
        dialog->subjectField()->selectAll();
        // The text is deleted with a key press, as a user would do it. That makes the field emit
        // textEdited, which setText() does not.
        QTest::keyClick(dialog->subjectField(), Qt::Key_Delete);
        norv::test::typeText(dialog->locationField(), QStringLiteral("시장"));
        dialog->saveButton()->click();
        ASSERT_TRUE(saved);
        // A cleared subject is saved empty: neither the initial text nor the default of an
        // untouched dialog comes back.
        EXPECT_EQ(saved->first.subject, QString());
        EXPECT_EQ(saved->first.location, QStringLiteral("시장"));
    }
}

TEST_F(CalendarDialogsTest, ANewStartMovesTheEndAndAnEndBeforeTheStartIsNotSaved) {
    auto dialog = newDialog();
    // Makes the appointment three hours long first, so that the next step can show whether that
    // length is kept.
    pick(dialog.get(), dialog->endButton(), kStart.addSecs(3 * 3600));
    EXPECT_EQ(dialog->endTime(), kStart.addSecs(3 * 3600));
    const QDateTime later(QDate(2025, 3, 8), QTime(14, 5));
    pick(dialog.get(), dialog->startButton(), later);
    EXPECT_EQ(dialog->startTime(), later);
    // The length is not kept: a new start puts the end one hour after it, here 15:05 for a start
    // of 14:05.
    EXPECT_EQ(dialog->endTime(), later.addSecs(3600));
    EXPECT_EQ(dialog->endText()->text(), QStringLiteral("2025-03-08 15:05"));

    // An end picked before the start: "저장" keeps the dialog open and says so at the end time.
    pick(dialog.get(), dialog->endButton(), later.addSecs(-3600));
    dialog->saveButton()->click();
    // The save callback has not run, so a refused save reaches neither the caller nor the store.
    EXPECT_FALSE(saved);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->endMessage()->isVisible());
    EXPECT_EQ(dialog->endMessage()->text(), QStringLiteral("종료 시간은 시작 시간보다 빠를 수 없습니다."));
    // Setting it right lets it save.
    pick(dialog.get(), dialog->endButton(), later.addSecs(1800));
    // The message goes as soon as a valid end is picked, before saving is tried again.
    EXPECT_FALSE(dialog->endMessage()->isVisible());
    dialog->saveButton()->click();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->first.endTime, later.addSecs(1800));
}

TEST_F(CalendarDialogsTest, ThePickerOffersItsRangeInFiveMinuteSteps) {
    // 32 is not on a five-minute step, and the picker rounds it down: value() below gives 09:30
    // although nothing was chosen.
    DateTimePickerDialog picker(QDateTime(QDate(2025, 3, 7), QTime(9, 32)), window.get());
    EXPECT_EQ(picker.calendar()->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(picker.calendar()->maximumDate(), QDate(2101, 1, 1));
    EXPECT_EQ(picker.hourChoice()->count(), 24);
    // 60 minutes in steps of five give 12 entries, so index 1 is "05".
    EXPECT_EQ(picker.minuteChoice()->count(), 12);
    EXPECT_EQ(picker.minuteChoice()->itemText(1), QStringLiteral("05"));
    EXPECT_EQ(picker.value(), QDateTime(QDate(2025, 3, 7), QTime(9, 30)));
}

TEST_F(CalendarDialogsTest, ATimePickedInTheHourTheClockSkipsReadsAsTheEndOfThatHour) {
    // Berlin's clocks go from 02:00 to 03:00 on 2026-03-29.
    const test::LocalZone zone("Europe/Berlin");
    DateTimePickerDialog picker(QDateTime(QDate(2026, 3, 29), QTime(1, 0)), window.get());
    // Hour and minute are set one after the other, so the picker passes through 02:00 on its way
    // to 02:30. Neither time exists on that day.
    picker.hourChoice()->setCurrentIndex(2);
    picker.minuteChoice()->setCurrentIndex(30 / DateTimePickerDialog::kMinuteStep);
    ASSERT_TRUE(picker.value().isValid());
    // Not 03:30, which is what moving the time on by the skipped hour would give: a time within
    // the gap reads as the moment the gap ends.
    EXPECT_EQ(picker.value(), QDateTime(QDate(2026, 3, 29), QTime(3, 0)));
    // Other times stay as picked.
    picker.hourChoice()->setCurrentIndex(3);
    // The minute box still holds 30. The skipped hour changes what value() gives but not what the
    // boxes have selected.
    EXPECT_EQ(picker.value(), QDateTime(QDate(2026, 3, 29), QTime(3, 30)));
}

TEST_F(CalendarDialogsTest, RemindersWithPermissionTakePresetsAndCustomLeads) {
    auto dialog = newDialog();
    chooseReminder(dialog.get(), QStringLiteral("30분 전"));
    EXPECT_EQ(dialog->leadTime(), 1800s);
    // A lead taken from the presets does not count as custom, so it needs no entry of its own.
    EXPECT_FALSE(dialog->customFlag());
    EXPECT_EQ(dialog->reminderChoice()->currentText(), QStringLiteral("30분 전"));

    struct Case {
        const char* what;
        const char* minutes;
        std::chrono::seconds lead;
        const char* shown;
        bool extraEntry;
    };
    // The cases run in this order on one dialog. The first adds a seventh entry, the second has to
    // remove it again because 30 minutes is a preset, and the third adds another in its place.
    // Starting a new dialog for each would not show that an old entry goes.
    const Case cases[] = {
        {"45 minutes add an entry", "45", 2700s, "45분 전", true},
        {"30 minutes select the preset", "30", 1800s, "30분 전", false},
        {"a day and a half hour", "30", 86400s + 1800s, "1일 30분 전", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chooseReminder(dialog.get(), QStringLiteral("사용자 정의..."), [&](QDialog* asked) {
            auto* picker = qobject_cast<CustomNotificationTimePicker*>(asked);
            // An ASSERT in a lambda leaves the lambda alone and not the test; it keeps the lines
            // below from using a null picker.
            ASSERT_NE(picker, nullptr);
            // The table gives just the minutes; the day is derived from the lead. The third case
            // is 86400 + 1800 = 88200 s.
            picker->daysField()->setText(c.lead >= 86400s ? QStringLiteral("1") : QStringLiteral("0"));
            picker->hoursField()->setText(QStringLiteral("0"));
            picker->minutesField()->setText(QString::fromUtf8(c.minutes));
            picker->okButton()->click();
        });
        EXPECT_EQ(dialog->leadTime(), c.lead);
        EXPECT_EQ(dialog->reminderChoice()->currentText(), QString::fromUtf8(c.shown));
        // Seven entries with the custom lead's own, six without. A count of eight would mean that
        // an earlier custom entry was left behind.
        EXPECT_EQ(dialog->reminderChoice()->count(), c.extraEntry ? 7 : 6);
    }

    // "확인" with nothing in the fields leaves the lead as it was.
    chooseReminder(dialog.get(), QStringLiteral("사용자 정의..."), [](QDialog* asked) {
        auto* picker = qobject_cast<CustomNotificationTimePicker*>(asked);
        ASSERT_NE(picker, nullptr);
        // It opens on the lead chosen last.
        EXPECT_EQ(picker->daysField()->text(), QStringLiteral("1"));
        EXPECT_EQ(picker->minutesField()->text(), QStringLiteral("30"));
        // All fields at zero make chosen() give no lead, and the dialog takes that as no change
        // and not as "None".
        for (QLineEdit* field : {picker->daysField(), picker->hoursField(), picker->minutesField()})
            field->setText(QStringLiteral("0"));
        picker->okButton()->click();
    });
    EXPECT_EQ(dialog->leadTime(), 86400s + 1800s);

    dialog->saveButton()->click();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->second, 86400s + 1800s);
}

TEST_F(CalendarDialogsTest, WithoutPermissionOnlyNoneIsTakenAndCancellingAsksForNone) {
    setPermission(false);
    // Starts before the edit dialog is made, so that the count further down covers whatever that
    // dialog prints.
    norv::test::ConsoleCapture console;
    // The edit dialog of an appointment whose stored lead is a preset.
    const CalendarItem item = meeting();
    // The stored lead is shown even though the permission is missing; the flag is asked about when
    // an entry is chosen.
    auto dialog = editDialog(item, 300s);
    EXPECT_EQ(dialog->reminderChoice()->currentText(), QStringLiteral("5분 전"));
    // Dismissed with Esc: the reminder stays as it was.
    chooseReminder(dialog.get(), QStringLiteral("1시간 전"), [](QDialog* asked) {
        ASSERT_NE(qobject_cast<NotificationPermissionDialog*>(asked), nullptr);
        QTest::keyClick(asked, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog->leadTime(), 300s);
    // The box had already moved to the one-hour entry, so the dialog has to set the selection back
    // as well as keep the lead.
    EXPECT_EQ(dialog->reminderChoice()->currentText(), QStringLiteral("5분 전"));

    chooseReminder(dialog.get(), QStringLiteral("1시간 전"), [](QDialog* asked) {
        auto* permission = qobject_cast<NotificationPermissionDialog*>(asked);
        ASSERT_NE(permission, nullptr);
        EXPECT_EQ(permission->windowTitle(), QStringLiteral("알림 권한 필요"));
        EXPECT_EQ(
            permission->text(),
            QStringLiteral("캘린더 알림을 받기 위해서는 시스템 설정에서 알림 권한을 활성화해야 합니다.\n\n"
                           "시스템 설정으로 이동하시겠습니까?"));
        // The Cancel button is an answer and turns the reminder off, while Esc above gives no
        // answer and changes nothing. The two ways out must not be merged.
        permission->cancelButton()->click();
    });
    EXPECT_EQ(dialog->leadTime(), 0s);
    EXPECT_EQ(dialog->reminderChoice()->currentText(), QStringLiteral("None"));

    // The custom picker is not offered either.
    chooseReminder(dialog.get(), QStringLiteral("사용자 정의..."), [](QDialog* asked) {
        // With the permission missing, the custom entry leads to the same question as a preset and
        // not to the picker for a lead.
        ASSERT_NE(qobject_cast<NotificationPermissionDialog*>(asked), nullptr);
        asked->reject();
    });
    EXPECT_EQ(dialog->leadTime(), 0s);
    // The edit dialog prints nothing of its checks; the new one does.
    EXPECT_EQ(console.count(QStringLiteral("permission")), 0);
    auto fresh = newDialog();
    // No answer is passed here, so the helper waits for no question: "None" can be chosen without
    // the permission.
    chooseReminder(fresh.get(), QStringLiteral("None"));
    chooseReminder(fresh.get(), QStringLiteral("5분 전"), [](QDialog* asked) { asked->reject(); });
    EXPECT_EQ(fresh->leadTime(), 0s);
    // One line for the two choices made in the new dialog.
    EXPECT_EQ(console.count(QStringLiteral("Notification permission check - granted: false")), 1);
}

TEST_F(CalendarDialogsTest, OpeningTheSystemSettingsStartsTheDesktopsProgramOrSaysWhyNot) {
    setPermission(false);
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString marker = bin.filePath(QStringLiteral("ran"));
    QFile script(bin.filePath(QStringLiteral("gnome-control-center")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes its arguments into the marker file, so the test sees both that the program
    // was started and with what.
    script.write("#!/bin/sh\necho \"$@\" > '" + marker.toUtf8() + "'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    // The environment belongs to the whole process, so later tests would see the changes. The
    // guard puts it back on an early return from a failed ASSERT too.
    auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qputenv("XDG_CURRENT_DESKTOP", desktop);
    });
    auto openSettings = [](QDialog* asked) {
        auto* permission = qobject_cast<NotificationPermissionDialog*>(asked);
        ASSERT_NE(permission, nullptr);
        permission->openSettingsButton()->click();
    };

    // The variable holds a list separated by colons, and the desktop has to be found although it
    // is not the first name in it.
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    // The temporary directory comes first in the path, so the script is found before an installed
    // program of the same name.
    qputenv("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
    auto dialog = newDialog();
    chooseReminder(dialog.get(), QStringLiteral("5분 전"), openSettings);
    // The program runs as a process of its own and may still be at work when the choice has been
    // reported as handled.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker); }));
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    EXPECT_EQ(ran.readAll().trimmed(), QByteArray("notifications"));
    // The lead is not changed.
    EXPECT_FALSE(dialog->leadTime());

    // A desktop with no known settings program. The choice has to end with a message to the user
    // instead of going unanswered.
    qputenv("XDG_CURRENT_DESKTOP", "NoSuchDesktop");
    chooseReminder(dialog.get(), QStringLiteral("5분 전"), openSettings);
    // The bar is looked up without waiting: it is already there when the choice is reported as
    // handled.
    SnackBar* bar = SnackBar::current(dialog.get());
    ASSERT_NE(bar, nullptr);
    // Compares the start of the text, since the reason for the failure follows it.
    EXPECT_TRUE(bar->text().startsWith(QStringLiteral("시스템 설정을 열 수 없습니다: ")))
        << bar->text().toStdString();
}

TEST_F(CalendarDialogsTest, CoWorkerEntriesAndTheirRows) {
    // One user with no real name, one with a real name and one whose real name is empty. The last
    // must look like the first, without a blank part between the slashes.
    const QList<UserProfileModel> followed{
        profile(bob, QStringLiteral("bob"), QStringLiteral("bob@example.com")),
        profile(QStringLiteral("c1"), QStringLiteral("cy"), QStringLiteral("cy@example.com"),
                QStringLiteral("Cy Kim")),
        profile(QStringLiteral("d1"), QStringLiteral("dee"), QStringLiteral("dee@example.com"), QString()),
    };
    auto dialog = newDialog(std::nullopt, followed);
    EXPECT_EQ(entries(dialog->coworkerChoice()),
              (QStringList{"선택하지 않음", "bob  /bob@example.com", "cy  /Cy Kim  /cy@example.com",
                           "dee  /dee@example.com"}));
    EXPECT_EQ(dialog->coworkerChoice()->view()->window()->maximumHeight(),
              AppointmentDialog::kChoiceListHeight);
    norv::test::typeText(dialog->subjectField(), QStringLiteral("<b>회의</b>"));
    dialog->coworkerChoice()->setCurrentIndex(1);
    // setCurrentIndex() changes the selection but doesn't emit activated, which Qt keeps for a
    // choice made by the user, so the test emits it itself.
    emit dialog->coworkerChoice()->activated(1);
    dialog->colorChoice()->setCurrentIndex(3);
    emit dialog->colorChoice()->activated(3);
    dialog->saveButton()->click();
    ASSERT_TRUE(saved);
    // Entry 0 of the list is "no one", so index 1 is the first followed user, Bob. He is put
    // behind the dialog's own row.
    EXPECT_EQ(saved->first.resourceIds, (QStringList{ann, bob}));
    EXPECT_EQ(saved->first.color, CalendarScreenState::userColors().at(3));
    EXPECT_EQ(saved->first.subject, QStringLiteral("<b>회의</b>"));
}

TEST_F(CalendarDialogsTest, TheEditDialogStartsFromTheItemAndKeepsItsRows) {
    CalendarItem item;
    item.id = QStringLiteral("a1");
    item.startTime = kStart;
    item.endTime = kStart.addSecs(5400);
    item.subject = QStringLiteral("회의");
    item.location = QStringLiteral("본사");
    item.color = QColor(0x21, 0x96, 0xF3);  // not in the palette
    // The second row belongs to a user who is not in the followed list below, so the co-worker
    // list has no entry for it.
    item.resourceIds = {ann, QStringLiteral("gone")};
    const QList<UserProfileModel> followed{
        profile(bob, QStringLiteral("bob"), QStringLiteral("bob@example.com"))};

    // Two hours is not among the presets, so the dialog adds an entry for it and marks the lead as
    // custom.
    auto dialog = editDialog(item, 7200s, followed);
    EXPECT_EQ(dialog->subjectField()->text(), QStringLiteral("회의"));
    EXPECT_EQ(dialog->locationField()->text(), QStringLiteral("본사"));
    // The item's colour has no entry to select, so the nearest palette colour stands in for it.
    EXPECT_EQ(dialog->selectedColor(), QColor(0x1E, 0x88, 0xE5));
    EXPECT_TRUE(dialog->customFlag());
    EXPECT_EQ(dialog->reminderChoice()->currentText(), QStringLiteral("2시간 전"));
    // A co-worker no longer followed is not selected; the rows stay as they came.
    EXPECT_EQ(dialog->coworkerChoice()->currentIndex(), 0);
    EXPECT_EQ(dialog->startButton()->text(), QStringLiteral("2025-03-07 09:30"));
    dialog->saveButton()->click();
    ASSERT_TRUE(saved);
    // The co-worker list was not touched, so the row it can't show is kept. Rebuilding the rows
    // from the selection at this point would drop that person from the appointment.
    EXPECT_EQ(saved->first.resourceIds, (QStringList{ann, QStringLiteral("gone")}));
    // Saving writes the palette colour, so an item with a colour from outside the palette changes
    // colour even if the user edits nothing.
    EXPECT_EQ(saved->first.color, QColor(0x1E, 0x88, 0xE5));
    EXPECT_EQ(saved->first.location, QStringLiteral("본사"));
    EXPECT_EQ(saved->first.subject, QStringLiteral("회의"));
    EXPECT_EQ(saved->second, 7200s);

    struct Case {
        const char* what;
        int choice;
        QStringList rows;
    };
    // Once the user does choose, the rows are rebuilt from the first row and the choice, and
    // "gone" is dropped in both cases.
    const Case cases[] = {
        {"no co-worker keeps only the first row", 0, {ann}},
        {"a co-worker follows the first row", 1, {ann, bob}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        saved.reset();
        auto again = editDialog(item, std::nullopt, followed);
        // An edit without a stored lead starts at zero, not at no value.
        EXPECT_EQ(again->leadTime(), 0s);
        EXPECT_EQ(again->reminderChoice()->currentText(), QStringLiteral("None"));
        again->coworkerChoice()->setCurrentIndex(c.choice);
        // Needed above all for choice 0: that entry is already selected, so setCurrentIndex(0)
        // changes nothing, and the signal alone tells the dialog that "no one" was chosen on
        // purpose.
        emit again->coworkerChoice()->activated(c.choice);
        again->saveButton()->click();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->first.resourceIds, c.rows);
    }
}

// ---- Details ----

TEST_F(CalendarDialogsTest, DetailsShowTheirCardsAsPlainTextAndActionsOnlyToPartners) {
    CalendarItem item;
    item.id = QStringLiteral("a1");
    item.startTime = QDateTime(QDate(2025, 3, 7), QTime(23, 0));
    item.endTime = QDateTime(QDate(2025, 3, 8), QTime(1, 0));
    item.subject = QStringLiteral("<b>야간</b> 작업");
    item.notes = QStringLiteral("<a href=\"x\">link</a>");
    // Present but empty: a location without text gets no card, as the list of titles below shows.
    item.location = QString();
    item.color = QColor(0x1E, 0x88, 0xE5);
    item.resourceIds = {ann};
    {
        AppointmentDetailsDialog details(item, {}, 0s, window.get());
        EXPECT_EQ(details.windowTitle(), QStringLiteral("일정 확인하기"));
        // The night shift ends on the next day, but the header gives one date, that of the start.
        EXPECT_EQ(details.headerText(), QStringLiteral("23:00 - 01:00  2025년 3월 7일"));
        EXPECT_EQ(details.cardTitles(), (QStringList{"일정", "세부사항"}));
        // A single row and a lead of zero leave nothing for the co-worker and reminder cards, so
        // the second column is not made.
        EXPECT_FALSE(details.hasRightColumn());
        for (const QString& title : details.cardTitles()) {
            QLabel* text = details.cardText(title);
            ASSERT_NE(text, nullptr);
            // Subject and notes are typed by users and contain tags here. A label that detects
            // rich text on its own would render them in place of showing them as written.
            EXPECT_EQ(text->textFormat(), Qt::PlainText) << title.toStdString();
        }
        EXPECT_EQ(details.cardText(QStringLiteral("일정"))->text(), item.subject);
        ASSERT_NE(details.deleteButton(), nullptr);
        ASSERT_NE(details.editButton(), nullptr);
    }
    {
        CalendarItem bobs = item;
        // A second row brings the co-worker card. The list of followed users passed below is
        // empty, so no name is found and the card says "unknown user".
        bobs.resourceIds = {bob, QStringLiteral("nobody")};
        AppointmentDetailsDialog details(bobs, {}, 1800s, window.get());
        EXPECT_EQ(details.cardTitles(), (QStringList{"일정", "세부사항", "Co-worker", "알림 설정"}));
        EXPECT_TRUE(details.hasRightColumn());
        EXPECT_TRUE(details.cardText(QStringLiteral("Co-worker"))
                        ->text()
                        .startsWith(QStringLiteral("알 수 없는 사용자")));
        EXPECT_EQ(details.cardText(QStringLiteral("알림 설정"))->text(), QStringLiteral("30분 전"));
        // Ann stands in none of its rows: only "확인".
        EXPECT_EQ(details.deleteButton(), nullptr);
        EXPECT_EQ(details.editButton(), nullptr);
    }
}

TEST_F(CalendarDialogsTest, TheViewsAnswerWithTheChoiceMade) {
    CalendarDialogViews views(window.get());
    QList<QDialog*> opened;
    QObject::connect(&views, &CalendarDialogViews::dialogOpened, [&](QDialog* d) { opened << d; });
    const CalendarItem item = meeting();
    struct Case {
        const char* what;
        // Holds a pointer to a member function; the dialog it is called on is passed as the first
        // argument.
        std::function<QPushButton*(AppointmentDetailsDialog*)> button;
        CalendarDialogs::DetailsChoice choice;
    };
    const Case cases[] = {
        {"확인", &AppointmentDetailsDialog::okButton, CalendarDialogs::DetailsChoice::Closed},
        {"수정", &AppointmentDetailsDialog::editButton, CalendarDialogs::DetailsChoice::Edit},
        {"삭제", &AppointmentDetailsDialog::deleteButton, CalendarDialogs::DetailsChoice::Delete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied in each round, so that the count of 1 means this round's dialog and
        // opened.first() is not one from before.
        opened.clear();
        // The task runs at once up to the point where it waits for the user, so the dialog is
        // already open and reported when the call returns.
        auto asking = views.appointmentDetails(item, {}, std::nullopt);
        ASSERT_EQ(opened.size(), 1);
        auto* details = qobject_cast<AppointmentDetailsDialog*>(opened.first());
        ASSERT_NE(details, nullptr);
        c.button(details)->click();
        // The click came before this wait, so the answer has to be kept in the task until someone
        // asks for it.
        EXPECT_EQ(wait(std::move(asking)), c.choice);
    }

    opened.clear();
    auto adding = views.newAppointment(kStart, CalendarScreenState::userColors(), annRow(), {},
                                       QStringLiteral("할 일"));
    ASSERT_EQ(opened.size(), 1);
    // The views hand out a plain QDialog, so the button is found by its object name; renaming it
    // breaks this lookup.
    opened.first()->findChild<QPushButton*>(QStringLiteral("save"))->click();
    const std::optional<CalendarDialogs::Saved> result = wait(std::move(adding));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->item.subject, QStringLiteral("할 일"));

    opened.clear();
    auto cancelled = views.editAppointment(item, CalendarScreenState::userColors(), {}, std::nullopt);
    ASSERT_EQ(opened.size(), 1);
    opened.first()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    // Cancelling gives an empty optional, which the caller can tell from a save without changes.
    EXPECT_FALSE(wait(std::move(cancelled)));
}

// A dialog that goes with the window under it, before anyone answered, ends its wait with no answer: the
// waiting coroutine does not stay suspended, holding what it holds, for a signal that can no longer come.
TEST_F(CalendarDialogsTest, AWaitEndsWithNoAnswerWhenTheWindowUnderTheDialogGoes) {
    const CalendarItem item = meeting();
    struct Case {
        const char* what;
        // Opens the dialog over `over`; the wait's task says whether it ended with no answer.
        std::function<QCoro::Task<bool>(CalendarDialogViews&, QWidget*)> open;
    };
    // The lambdas refer to item and to the fixture, which both outlive the loop. The picker is
    // opened by a free function over the widget itself, so that case leaves views unused.
    const Case cases[] = {
        {"details", [&](CalendarDialogViews& views,
                        QWidget*) { return endedWithout(views.appointmentDetails(item, {}, std::nullopt)); }},
        {"new",
         [&](CalendarDialogViews& views, QWidget*) {
             return endedWithout(
                 views.newAppointment(kStart, CalendarScreenState::userColors(), annRow(), {}));
         }},
        {"edit",
         [&](CalendarDialogViews& views, QWidget*) {
             return endedWithout(
                 views.editAppointment(item, CalendarScreenState::userColors(), {}, std::nullopt));
         }},
        {"picker", [&](CalendarDialogViews&,
                       QWidget* over) { return endedWithout(showDateTimePickerWithTheme(over, kStart)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A widget of its own in each round, so it can be destroyed without taking the fixture's
        // window with it.
        auto over = std::make_unique<QWidget>(window.get());
        CalendarDialogViews views(over.get());
        auto waiting = c.open(views, over.get());
        ASSERT_TRUE(waitUntil([&] {
            const QDialog* dialog = over->findChild<QDialog*>();
            return dialog && dialog->isVisible();
        }));
        // Shows that the wait is still open, so that its end further down is brought about by
        // destroying the widget.
        EXPECT_FALSE(waiting.isReady());
        // Destroys the widget and, as its child, the open dialog, with no button pressed and no
        // result set.
        over.reset();
        ASSERT_TRUE(waitUntil([&] { return waiting.isReady(); }));
        // The task has finished, so this reads its result: true stands for no answer, or for
        // details closed without a choice.
        EXPECT_TRUE(wait(waiting));
    }
}

// The appointment dialog closed with its window while a reminder question is open: the question's wait ends
// with the dialog, which then hears nothing more (its children are already gone).
TEST_F(CalendarDialogsTest, ADialogGoneWhileItsReminderQuestionIsOpenHandlesNothingMore) {
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "the custom lead" : "the permission");
        // Set before the dialog is made, because the dialog reads the flag on opening. With it the
        // custom entry opens the picker for a lead, without it the question about the permission.
        setPermission(granted);
        auto dialog = newDialog();
        QSignalSpy handled(dialog.get(), &AppointmentDialog::reminderHandled);
        // Calls the dialog itself and not the fixture's helper, which would wait for
        // reminderHandled, the very signal that must not come here.
        dialog->chooseReminder(dialog->reminderChoice()->findText(QStringLiteral("사용자 정의...")));
        ASSERT_TRUE(waitUntil([&] {
            const QDialog* asked = dialog->findChild<QDialog*>();
            return asked && asked->isVisible();
        }));
        dialog.reset();
        // Lets work that is still queued run first. Counting right after the reset would pass even
        // if a late continuation were about to emit the signal.
        ASSERT_TRUE(test::flushEvents());
        EXPECT_EQ(handled.count(), 0);
    }
}

TEST_F(CalendarDialogsTest, ATapOpensTheDialogWhoseSaveIsStored) {
    CalendarDialogViews views(window.get());
    QPointer<QDialog> opened;
    QObject::connect(&views, &CalendarDialogViews::dialogOpened, [&](QDialog* d) { opened = d; });
    CalendarScreenState state(window.get(), views);
    // No followed users are passed, so the first resource is Ann's own row, the one tapped below.
    state._addResources({});
    state.calendarController().setView(norv::calendar::CalendarView::TimelineWeek);
    norv::calendar::CalendarTapDetails tap;
    tap.element = norv::calendar::CalendarElement::CalendarCell;
    tap.date = kStart;
    tap.resource = state.resources().first();
    // Connected before the tap, as the tap is answered in a coroutine and its end is the sign that
    // the row has been stored.
    QSignalSpy handled(&state, &CalendarScreenState::tapHandled);
    state._onCalendarTapped(tap, {});
    ASSERT_TRUE(waitUntil([&] { return !opened.isNull(); }));
    auto* dialog = qobject_cast<NewAppointmentDialog*>(opened.data());
    ASSERT_NE(dialog, nullptr);
    norv::test::typeText(dialog->subjectField(), QStringLiteral("치과"));
    dialog->saveButton()->click();
    // tapHandled comes after the insert is done; reading the table as soon as the save button is
    // clicked could find it empty.
    ASSERT_TRUE(norv::test::waitForCount(handled, 1));
    const QList<AppointmentModel> rows = wait(norv::container().read(appointmentRepo)->fetchAppointments());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().title, QStringLiteral("치과"));
    // The partner comes from the tapped row and the start from the tapped cell. The end is the new
    // dialog's default of one hour later.
    EXPECT_EQ(rows.first().partnerIds, QStringList{ann});
    EXPECT_EQ(rows.first().startTime, kStart);
    EXPECT_EQ(rows.first().endTime, kStart.addSecs(3600));
}

TEST_F(CalendarDialogsTest, TheStatusLineReadsItsRowOnceWhenMadeAndNeverWhenPainted) {
    AppointmentModel m;
    m.creatorId = ann;
    m.partnerIds = {ann};
    m.title = QStringLiteral("회의");
    m.color = QColor(0x1E, 0x88, 0xE5);
    m.createdAt = QDateTime::currentDateTime();
    // Ten minutes ago until an hour from now: the status is "running" however long the test takes
    // to get here.
    m.startTime = QDateTime::currentDateTime().addSecs(-600);
    m.endTime = QDateTime::currentDateTime().addSecs(3600);
    const QString id = wait(norv::container().read(appointmentRepo)->insertAppointment(m));

    // Opened before the widget is made, since the constructor starts the read and its lines have
    // to be counted.
    norv::test::ConsoleCapture console;
    AppointmentInfoWidget info(id, window.get());
    // A read that is over before the spy is made has reported itself in the console already, and shown the
    // line.
    const auto doneReads = [&] { return console.count(QStringLiteral("AppointmentInfoWidget fetch done")); };
    EXPECT_TRUE(info.isHidden() || doneReads() == 1);
    QSignalSpy fetched(&info, &AppointmentInfoWidget::fetched);
    ASSERT_TRUE(doneReads() == 1 || fetched.wait(5000));
    EXPECT_EQ(info.statusText(), QStringLiteral("진행중"));
    // repaint() paints at once, unlike update(), which would merge the five requests into one.
    for (int i = 0; i < 5; ++i) info.repaint();
    info.hide();
    info.show();
    ASSERT_TRUE(test::flushEvents());
    // Still one line after five paints and a hide and show, so neither of them reads the row
    // again.
    EXPECT_EQ(console.count(QStringLiteral("appointmentId : ") + id), 1);

    AppointmentInfoWidget missing(QStringLiteral("no-such-id"), window.get());
    QSignalSpy missed(&missing, &AppointmentInfoWidget::fetched);
    // The first widget's read is the first line in the console, so this widget's is over once
    // there are two.
    ASSERT_TRUE(doneReads() == 2 || missed.wait(5000));
    // The line shows itself when a row is found. For an unknown id the read ends normally, but the
    // widget stays hidden with no text.
    EXPECT_TRUE(missing.isHidden());
    EXPECT_EQ(missing.statusText(), QString());
}

}  // namespace
}  // namespace app
