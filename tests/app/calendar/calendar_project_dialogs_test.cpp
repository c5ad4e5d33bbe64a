// The default project, the add-to-do dialog and the project creation dialog over the embedded backend.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/calendar/repo/appointment_repository.h"
#include "app/features/calendar/repo/project_repository.h"
#include "app/features/calendar/views/add_todo_dialog.h"
#include "app/features/calendar/views/appointment_dialogs.h"
#include "app/features/calendar/views/calendar_projects.h"
#include "app/features/calendar/views/project_creation_dialog.h"
#include "app/features/users/repo/user_repository.h"
#include "app/features/users/view_models/user_view_model.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/picture.h"
#include "tests/support/typing.h"

namespace app {
namespace {

using test::wait;
using test::waitUntil;

// Drives the to-do and project creation dialogs with real clicks and keystrokes, then checks what
// the backend holds afterwards. The fixture signs up four users, opens a host window and keeps a
// subscription on the project list for the length of each test. Dialogs are found as children of
// that window, answered by a callback and awaited, and the stored projects or appointments are
// then read again. A second fixture builds on the first, adds follows as the source of
// collaborators, and records what the creation dialog passes to its callback.
class CalendarProjectDialogsTest : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        // The address begins with Kim while the name is cy, and the next user has it the other way
        // round. A search for kim therefore has one match by address and one by name.
        cy = addUser(QStringLiteral("Kim.cy@example.com"), QStringLiteral("cy"));
        dee = addUser(QStringLiteral("dee@example.com"), QStringLiteral("kimchi"));
        // Added last on purpose: adding a user leaves that user signed in, so the tests run as
        // ann. A test that adds another user later has to sign ann in again.
        ann = addUser(test::kEmail, QStringLiteral("ann"));
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
        // Something watches the list, as the Tasks panel does.
        watching = norv::container().listen(projectsStreamProvider, [](const auto&) {});
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, so neither the listener nor the window is left
        // when the base fixture tears down.
        watching = {};
        window.reset();
        AppFixture::TearDown();
    }

    static QList<ProjectModel> projects() {
        // A result that carries no value becomes an empty list, so project() then reports the
        // title as missing instead of crashing.
        const norv::AsyncValue<QList<ProjectModel>> value = wait(settledProjects());
        return value.valueOrNull().value_or(QList<ProjectModel>());
    }
    static ProjectModel project(const QString& title) {
        for (const ProjectModel& p : projects())
            if (p.title == title) return p;
        // A missing title fails the test but does not stop it: the caller goes on with an empty
        // model. That is why callers assert the number of to-dos before they call first().
        ADD_FAILURE() << "no project " << title.toStdString();
        return {};
    }
    static std::shared_ptr<ProjectRepository> repo() { return norv::container().read(projectRepository); }

    // Opens the add-to-do dialog for `p`, lets `fill` answer it, and waits until all of it is done.
    void addTodo(const ProjectModel& p, const std::function<void(AddTodoDialog*)>& fill) {
        // Started but not awaited yet, because the dialog has to be open while `fill` works on it.
        auto showing = _showAddTodoDialog(window.get(), p);
        AddTodoDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = window->findChild<AddTodoDialog*>()) != nullptr; }));
        fill(dialog);
        // The flow goes on after the dialog closes, for storing the to-do, so it has to finish
        // before the caller reads anything back. `fill` must therefore leave the dialog closed, by
        // adding or by rejecting.
        wait(std::move(showing));
    }

    // Adds "치과 예약" with "일정으로 등록하기"; `answer` answers the appointment dialog that opens.
    void addTodoWithAppointment(const ProjectModel& p,
                                const std::function<void(NewAppointmentDialog*)>& answer) {
        addTodo(p, [&](AddTodoDialog* dialog) {
            norv::test::typeText(dialog->textField(), QStringLiteral("치과 예약"));
            dialog->appointmentBox()->click();
            // With the box ticked, adding opens a second dialog under the same window while the
            // flow started in addTodo is still running. `answer` runs inside `fill`, and addTodo
            // then waits for both the appointment and the to-do.
            dialog->addButton()->click();
            NewAppointmentDialog* appointment = nullptr;
            ASSERT_TRUE(waitUntil(
                [&] { return (appointment = window->findChild<NewAppointmentDialog*>()) != nullptr; }));
            answer(appointment);
        });
    }

    QString bob, cy, dee, ann;
    std::unique_ptr<QWidget> window;
    norv::ProviderSubscription watching;
};

TEST_F(CalendarProjectDialogsTest, TheDefaultProjectIsMadeOnce) {
    wait(ensureDefaultProject());
    // The second call has to find the project made by the first. Comparing the whole title list
    // below catches a duplicate as well as a wrong title.
    wait(ensureDefaultProject());
    QStringList titles;
    for (const ProjectModel& p : projects()) titles << p.title;
    EXPECT_EQ(titles, QStringList{kDefaultProjectTitle});
    const ProjectModel made = project(kDefaultProjectTitle);
    EXPECT_EQ(made.creatorId, ann);
    EXPECT_TRUE(made.collaborators.isEmpty());
}

TEST_F(CalendarProjectDialogsTest, ABlankToDoIsRefusedAndAPersonalOneHasNoAssignee) {
    const ProjectModel mine = wait(repo()->createProject(QStringLiteral("mine"), ann, {}));
    addTodo(mine, [](AddTodoDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("New To-do"));
        // A project without collaborators has nobody to choose from, so the box is not created at
        // all; it is null, not merely hidden.
        EXPECT_EQ(dialog->assignBox(), nullptr);
        EXPECT_EQ(dialog->textField()->placeholderText(), QStringLiteral("할 일을 입력하세요"));
        norv::test::typeText(dialog->textField(), QStringLiteral("   "));
        dialog->addButton()->click();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->errorText()->isVisible());
        EXPECT_EQ(dialog->errorText()->text(), QStringLiteral("할 일을 입력해주세요"));
        // typeText adds to what is in the field, so the three blanks from the refused attempt stay
        // in front of the new text. Typing also takes the error away before the next click.
        norv::test::typeText(dialog->textField(), QStringLiteral("우유 사기 "));
        EXPECT_FALSE(dialog->errorText()->isVisible());
        dialog->addButton()->click();
    });
    const ProjectModel stored = project(QStringLiteral("mine"));
    ASSERT_EQ(stored.todos.size(), 1);
    // The text as typed, not trimmed.
    EXPECT_EQ(stored.todos.first().content, QStringLiteral("   우유 사기 "));
    EXPECT_FALSE(stored.todos.first().assigneeId);
    EXPECT_FALSE(stored.todos.first().appointmentId);
}

TEST_F(CalendarProjectDialogsTest, AssigneesAreTheMembersReadTogether) {
    // ann is passed as creator and again as collaborator, to show that she is offered only once.
    const ProjectModel shared = wait(repo()->createProject(QStringLiteral("shared"), ann, {bob, ann}));
    addTodo(shared, [&](AddTodoDialog* dialog) {
        ASSERT_NE(dialog->assignBox(), nullptr);
        EXPECT_EQ(dialog->assignBox()->text(), QStringLiteral("담당자 지정하기"));
        EXPECT_FALSE(dialog->assigneeChoice()->isVisible());
        dialog->assignBox()->click();
        // The members may already be there by now. Waiting then for a signal that has already been
        // sent would run into the timeout, so the spy is used only while the list is empty.
        if (dialog->candidates().isEmpty()) {
            EXPECT_TRUE(dialog->assigneeLoading()->isVisible());
            QSignalSpy loaded(dialog, &AddTodoDialog::candidatesLoaded);
            ASSERT_TRUE(loaded.wait(5000));
        }
        EXPECT_TRUE(dialog->assigneeChoice()->isVisible());
        EXPECT_FALSE(dialog->assigneeLoading()->isVisible());
        QStringList entries;
        for (int i = 0; i < dialog->assigneeChoice()->count(); ++i)
            entries << dialog->assigneeChoice()->itemText(i);
        // The creator, then each collaborator who is not the creator.
        EXPECT_EQ(entries, (QStringList{"ann (나)", "bob"}));
        dialog->assigneeChoice()->setCurrentIndex(1);
        // Qt sends activated only when a user picks an entry, not on setCurrentIndex, so the
        // signal is sent by hand. Index 1 is bob, after ann at index 0.
        emit dialog->assigneeChoice()->activated(1);
        norv::test::typeText(dialog->textField(), QStringLiteral("보고서"));
        dialog->addButton()->click();
    });
    const ProjectModel stored = project(QStringLiteral("shared"));
    ASSERT_EQ(stored.todos.size(), 1);
    EXPECT_EQ(stored.todos.first().assigneeId, bob);
}

TEST_F(CalendarProjectDialogsTest, AToDoWithAnAppointmentStoresBothLinked) {
    const ProjectModel mine = wait(repo()->createProject(QStringLiteral("mine"), ann, {}));
    addTodoWithAppointment(mine, [](NewAppointmentDialog* appointment) {
        EXPECT_EQ(appointment->subjectField()->text(), QStringLiteral("치과 예약"));
        appointment->saveButton()->click();
    });
    const QList<AppointmentModel> rows = wait(norv::container().read(appointmentRepo)->fetchAppointments());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().title, QStringLiteral("치과 예약"));
    EXPECT_EQ(rows.first().partnerIds, QStringList{ann});
    EXPECT_EQ(rows.first().creatorId, ann);
    const ProjectModel stored = project(QStringLiteral("mine"));
    ASSERT_EQ(stored.todos.size(), 1);
    // The link is kept on the to-do, as the id of the stored appointment.
    EXPECT_EQ(stored.todos.first().appointmentId, rows.first().id);
}

TEST_F(CalendarProjectDialogsTest, AFailedAppointmentInsertIsReportedAndAddsNoToDo) {
    const ProjectModel mine = wait(repo()->createProject(QStringLiteral("mine"), ann, {}));
    addTodoWithAppointment(mine, [](NewAppointmentDialog* appointment) {
        // Signed out meanwhile: the backend refuses the row.
        wait(auth().signOut());
        appointment->saveButton()->click();
    });
    SnackBar* bar = SnackBar::current(window.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("일정 저장에 실패했습니다."));
    // Reading while signed out could give an empty list for the wrong reason. With ann signed in
    // again, empty lists show that neither the appointment nor the to-do was stored.
    wait(auth().signInWithPassword(test::kEmail, test::kPassword));
    EXPECT_TRUE(wait(norv::container().read(appointmentRepo)->fetchAppointments()).isEmpty());
    EXPECT_TRUE(project(QStringLiteral("mine")).todos.isEmpty());
}

TEST_F(CalendarProjectDialogsTest, AnAssigneeWithAPictureShowsIt) {
    norv::test::FakeHttpServer pictures;
    QImage red(24, 24, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    // QImage::save writes to a device that is already open, so the buffer is opened first; the
    // encoded bytes end up in `png`.
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    pictures.route("GET", QStringLiteral("/cy.png"),
                   norv::test::FakeHttpServer::Response::text(200, png, "image/png"));
    const QString pic =
        addUser(QStringLiteral("pic@example.com"), QStringLiteral("pic"),
                {{QStringLiteral("has_avatar"), true},
                 {QStringLiteral("avatar_url"), pictures.url(QStringLiteral("/cy.png")).toString()}});
    // Adding the user with the picture changed who is signed in; the project has to be created as
    // ann.
    wait(auth().signInWithPassword(test::kEmail, test::kPassword));
    const ProjectModel shared = wait(repo()->createProject(QStringLiteral("shared"), ann, {pic}));
    addTodo(shared, [&](AddTodoDialog* dialog) {
        dialog->assignBox()->click();
        if (dialog->candidates().isEmpty()) {
            QSignalSpy loaded(dialog, &AddTodoDialog::candidatesLoaded);
            ASSERT_TRUE(loaded.wait(5000));
        }
        // Entries carry the user id as item data, so the row is found without relying on the
        // order. findData gives -1 when the id is absent.
        const int row = dialog->assigneeChoice()->findData(pic);
        ASSERT_GE(row, 0);
        // The initial on grey first, then the picture: the middle of the icon turns red.
        EXPECT_TRUE(waitUntil([&] {
            const QImage icon = dialog->assigneeChoice()->itemIcon(row).pixmap(24, 24).toImage();
            // Compared with a tolerance, since drawing the picture into an icon may shift the
            // colour slightly.
            return norv::test::near(icon.pixelColor(12, 12), Qt::red);
        }));
        // Nothing is to be added here, but the dialog must close or the wait in addTodo would not
        // end.
        dialog->reject();
    });
}

TEST_F(CalendarProjectDialogsTest, AToDoThatCannotBeAddedTakesItsAppointmentBack) {
    const ProjectModel mine = wait(repo()->createProject(QStringLiteral("mine"), ann, {}));
    addTodoWithAppointment(mine, [&](NewAppointmentDialog* appointment) {
        // The project goes meanwhile: its to-do cannot be stored.
        ASSERT_EQ(wait(repo()->deleteProject(mine.id)), 1);
        // The appointment is saved first and the to-do fails after it, so this save has to be
        // undone.
        appointment->saveButton()->click();
    });
    SnackBar* bar = SnackBar::current(window.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("일정 저장에 실패했습니다."));
    // ann is still signed in, so an empty list means that the appointment was removed again, not
    // that it could not be read.
    EXPECT_TRUE(wait(norv::container().read(appointmentRepo)->fetchAppointments()).isEmpty());
}

// ---- Project creation ----

class ProjectCreationDialogTest : public CalendarProjectDialogsTest {
protected:
    void SetUp() override {
        CalendarProjectDialogsTest::SetUp();
        // ann follows the three others, and these are the three rows that waitForList expects.
        for (const QString& id : {bob, cy, dee}) wait(norv::container().read(userRepo)->followUser(id));
    }

    std::unique_ptr<ProjectCreationDialog> open() {
        // The caller owns the dialog although the window is its parent. It is destroyed at the end
        // of the test body, before TearDown deletes the window, and a deleted child leaves its
        // parent's list, so it is not deleted twice.
        auto dialog = std::make_unique<ProjectCreationDialog>(
            [this](QString name, QStringList ids) { created.emplace(name, ids); }, window.get());
        dialog->show();
        return dialog;
    }
    static void waitForList(ProjectCreationDialog* dialog) {
        // Counts the unfiltered list, so call it before typing a search. Ticking earlier could
        // miss a row that has not arrived.
        ASSERT_TRUE(waitUntil([&] { return dialog->candidateList()->model()->rowCount() == 3; }));
    }
    // Clicks the row showing `name`, which toggles it: a second call for the same name takes the
    // tick away. A row hidden by the search is not found and fails the test.
    static void tick(ProjectCreationDialog* dialog, const QString& name) {
        for (int row = 0; row < dialog->candidateList()->model()->rowCount(); ++row) {
            const QModelIndex index = dialog->candidateList()->model()->index(row, 0);
            if (index.data().toString() != name) continue;
            const QRect rect = dialog->candidateList()->visualRect(index);
            // Item views take mouse events on their viewport, and visualRect is given in the
            // viewport's coordinates, so the centre can be used as it is.
            QTest::mouseClick(dialog->candidateList()->viewport(), Qt::LeftButton, {}, rect.center());
            return;
        }
        ADD_FAILURE() << "no entry " << name.toStdString();
    }

    // Empty until the callback runs, which tells "not created" apart from "created with no
    // collaborators".
    std::optional<std::pair<QString, QStringList>> created;
};

TEST_F(ProjectCreationDialogTest, ABlankNameGoesNowhere) {
    auto dialog = open();
    EXPECT_EQ(dialog->titleText(), QStringLiteral("새 프로젝트 생성"));
    EXPECT_EQ(dialog->size(), QSize(400, 200));
    norv::test::typeText(dialog->nameField(), QStringLiteral("   "));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    // Both ways forward, Enter and the button, have to refuse a name of blanks only.
    dialog->mainButton()->click();
    EXPECT_EQ(dialog->step(), 0);
    EXPECT_FALSE(created);
}

TEST_F(ProjectCreationDialogTest, TicksSearchAndStepsHandOnTheIdsInTickOrder) {
    auto dialog = open();
    // The blanks around the name are there to be trimmed; the callback gets the name without them.
    norv::test::typeText(dialog->nameField(), QStringLiteral("  출시 준비 "));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    ASSERT_EQ(dialog->step(), 1);
    EXPECT_EQ(dialog->titleText(), QStringLiteral("협업자 선택"));
    EXPECT_EQ(dialog->size(), QSize(400, 400));
    EXPECT_EQ(dialog->mainButton()->text(), QStringLiteral("생성"));
    waitForList(dialog.get());
    EXPECT_EQ(dialog->summary()->text(), QStringLiteral("개인 또는 협업 프로젝트를 생성할 수 있습니다"));
    tick(dialog.get(), QStringLiteral("kimchi"));
    tick(dialog.get(), QStringLiteral("bob"));
    tick(dialog.get(), QStringLiteral("cy"));
    EXPECT_EQ(dialog->summary()->text(), QStringLiteral("선택된 협업자: 3명"));
    tick(dialog.get(), QStringLiteral("bob"));
    // The order follows the ticks, not the list: kimchi, bob, cy gives dee, bob, cy, and unticking
    // bob leaves dee, cy.
    EXPECT_EQ(dialog->chosenIds(), (QStringList{dee, cy}));

    // KIM finds the name kimchi and the address beginning with Kim.
    norv::test::typeText(dialog->searchField(), QStringLiteral("KIM"));
    EXPECT_EQ(dialog->listedNames(), (QStringList{"cy", "kimchi"}));
    tick(dialog.get(), QStringLiteral("kimchi"));
    // Unticking and ticking again moves an entry to the end: dee, cy becomes cy, then cy, dee.
    tick(dialog.get(), QStringLiteral("kimchi"));
    // Back and forward keeps ticks and search.
    dialog->backButton()->click();
    EXPECT_EQ(dialog->step(), 0);
    // On the first step the main button only moves on; on the second the same button creates the
    // project.
    dialog->mainButton()->click();
    EXPECT_EQ(dialog->step(), 1);
    EXPECT_EQ(dialog->searchField()->text(), QStringLiteral("KIM"));
    EXPECT_EQ(dialog->chosenIds(), (QStringList{cy, dee}));
    // bob is hidden by the search but stays chosen.
    norv::test::typeText(dialog->searchField(), QStringLiteral("x"));
    // Clearing the search brings all rows back, so that bob can be clicked.
    dialog->searchField()->clear();
    tick(dialog.get(), QStringLiteral("bob"));
    // Matches only the address of kimchi. cy and bob are hidden when the project is created, yet
    // their ids are still handed on, with bob last because he was ticked last.
    norv::test::typeText(dialog->searchField(), QStringLiteral("dee"));
    EXPECT_EQ(dialog->listedNames(), QStringList{"kimchi"});
    dialog->mainButton()->click();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->first, QStringLiteral("출시 준비"));
    EXPECT_EQ(created->second, (QStringList{cy, dee, bob}));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(ProjectCreationDialogTest, EnterInTheSearchSearchesAndKeepsTheDialogOpen) {
    auto dialog = open();
    norv::test::typeText(dialog->nameField(), QStringLiteral("검색"));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    ASSERT_EQ(dialog->step(), 1);
    waitForList(dialog.get());
    tick(dialog.get(), QStringLiteral("bob"));
    dialog->searchField()->setFocus();
    norv::test::typeText(dialog->searchField(), QStringLiteral("kim"));
    QTest::keyClick(dialog->searchField(), Qt::Key_Return);
    // Return and the keypad's Enter are separate keys in Qt, so both are tried. In a dialog either
    // could press a default button and create the project too early.
    QTest::keyClick(dialog->searchField(), Qt::Key_Enter);
    EXPECT_TRUE(dialog->isVisible());
    // 0 is the result of a dialog that has not been accepted.
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_FALSE(created);
    EXPECT_EQ(dialog->step(), 1);
    EXPECT_EQ(dialog->listedNames(), (QStringList{"cy", "kimchi"}));
    // bob does not match kim, so he is out of the list but still chosen.
    EXPECT_EQ(dialog->chosenIds(), QStringList{bob});
    dialog->mainButton()->click();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->second, QStringList{bob});
}

TEST_F(ProjectCreationDialogTest, UntickingAllBringsBackThePersonalText) {
    auto dialog = open();
    norv::test::typeText(dialog->nameField(), QStringLiteral("혼자"));
    dialog->mainButton()->click();
    waitForList(dialog.get());
    tick(dialog.get(), QStringLiteral("bob"));
    tick(dialog.get(), QStringLiteral("bob"));
    EXPECT_EQ(dialog->summary()->text(), QStringLiteral("개인 또는 협업 프로젝트를 생성할 수 있습니다"));
    dialog->mainButton()->click();
    ASSERT_TRUE(created);
    // The callback did run, with no ids: this is how a personal project is created.
    EXPECT_TRUE(created->second.isEmpty());
}

}  // namespace
}  // namespace app
