// The Tasks panel over the embedded backend: its cards, their swipes, taps and hover delete, and the
// completed entries by date under the mini month.

#include "app/features/calendar/views/tasks_panel.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QHelpEvent>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <algorithm>

#include "app/common/widgets/snack_bar.h"
#include "app/features/calendar/repo/project_repository.h"
#include "app/features/calendar/views/calendar_projects.h"
#include "app/features/calendar/views/calendar_screen_state.h"
#include "app/features/calendar/views/mini_month.h"
#include "app/features/calendar/views/project_card_list.h"
#include "app/features/calendar/views/project_creation_dialog.h"
#include "app/features/calendar/views/tasks_panel_data.h"
#include "platform/calendar/calendar_view_widget.h"
#include "platform/text/text_hash.h"
#include "tests/app/shared/app_fixture.h"

namespace app {
namespace {

using test::wait;
using test::waitUntil;

// The content repeats the id, so one short word identifies a to-do in a test. A to-do may be done
// without a completion time, which the rules must cope with. The creation time is fixed, so no
// result depends on the day the test runs.
TodoModel todo(const QString& id, bool done, std::optional<QDateTime> completedAt = std::nullopt,
               QDateTime created = QDateTime(QDate(2025, 3, 5), QTime(9, 0))) {
    TodoModel t;
    t.id = id;
    t.projectId = QStringLiteral("p");
    t.content = id;
    t.isCompleted = done;
    t.createdAt = created;
    if (completedAt) t.completedAt = *completedAt;
    return t;
}

// Takes the to-dos by value and moves them in. Creation time and completion are the two values the
// grouping tests vary.
ProjectModel projectOf(const QString& id, const QString& title, QList<TodoModel> todos,
                       bool completed = false,
                       QDateTime created = QDateTime(QDate(2025, 3, 5), QTime(9, 0))) {
    ProjectModel p;
    p.id = id;
    p.title = title;
    p.todos = std::move(todos);
    p.isCompleted = completed;
    p.createdAt = created;
    return p;
}

TEST(TasksPanelRules, ProgressRoundsHalvesUp) {
    // The exact halves are 1/8, which is 12.5 and gives 13, and 3/8, which is 37.5 and gives 38.
    // The pair 0/0 stands for a project without to-dos: it must give 0 and not divide by zero.
    const std::tuple<int, int, int> cases[] = {{0, 0, 0},  {1, 3, 33}, {2, 3, 67},  {1, 2, 50},
                                               {1, 8, 13}, {3, 8, 38}, {3, 3, 100}, {0, 4, 0}};
    for (const auto& [done, total, percent] : cases) {
        SCOPED_TRACE(std::to_string(done) + "/" + std::to_string(total));
        QList<TodoModel> todos;
        // The first `done` of the `total` to-dos are completed: for 2 of 3, those with index 0 and
        // 1.
        for (int i = 0; i < total; ++i) todos << todo(QString::number(i), i < done);
        EXPECT_EQ(tasks::progressPercent(todos), percent);
    }
}

TEST(TasksPanelRules, TheDefaultProjectLeadsAndKeepsOnlyTodaysCompletions) {
    // A fixed day handed to the rules, so that "today" and "yesterday" do not depend on the clock.
    const QDate today(2025, 3, 7);
    const QList<ProjectModel> projects{
        projectOf(QStringLiteral("a"), QStringLiteral("A"), {}),
        projectOf(QStringLiteral("done"), QStringLiteral("Done"), {}, true),
        projectOf(QStringLiteral("d"), kDefaultProjectTitle,
                  {todo(QStringLiteral("open"), false),
                   todo(QStringLiteral("yesterday"), true, QDateTime(today.addDays(-1), QTime(20, 0))),
                   todo(QStringLiteral("today"), true, QDateTime(today, QTime(8, 0))),
                   todo(QStringLiteral("undated"), true)}),
        projectOf(QStringLiteral("b"), QStringLiteral("B"), {}),
    };
    QStringList order;
    // Of the four projects, "done" is left out as completed and "b" as hidden by its id. The
    // default project moves to the front although it stands third in the input, which gives d, a.
    for (const ProjectModel& p : tasks::inProgress(projects, {QStringLiteral("b")})) order << p.id;
    EXPECT_EQ(order, (QStringList{"d", "a"}));
    QStringList shown;
    // Only the to-do completed on the day before drops out. One that is done but has no completion
    // time stays, since nothing says it belongs to an earlier day.
    for (const TodoModel& t : tasks::shownTodos(projects.at(2), today)) shown << t.id;
    EXPECT_EQ(shown, (QStringList{"open", "today", "undated"}));
    EXPECT_TRUE(tasks::allDone(
        projectOf(QStringLiteral("x"), QStringLiteral("X"), {todo(QStringLiteral("t"), true)})));
    // A project without to-dos does not count as all done, so a new, empty project is not offered
    // for completion.
    EXPECT_FALSE(tasks::allDone(projectOf(QStringLiteral("x"), QStringLiteral("X"), {})));
    // The colour takes the three low bytes of the hash: the lowest is red, the next green, the
    // third blue, and the top byte is not used. A hash of 0x00332211 would give red 0x11, green
    // 0x22 and blue 0x33. The same id therefore has the same colour each time.
    const quint32 h = norv::textHash(QStringLiteral("project-1"));
    EXPECT_EQ(tasks::stripColor(QStringLiteral("project-1")),
              QColor(int(h & 255), int((h >> 8) & 255), int((h >> 16) & 255)));
    // The key has no leading zeros. Whoever looks up a group by day must build the key the same
    // way, as "2025-03-05" would not match.
    EXPECT_EQ(tasks::dateKey(QDate(2025, 3, 5)), QStringLiteral("2025-3-5"));
    EXPECT_EQ(tasks::dateHeading(QDate(2025, 3, 5)), QStringLiteral("2025년 3월 5일"));
}

TEST(TasksPanelRules, CompletedEntriesGroupByCreationDayNewestFirst) {
    // These two days tell a sort by date from a sort by text: as text "2025-9-28" comes after
    // "2025-10-2", so newest first by text would wrongly put September ahead.
    const QDateTime sep28(QDate(2025, 9, 28), QTime(10, 0));
    const QDateTime oct2(QDate(2025, 10, 2), QTime(10, 0));
    const QList<ProjectModel> projects{
        projectOf(QStringLiteral("old"), QStringLiteral("Old"), {}, true, sep28),
        projectOf(QStringLiteral("d"), kDefaultProjectTitle,
                  {todo(QStringLiteral("t1"), true, std::nullopt, sep28),
                   todo(QStringLiteral("t2"), false, std::nullopt, oct2)}),
        projectOf(QStringLiteral("new"), QStringLiteral("New"), {}, true, oct2),
        projectOf(QStringLiteral("hidden"), QStringLiteral("Hidden"), {}, true, oct2),
    };
    // Of the four projects, "hidden" is dropped by its id. The default project is itself still
    // open, but its completed to-do t1 becomes an entry, while the open t2 does not. That leaves
    // one entry for October 2 and two for September 28.
    const QList<tasks::CompletedGroup> groups = tasks::completedGroups(projects, {QStringLiteral("hidden")});
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups.at(0).key, QStringLiteral("2025-10-2"));
    EXPECT_EQ(groups.at(1).key, QStringLiteral("2025-9-28"));
    ASSERT_EQ(groups.at(0).entries.size(), 1);
    ASSERT_EQ(groups.at(1).entries.size(), 2);
    // The default project's to-do before the project of the same day.
    EXPECT_TRUE(std::holds_alternative<TodoModel>(groups.at(1).entries.at(0).entry));
    // std::get throws if the entry holds a to-do, so this checks the kind of the entry as well as
    // its id.
    EXPECT_EQ(std::get<ProjectModel>(groups.at(1).entries.at(1).entry).id, QStringLiteral("old"));
}

// Drives a real panel with mouse events on its card view. Tests store their projects first, call
// open(), and then find cards by title and hit areas through the view's geometry. The signals
// dialogOpened and actionFinished tell when a command has asked or ended.
class TasksPanelTest : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(test::kEmail, QStringLiteral("ann"));
    }
    // The panel goes before the base class takes down the backend that the panel reads from.
    void TearDown() override {
        panel.reset();
        AppFixture::TearDown();
    }

    static std::shared_ptr<ProjectRepository> repo() { return norv::container().read(projectRepository); }

    // A failed assertion here leaves only this function, not the test that called it. The tests
    // follow it with a wait of their own on the cards or the completed groups.
    void open() {
        panel = std::make_unique<TasksPanel>();
        panel->resize(420, 800);
        panel->show();
        // The cards show once the project list has come.
        ASSERT_TRUE(waitUntil([&] { return panel->cardView()->isVisible(); }));
    }
    // Row 0 is the new-project card, so the search starts at 1. Returns -1 when no card has the
    // title.
    int rowOf(const QString& title) const {
        for (int row = 1; row < panel->cardModel()->rowCount(); ++row)
            if (panel->cardModel()->card(row)->project.title == title) return row;
        return -1;
    }
    // Waits until the cards show `titles` (after the new-project card).
    bool cardsAre(const QStringList& titles) const {
        // The titles must match in number and order. The result is false once the wait runs out,
        // so it can be used to assert that cards appear and also that they have gone.
        return waitUntil([&] {
            QStringList shown;
            for (int row = 1; row < panel->cardModel()->rowCount(); ++row)
                shown << panel->cardModel()->card(row)->project.title;
            return shown == titles;
        });
    }
    // A positive `dx` swipes to the right, which completes; a negative one swipes to the left,
    // which asks about deleting. The card must be laid out already, as the press lands on the
    // middle of its title.
    void swipe(int row, int dx) {
        QWidget* viewport = panel->cardView()->viewport();
        const QPoint start = panel->cardView()->geometry(row).title.center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        // Ten moves instead of one jump, so the view can follow the drag: with `dx` at -300 they
        // lie at -30, -60 and so on to -300. The product is formed before the division, so short
        // distances are not rounded to nothing.
        for (int step = 1; step <= 10; ++step) {
            // Built by hand to carry the left button as held down. The first button argument is
            // empty because a move is not caused by a button.
            QMouseEvent move(QEvent::MouseMove, start + QPoint(dx * step / 10, 0),
                             viewport->mapToGlobal(start + QPoint(dx * step / 10, 0)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(dx, 0));
    }
    QDialog* awaitDialog(QSignalSpy& opened) {
        // The signal may have come before this call, and the spy's wait() answers only to a new
        // one, so the stored signals are looked at first. Taking the entry out lets the next call
        // find the next dialog.
        if (opened.isEmpty() && !opened.wait(5000)) return nullptr;
        return opened.takeFirst().at(0).value<QDialog*>();
    }

    QString bob, ann;
    std::unique_ptr<TasksPanel> panel;
};

TEST_F(TasksPanelTest, ANewUserSeesTheNewProjectCardAndTheDefaultProjectThatCannotBeSwiped) {
    wait(ensureDefaultProject());
    open();
    ASSERT_TRUE(cardsAre({kDefaultProjectTitle}));
    // The new-project card is a row of the model like the others, so its label is read as ordinary
    // display text.
    EXPECT_EQ(panel->cardModel()->data(panel->cardModel()->index(0), Qt::DisplayRole).toString(),
              QStringLiteral("새 프로젝트 추가"));
    EXPECT_EQ(panel->currentTab(), 0);
    QSignalSpy opened(panel.get(), &TasksPanel::dialogOpened);
    // On another project this swipe opens the question about deleting. Here it must open none.
    swipe(1, -300);
    ASSERT_TRUE(test::flushEvents());
    EXPECT_TRUE(opened.isEmpty());
    // Expanded, it has no "완료" button even when all is done.
    QTest::mouseClick(panel->cardView()->viewport(), Qt::LeftButton, {},
                      panel->cardView()->geometry(1).title.center());
    EXPECT_TRUE(panel->cardModel()->card(1)->expanded);
    EXPECT_TRUE(panel->cardView()->geometry(1).done.isEmpty());
    // The add row is laid out, so the card really is expanded; the empty area of the missing
    // button is then no mere sign of a closed card.
    EXPECT_FALSE(panel->cardView()->geometry(1).addTodo.isEmpty());
}

TEST_F(TasksPanelTest, CardsShowProgressAndOnlyAllDoneOnesCompleteBySwipe) {
    const ProjectModel part = wait(repo()->createProject(QStringLiteral("반쯤"), ann, {}));
    const ProjectModel all = wait(repo()->createProject(QStringLiteral("다함"), ann, {}));
    // Both projects get three to-dos. In the first only one is ticked, which makes 33 percent, and
    // in the second all three, which makes it ready to be completed.
    for (const QString& text : {QStringLiteral("하나"), QStringLiteral("둘"), QStringLiteral("셋")}) {
        const TodoModel t = wait(repo()->addTodo(part.id, text));
        if (text == QStringLiteral("하나")) wait(repo()->toggleTodo(t.id, true));
        const TodoModel u = wait(repo()->addTodo(all.id, text));
        wait(repo()->toggleTodo(u.id, true));
    }
    open();
    ASSERT_TRUE(cardsAre({QStringLiteral("반쯤"), QStringLiteral("다함")}));
    const int partRow = rowOf(QStringLiteral("반쯤"));
    EXPECT_EQ(tasks::progressPercent(panel->cardModel()->card(partRow)->todos), 33);
    EXPECT_FALSE(panel->cardView()->geometry(partRow).progress.isEmpty());
    // A card not all done swipes only to the left: to the right it stays.
    QSignalSpy opened(panel.get(), &TasksPanel::dialogOpened);
    // The right swipe is the completing one, and with two to-dos still open it must change
    // nothing.
    swipe(partRow, 300);
    ASSERT_TRUE(test::flushEvents());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(cardsAre({QStringLiteral("반쯤"), QStringLiteral("다함")}));

    QSignalSpy finished(panel.get(), &TasksPanel::actionFinished);
    swipe(rowOf(QStringLiteral("다함")), 300);
    // Hidden at once, completed once the command ends.
    EXPECT_TRUE(panel->pendingProjectIds().contains(all.id) || finished.count() > 0);
    // The count is looked at before waiting, because a signal that has already come would not end
    // the wait.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(5000));
    EXPECT_TRUE(cardsAre({QStringLiteral("반쯤")}));
    // The stored row is read as well, since a card that has gone only shows that the panel hides
    // it.
    EXPECT_TRUE(test::AppFixture::storedRow(QStringLiteral("projects"), all.id)
                    .value(QStringLiteral("is_completed"))
                    .toBool());
}

TEST_F(TasksPanelTest, ASwipeToTheLeftAsksBeforeDeleting) {
    const ProjectModel doomed = wait(repo()->createProject(QStringLiteral("지울것"), ann, {}));
    open();
    ASSERT_TRUE(cardsAre({QStringLiteral("지울것")}));
    QSignalSpy opened(panel.get(), &TasksPanel::dialogOpened);
    QSignalSpy finished(panel.get(), &TasksPanel::actionFinished);
    swipe(1, -300);
    QDialog* ask = awaitDialog(opened);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->windowTitle(), QStringLiteral("프로젝트 삭제"));
    EXPECT_EQ(ask->findChild<QLabel*>()->text(), QStringLiteral("'지울것' 프로젝트를 삭제하시겠습니까?"));
    // The cancel button is found by its label, whereas the delete button below has an object name.
    for (QPushButton* b : ask->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("취소")) b->click();
    // A cancelled deletion also reports that it finished, so the test can tell when the question
    // is dealt with before it looks at the cards.
    ASSERT_TRUE(norv::test::waitForCount(finished, 1));
    EXPECT_TRUE(cardsAre({QStringLiteral("지울것")}));

    swipe(1, -300);
    ask = awaitDialog(opened);
    ASSERT_NE(ask, nullptr);
    ask->findChild<QPushButton*>(QStringLiteral("delete"))->click();
    // The spy still holds the signal of the cancelled round, so the end of the second round is a
    // count of 2.
    ASSERT_TRUE(norv::test::waitForCount(finished, 2));
    EXPECT_TRUE(cardsAre({}));
    // Asks the backend itself whether the row is gone, independently of what the cards show.
    EXPECT_TRUE(
        wait(
            backend().from(QStringLiteral("projects")).select().eq(QStringLiteral("id"), doomed.id).execute())
            .toArray()
            .isEmpty());
}

// The panel closed while it asks whether to delete: the question goes with it, and the panel, half gone,
// is neither told the answer nor says it finished.
TEST_F(TasksPanelTest, APanelClosedWhileItAsksBeforeDeletingDoesNothingMore) {
    const ProjectModel kept = wait(repo()->createProject(QStringLiteral("남을것"), ann, {}));
    open();
    ASSERT_TRUE(cardsAre({QStringLiteral("남을것")}));
    QSignalSpy finished(panel.get(), &TasksPanel::actionFinished);
    swipe(1, -300);
    // A QPointer turns null when its dialog is destroyed, so it can still be asked after the panel
    // has gone.
    QPointer<QDialog> ask;
    // Looking among the panel's children also shows that the panel owns the dialog. It must be
    // visible, so that the panel really is closed in the middle of the question.
    ASSERT_TRUE(waitUntil([&] { return (ask = panel->findChild<QDialog*>()) && ask->isVisible(); }));
    // Destroys the panel while its delete command still waits for an answer.
    panel.reset();
    EXPECT_TRUE(ask.isNull());
    // Lets queued events run, so that a late continuation of the command would have its chance to
    // show up.
    ASSERT_TRUE(test::flushEvents());
    EXPECT_EQ(finished.count(), 0);
    // An unanswered question must not count as consent: the project is still stored.
    EXPECT_FALSE(storedRow(QStringLiteral("projects"), kept.id).isEmpty());
}

TEST_F(TasksPanelTest, RowsTickAndDeleteOnHover) {
    const ProjectModel mine = wait(repo()->createProject(QStringLiteral("할일"), ann, {}));
    const TodoModel first = wait(repo()->addTodo(mine.id, QStringLiteral("첫째")));
    // Only the second to-do has an assignee, so the two rows differ by just the info line.
    wait(repo()->addTodo(mine.id, QStringLiteral("둘째"), std::nullopt, ann));
    open();
    ASSERT_TRUE(cardsAre({QStringLiteral("할일")}));
    QWidget* viewport = panel->cardView()->viewport();
    // The rows have hit areas only when the card is expanded, so the title is clicked before the
    // geometry is taken.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, panel->cardView()->geometry(1).title.center());
    CardGeometry g = panel->cardView()->geometry(1);
    ASSERT_EQ(g.rows.size(), 2);
    // The assigned to-do has the info line under it, as high as the assignee's avatar (radius 15).
    EXPECT_EQ(g.rows.at(1).row.height() - g.rows.at(0).row.height(), 30);
    // The assignee line reads the profile once the list has come: " (나)" for the user.
    ASSERT_TRUE(waitUntil([&] { return panel->cardModel()->profile(ann).has_value(); }));

    QTest::mouseClick(viewport, Qt::LeftButton, {}, g.rows.at(0).checkbox.center());
    ASSERT_TRUE(waitUntil([&] {
        return storedRow(QStringLiteral("project_todos"), first.id)
            .value(QStringLiteral("is_completed"))
            .toBool();
    }));
    // The projects are read again after the tick: the rows are measured once that reading has shown.
    ASSERT_TRUE(waitUntil([&] {
        // The card is tested for null on each poll, as the model may have no such row while the
        // list is being replaced.
        const auto* card = panel->cardModel()->card(1);
        return card && std::ranges::any_of(card->todos, [&](const TodoModel& todo) {
                   return todo.id == first.id && todo.isCompleted;
               });
    }));

    // The close button shows only under the pointer.
    g = panel->cardView()->geometry(1);
    // The pointer has not been moved onto this row yet, so a click where its button would be must
    // delete nothing.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, g.rows.at(1).close.center());
    ASSERT_TRUE(test::flushEvents());
    EXPECT_EQ(panel->cardModel()->card(1)->todos.size(), 2);
    QTest::mouseMove(viewport, g.rows.at(1).text.center());
    // The click below counts only once the model knows which to-do is under the pointer.
    ASSERT_TRUE(waitUntil([&] { return panel->cardModel()->hoveredTodo == g.rows.at(1).todoId; }));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, g.rows.at(1).close.center());
    ASSERT_TRUE(waitUntil(
        [&] { return panel->cardModel()->card(1) && panel->cardModel()->card(1)->todos.size() == 1; }));
}

TEST_F(TasksPanelTest, ADraggedToDoIsACardOfTwoHundredFiftyPixels) {
    const QPixmap picture = ProjectCardView::dragPicture(QStringLiteral("우유 사기"));
    // A pixmap's width is in device pixels. Divided by the ratio it gives the size on screen: 500
    // device pixels at a ratio of 2 are 250.
    EXPECT_EQ(picture.width() / picture.devicePixelRatio(), ProjectCardView::kDragCardWidth);
}

TEST_F(TasksPanelTest, CompletedEntriesGroupByDayAndTheMonthScrollsToThem) {
    // Completed projects on many days, so the list scrolls.
    QStringList ids;
    // Written straight to the backend, because the test has to choose the creation time and the
    // completed state. The day is padded to two digits for the timestamp, so day 1 becomes
    // "2025-03-01T10:00:00". Each project falls on a day of its own and makes a group of its own.
    for (int day = 1; day <= 20; ++day) {
        const QJsonObject row{{QStringLiteral("title"), QStringLiteral("끝난 %1").arg(day)},
                              {QStringLiteral("creator_id"), ann},
                              {QStringLiteral("collaborators"), QJsonArray()},
                              {QStringLiteral("is_completed"), true},
                              {QStringLiteral("created_at"),
                               QStringLiteral("2025-03-%1T10:00:00").arg(day, 2, 10, QLatin1Char('0'))}};
        wait(backend().from(QStringLiteral("projects")).insert(row).execute());
    }
    open();
    panel->tabButton(1)->click();
    EXPECT_EQ(panel->currentTab(), 1);
    ASSERT_TRUE(waitUntil([&] { return panel->completedGroups().size() == 20; }));
    // The groups run from the newest day to the oldest, and their keys carry no padding, unlike
    // the stored timestamps.
    EXPECT_EQ(panel->completedGroups().first().key, QStringLiteral("2025-3-20"));
    EXPECT_EQ(panel->completedGroups().last().key, QStringLiteral("2025-3-1"));
    // The list's first row is the heading of the newest group, not an entry.
    EXPECT_EQ(panel->completedList()->model()->index(0, 0).data().toString(),
              QStringLiteral("2025년 3월 20일"));

    // The month title follows the arrows.
    const QDate shown = panel->miniMonth()->displayDate();
    panel->nextMonth()->click();
    // Adding the month on the date carries the year along: from December 2025 the title must name
    // 2026 and month 1.
    EXPECT_EQ(panel->monthTitle()->text(),
              QStringLiteral("%1년 %2월").arg(shown.addMonths(1).year()).arg(shown.addMonths(1).month()));
    // Back to the month shown at first, which the checks on the grid below rely on.
    panel->previousMonth()->click();

    // The month is the calendar view's mini mode: a tapped day of the shown month is passed on.
    auto* grid = panel->miniMonth()->findChild<norv::calendar::CalendarViewWidget*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->miniMode());
    EXPECT_EQ(grid->controller()->displayDate().date().month(), shown.month());
    QSignalSpy picked(panel->miniMonth(), &MiniMonth::dateTapped);
    // Every month has a 15th, and it lies well inside the month, clear of the neighbouring months'
    // days at the edges of the grid.
    const QDate day(shown.year(), shown.month(), 15);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->monthCellRect(day)->center().toPoint());
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.first().at(0).toDate(), day);
    // The mini month marks the tapped day itself, besides passing it on.
    EXPECT_EQ(panel->miniMonth()->selectedDate(), day);

    QSignalSpy scrolled(panel.get(), &TasksPanel::scrolledToGroup);
    // Called directly, since the mini month need not be showing March 2025. March 2 is the last
    // group but one of twenty, so the list has to scroll to reach it.
    panel->dateTapped(QDate(2025, 3, 2));
    ASSERT_TRUE(scrolled.wait(3000));
    const QListView* list = panel->completedList();
    // dateGroupKeys() leads from a day's key to the row of its heading in the list's model.
    const QModelIndex group =
        list->model()->index(panel->dateGroupKeys().value(QStringLiteral("2025-3-2")), 0);
    // The heading only has to be partly in view; where exactly the scrolling stops is left open.
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(group)));
    const int value = list->verticalScrollBar()->value();
    // The list started at the top, so a value above zero shows that it moved. The value is also
    // the mark that the next tap must leave alone.
    EXPECT_GT(value, 0);
    // A day without entries scrolls nothing.
    panel->dateTapped(QDate(2025, 4, 2));
    ASSERT_TRUE(test::flushEvents());
    EXPECT_EQ(list->verticalScrollBar()->value(), value);
}

TEST_F(TasksPanelTest, ReplayMovesAProjectBackToInProgress) {
    const ProjectModel finished = wait(repo()->createProject(QStringLiteral("끝"), ann, {}));
    // The completed state is set on the stored row, so the project is among the completed entries
    // when the panel opens.
    wait(backend()
             .from(QStringLiteral("projects"))
             .update({{QStringLiteral("is_completed"), true}})
             .eq(QStringLiteral("id"), finished.id)
             .execute());
    open();
    ASSERT_TRUE(waitUntil([&] { return panel->completedGroups().size() == 1; }));
    // A copy, so the project stays valid when the groups are built anew after the replay.
    ProjectModel shown = std::get<ProjectModel>(panel->completedGroups().first().entries.first().entry);
    panel->replay(shown);
    // The message is there as soon as replay() returns; the card in the other tab may take longer,
    // so that is waited for.
    SnackBar* bar = SnackBar::current(panel.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("끝 프로젝트가 진행중으로 이동되었습니다."));
    EXPECT_TRUE(cardsAre({QStringLiteral("끝")}));
}

// The tooltip shown after the list was asked for one at a point of its viewport.
QString toolTipAt(QAbstractItemView* list, QPoint at) {
    // The event goes to the viewport, whose coordinates `at` uses; the global point tells where
    // the tip would appear. It is handled before sendEvent() returns. The text is that of the one
    // tooltip the application shows, and empty when there is none.
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::text();
}

TEST_F(TasksPanelTest, AvatarsAndTheReplayButtonSayWhatTheyAre) {
    const ProjectModel shared = wait(repo()->createProject(QStringLiteral("함께"), ann, {bob}));
    const ProjectModel finished = wait(repo()->createProject(QStringLiteral("끝"), ann, {}));
    wait(backend()
             .from(QStringLiteral("projects"))
             .update({{QStringLiteral("is_completed"), true}})
             .eq(QStringLiteral("id"), finished.id)
             .execute());
    open();
    // Tooltips show only in an active window, unless asked for always.
    panel->setAttribute(Qt::WA_AlwaysShowToolTips);
    ASSERT_TRUE(cardsAre({QStringLiteral("함께")}));
    const int row = rowOf(QStringLiteral("함께"));
    // The tooltip needs the collaborator's name, which comes from a profile loaded after the
    // cards.
    ASSERT_TRUE(waitUntil([&] { return panel->cardModel()->profile(bob).has_value(); }));
    const CardGeometry g = panel->cardView()->geometry(row);
    ASSERT_EQ(g.collaborators.size(), 1);
    // Asked first on the title, where there is no avatar: the empty answer also shows that no
    // tooltip is left over to be mistaken for the next one.
    EXPECT_EQ(toolTipAt(panel->cardView(), g.title.topLeft() + QPoint(30, 8)), QString());
    EXPECT_EQ(toolTipAt(panel->cardView(), g.collaborators.first().center()), QStringLiteral("bob"));

    panel->selectTab(1);
    ASSERT_TRUE(waitUntil([&] { return panel->completedGroups().size() == 1; }));
    QListView* completed = panel->completedList();
    // One completed project makes two rows, the heading of its day and the project, so the project
    // is row 1.
    ASSERT_TRUE(waitUntil([&] { return completed->model() && completed->model()->rowCount() == 2; }));
    const QRect project = completed->visualRect(completed->model()->index(1, 0));
    // The replay button sits at the right of the project's card.
    EXPECT_EQ(toolTipAt(completed, QPoint(project.right() - 24, project.top() + 24)),
              QStringLiteral("진행중으로 이동"));
}

TEST_F(TasksPanelTest, CreatingAProjectTellsHowManyCollaboratorsJoin) {
    open();
    // The ids here only say whether somebody joins. Bob's real id is known at run time and is put
    // in by the loop.
    struct Case {
        const char* name;
        QStringList ids;
        const char* bar;
    };
    const Case cases[] = {
        {"혼자", {}, "새 프로젝트가 생성되었습니다."},
        {"같이", {QStringLiteral("bob")}, "1명의 협업자와 함께하는 프로젝트가 생성되었습니다."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList ids = c.ids.isEmpty() ? QStringList() : QStringList{bob};
        wait(panel->createProject(QString::fromUtf8(c.name), ids));
        // The first message may still be up when the second project is made, so the second case
        // also checks that the newer message is the current one.
        SnackBar* bar = SnackBar::current(panel.get());
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->text(), QString::fromUtf8(c.bar));
    }
    // Both projects must be listed in the order they were made, after one panel has created them
    // in a row.
    EXPECT_TRUE(cardsAre({QStringLiteral("혼자"), QStringLiteral("같이")}));
}

}  // namespace
}  // namespace app
