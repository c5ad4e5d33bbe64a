/*
 * Drives the space-creation form and its sources dialog as real offscreen widgets, then checks
 * what they display, what they hand on and which rows they leave in the backend. A helper opens
 * the sources dialog over the fixture's window, and a second one catches the child dialog it
 * announces, so a case can act inside it. Backend work finishes later, so cases poll with
 * waitUntil, or hold the transport with a WorkerGate while they look at a state in between. A
 * dialog that closes may be deleted at once, which is why cases that outlast one keep a QPointer
 * and look for the closing bar on the window.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/views/spaces/source_list.h"
#include "app/features/command/views/spaces/space_dialog.h"
#include "app/features/command/views/spaces/space_edit_dialog.h"
#include "app/features/command/views/spaces/space_file_dialog.h"
#include "app/space_notes_bridge.h"
#include "platform/async/fake_clock.h"
#include "tests/app/command/space_rows.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_transcript_server.h"

namespace app::test {
namespace {

TEST(SpaceFileSizes, SizesAreWrittenInTheLargestUnitBelowThemWithOneDecimal) {
    // The sizes sit on the edges: 1023 is still plain bytes and 1024 is the first KB. 1572864 is
    // 1.5 times 1048576, and the last case is five GB plus half of one, giving "5.5 GB". Bytes
    // carry no decimal. The 5LL keeps that product in 64 bits, as it does not fit a 32-bit int.
    const QList<std::pair<qint64, QString>> cases = {
        {0, "0 B"},          {1023, "1023 B"},       {1024, "1.0 KB"},
        {1572864, "1.5 MB"}, {1073741824, "1.0 GB"}, {5LL * 1073741824 + 536870912, "5.5 GB"}};
    // The size is streamed into the message so that a failure tells which pair broke.
    for (const auto& [bytes, text] : cases) EXPECT_EQ(SpaceFileDialog::_formatFileSize(bytes), text) << bytes;
}

// The two creation dialogs as real widgets offscreen, over the embedded backend.
class SpaceDialogsTest : public TwoUsersTest {
protected:
    void SetUp() override {
        TwoUsersTest::SetUp();
        window.resize(1200, 800);
        // Qt counts a widget as visible only once the window holding it has been shown, and bars
        // that outlive a dialog are looked up on this window.
        window.show();
    }

    // Gives a dialog that is already showing but may still be loading its notes; a case that needs
    // them waits for notesLoading() to turn false. The window is its parent, and closing deletes
    // it, so the raw pointer must not be used after a close.
    SpaceFileDialog* sourcesDialog() {
        SpaceInfo info;
        info.title = QStringLiteral("공간");
        // With a user id of "u7" this gives "user_u7_1", the same "user_<id>_" start that the
        // form's own storage ids are checked for further down.
        info.storageId = QStringLiteral("user_%1_1").arg(ann);
        auto* dialog = new SpaceFileDialog(info, makeSpaceNotesAccess(), &window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return dialog;
    }

    // Runs `open`, then `act` on the dialog it opened.
    template <typename Open, typename Act>
    static void withOpenedDialog(SpaceFileDialog* owner, Open open, Act act) {
        // The signal has to arrive while open() is still running, because the connection is cut
        // straight after it. Cutting it also matters for lifetime: the handler writes to this
        // local variable, and a dialog opened later would otherwise write to a dead one.
        QDialog* opened = nullptr;
        const auto connection = QObject::connect(owner, &SpaceFileDialog::dialogOpened,
                                                 [&](QDialog* dialog) { opened = dialog; });
        open();
        QObject::disconnect(connection);
        // A fatal assertion leaves just this helper, which is why it returns void. The calling
        // case carries on with its next statement.
        ASSERT_NE(opened, nullptr);
        act(opened);
    }

    // A file of `bytes` in a folder of the test's own; gives its path.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        // The file is closed and flushed when this local goes out of scope on return, so the
        // caller's path leads to the complete bytes. The open check is an EXPECT because ASSERT
        // cannot be used in a function that returns a value.
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // Declared before the window so that it is destroyed after it: the dialogs still parented to
    // the window go first, then the folder with the files they were given.
    QTemporaryDir files;
    QWidget window;
};

TEST_P(SpaceDialogsTest, WithoutSourcesTheEmptyBoxShowsAndTheAddButtonIsAbsent) {
    SpaceFileDialog* dialog = sourcesDialog();
    // Checked before the notes have loaded, so the empty box must not depend on that load.
    EXPECT_TRUE(dialog->emptyState()->isVisible());
    EXPECT_FALSE(dialog->addButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !dialog->notesLoading(); }));
    EXPECT_TRUE(dialog->availableNotes().isEmpty());
}

TEST_P(SpaceDialogsTest, UrlsAreAddedTrimmedOnceAndTheFieldKeepsACancelledText) {
    SpaceFileDialog* dialog = sourcesDialog();
    // Each call opens a fresh URL dialog, but the text goes into a field reached through the
    // owner, and it can still be read after the URL dialog has gone.
    const auto add = [&](const QString& text) {
        withOpenedDialog(
            dialog, [&] { dialog->_showAddYouTubeDialog(); },
            [&](QDialog* urlDialog) {
                dialog->urlField()->setText(text);
                QTest::mouseClick(urlDialog->findChild<QPushButton*>(QStringLiteral("urlAddButton")),
                                  Qt::LeftButton);
            });
    };
    add(QStringLiteral("  https://youtu.be/dQw4w9WgXcQ  "));
    EXPECT_EQ(dialog->youtubeUrls(), QStringList{"https://youtu.be/dQw4w9WgXcQ"});
    EXPECT_TRUE(dialog->addButton()->isVisible());
    EXPECT_FALSE(dialog->emptyState()->isVisible());
    // The same address without its spaces equals the stored, trimmed one, so it counts as a
    // repeat: the list stays at one, the bar says so, and the field is emptied even though nothing
    // was added.
    add(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"));
    EXPECT_EQ(dialog->youtubeUrls().size(), 1);
    ASSERT_NE(SnackBar::current(dialog), nullptr);
    EXPECT_EQ(SnackBar::current(dialog)->text(), QStringLiteral("이미 추가된 URL입니다."));
    EXPECT_TRUE(dialog->urlField()->text().isEmpty());

    // Rejecting the URL dialog, unlike pressing its add button, leaves the typed text in the field
    // for the next opening.
    withOpenedDialog(
        dialog, [&] { dialog->_showAddYouTubeDialog(); },
        [&](QDialog* urlDialog) {
            dialog->urlField()->setText(QStringLiteral("typed"));
            urlDialog->reject();
        });
    EXPECT_EQ(dialog->urlField()->text(), QStringLiteral("typed"));
    // The painted row's remove control takes the URL out again.
    ASSERT_EQ(dialog->contentList()->sourceModel()->rowCount(), 1);
    // The argument is the index within the URL list. With no files or notes chosen, that is also
    // the index of the single row. Taking out the last source brings the empty box back.
    dialog->_removeYouTubeUrl(0);
    EXPECT_TRUE(dialog->youtubeUrls().isEmpty());
    EXPECT_TRUE(dialog->emptyState()->isVisible());
}

TEST_P(SpaceDialogsTest, TheNotePickerTogglesOwnNotesAndRowsFollowFilesNotesUrls) {
    // The note must be stored before the dialog is made, since the dialog starts reading notes
    // when it opens.
    wait(backend()
             .from(QStringLiteral("notes"))
             .insert(QJsonObject{{"title", "첫 노트"},
                                 {"creator_id", ann},
                                 {"content", QJsonArray{QJsonObject{{"insert", "a\n"}}}}})
             .execute());
    SpaceFileDialog* dialog = sourcesDialog();
    ASSERT_TRUE(waitUntil([&] { return !dialog->notesLoading(); }));
    ASSERT_EQ(dialog->availableNotes().size(), 1);
    withOpenedDialog(
        dialog, [&] { dialog->_showNoteSelectionDialog(); },
        [&](QDialog* picker) {
            auto* list = picker->findChild<SourceListView*>(QStringLiteral("noteList"));
            ASSERT_NE(list, nullptr);
            ASSERT_TRUE(list->isVisible());
            int resets = 0;
            QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
            // Emitting the view's signal plays a tap without needing to know where the row is
            // painted.
            Q_EMIT list->clicked(list->model()->index(0, 0));
            EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("noteBadge"))->text(),
                      QStringLiteral("1개 선택됨"));
            // The tap ticks its row in place; the list is not made again.
            EXPECT_TRUE(list->sourceModel()->rows()[0].checked);
            EXPECT_EQ(resets, 0);
            // A second tap on the same row undoes the first, and the badge goes back to empty text
            // rather than showing a count of zero.
            Q_EMIT list->clicked(list->model()->index(0, 0));
            EXPECT_FALSE(list->sourceModel()->rows()[0].checked);
            EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("noteBadge"))->text(), QString());
            // The third tap leaves the note chosen again, so accepting the picker ends with
            // exactly one selected note.
            Q_EMIT list->clicked(list->model()->index(0, 0));
            picker->accept();
        });
    EXPECT_EQ(dialog->selectedNotes().size(), 1);
    const QString path = writeFile(QStringLiteral("a.txt"), QByteArray(2048, 'x'));
    // The same path given twice is kept twice, so the list holds two file rows and one note row.
    // Files come ahead of notes whatever the order they were chosen in: here the note was picked
    // first and is still last.
    dialog->addFiles({path, path});
    const QList<SourceRow> rows = dialog->contentList()->sourceModel()->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].first, QStringLiteral("a.txt"));
    // 2048 bytes divided by 1024 is written as "2.0 KB".
    EXPECT_EQ(rows[0].second, QStringLiteral("2.0 KB"));
    EXPECT_EQ(rows[1].first, QStringLiteral("a.txt"));
    EXPECT_EQ(rows[2].first, QStringLiteral("첫 노트"));
    // The note is already selected, so toggling it takes it out.
    dialog->_toggleNoteSelection(dialog->availableNotes().first());
    EXPECT_TRUE(dialog->selectedNotes().isEmpty());
}

TEST_P(SpaceDialogsTest, APickerOpenedWhileTheNotesLoadListsThemOnceTheyAreThere) {
    wait(backend()
             .from(QStringLiteral("notes"))
             .insert(QJsonObject{{"title", "늦은 노트"}, {"creator_id", ann}})
             .execute());
    // The gate is in place before the dialog is made, so the dialog's read of the notes is held
    // back. It sits in an optional so that it can be let go in the middle of the case, from inside
    // the callback.
    std::optional<WorkerGate> gate(std::in_place, backend().transport());
    SpaceFileDialog* dialog = sourcesDialog();
    ASSERT_TRUE(dialog->notesLoading());
    withOpenedDialog(
        dialog, [&] { dialog->_showNoteSelectionDialog(); },
        [&](QDialog* picker) {
            auto* list = picker->findChild<SourceListView*>(QStringLiteral("noteList"));
            auto* spinner = picker->findChild<CustomLoadingIndicator*>();
            ASSERT_TRUE(list && spinner);
            EXPECT_TRUE(spinner->isVisible());
            EXPECT_FALSE(list->isVisible());
            // Releasing the gate lets the read finish while the picker stays open; the picker must
            // then swap its spinner for the list by itself.
            gate.reset();
            ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
            EXPECT_FALSE(spinner->isVisible());
            ASSERT_EQ(list->sourceModel()->rowCount(), 1);
            EXPECT_EQ(list->sourceModel()->rows()[0].first, QStringLiteral("늦은 노트"));
            Q_EMIT list->clicked(list->model()->index(0, 0));
            // The choice reaches the owner at the tap, before the picker is accepted.
            EXPECT_EQ(dialog->selectedNotes().size(), 1);
            picker->accept();
        });
}

// While the run goes on, "추가" shows a spinner in place of its label.
TEST_P(SpaceDialogsTest, TheAddButtonShowsASpinnerWhileTheRunGoesOn) {
    SpaceFileDialog* dialog = sourcesDialog();
    ASSERT_TRUE(waitUntil([&] { return !dialog->notesLoading(); }));
    dialog->addFiles({writeFile(QStringLiteral("a.txt"), "words")});
    EXPECT_EQ(dialog->addButton()->text(), QStringLiteral("추가"));
    // The run ends by closing the dialog, which deletes it, so the final wait needs a pointer that
    // turns null.
    QPointer<SpaceFileDialog> alive(dialog);
    {
        // Held before the click, so the run cannot end before the spinner is looked at. Leaving
        // the block lets it go on, and that also holds when an assertion returns early.
        WorkerGate gate(backend().transport());
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        ASSERT_TRUE(dialog->isUploading());
        EXPECT_TRUE(dialog->addButton()->text().isEmpty());
        auto* spinner = dialog->addButton()->findChild<CustomLoadingIndicator*>();
        ASSERT_TRUE(spinner);
        EXPECT_TRUE(spinner->isVisible());
        EXPECT_EQ(spinner->size(), 20);
    }
    // Deleted and merely hidden both count as closed, since the deletion follows through the event
    // loop.
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
}

TEST_P(SpaceDialogsTest, ClosingWhileIdleGivesNothingAndWritesNothing) {
    SpaceFileDialog* dialog = sourcesDialog();
    QPointer<SpaceFileDialog> alive(dialog);
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
    // The dialog was given a storage id, but no space row may exist until a run has started.
    EXPECT_TRUE(wait(backend().from(QStringLiteral("spaces")).select().execute()).toArray().isEmpty());
}

TEST_P(SpaceDialogsTest, ABlankTitleIsRefusedAndEveryContinueMakesANewStorageId) {
    // The form lives on the stack, so it must not get WA_DeleteOnClose: Qt would then try to
    // delete an object it does not own. Its destructor detaches it from the window, which outlives
    // it.
    SpaceDialog form(makeSpaceNotesAccess(), &window);
    form.show();
    // A title of nothing but spaces has to be treated like an empty one.
    form.titleField()->setText(QStringLiteral("   "));
    wait(form._continue());
    ASSERT_NE(SnackBar::current(&form), nullptr);
    EXPECT_EQ(SnackBar::current(&form)->text(), QStringLiteral("제목을 입력해주세요."));
    form.titleField()->setText(QStringLiteral("  팀  "));
    form.descriptionField()->setPlainText(QStringLiteral("   "));
    // Two calls on an unchanged form: the text fields come out trimmed, "  팀  " as "팀" and the
    // blank description as empty, while the storage id has to differ each time even though its
    // user prefix is the same.
    const SpaceInfo first = form.buildSpaceInfo();
    const SpaceInfo second = form.buildSpaceInfo();
    EXPECT_EQ(first.title, QStringLiteral("팀"));
    EXPECT_TRUE(first.description.isEmpty());
    EXPECT_EQ(first.category, QStringLiteral("기타"));
    EXPECT_EQ(first.visibility, QStringLiteral("private"));
    EXPECT_TRUE(first.storageId.startsWith(QStringLiteral("user_%1_").arg(ann)));
    EXPECT_NE(first.storageId, second.storageId);
}

TEST_P(SpaceDialogsTest, MembersAreSearchedInTheBackendAndOnlyTheLatestAnswerShows) {
    addUser(QStringLiteral("annette@example.com"), QStringLiteral("annette"), {{"phone_number", "010-9"}});
    // Ann is signed in again after the new account is made, so the searches below run as her.
    signIn(QStringLiteral("ann@example.com"));
    SpaceDialog form(makeSpaceNotesAccess(), &window);
    form.show();
    form.setVisibility(QStringLiteral("members_only"));
    EXPECT_TRUE(form.memberSection()->isVisible());
    // Holds one list of names per searchFinished signal, so an answer that was wrongly let through
    // would show up as a second entry.
    QList<QStringList> shown;
    QObject::connect(&form, &SpaceDialog::searchFinished, [&] {
        QStringList names;
        for (const UserProfileModel& user : form.searchResults()) names.append(user.userName);
        shown.append(names);
    });
    {
        // Both searches start while the backend is held, so the second has replaced the first
        // before either can be answered.
        WorkerGate gate(backend().transport());
        form._searchUsers(QStringLiteral("EXAMPLE"));
        form._searchUsers(QStringLiteral("annette"));
    }
    ASSERT_TRUE(waitUntil([&] { return !form.isSearching(); }));
    // Gives a late answer the time to arrive; otherwise the next check could pass simply because
    // the dropped answer was not there yet.
    settleBackend();
    // The first answer came first, and was dropped.
    EXPECT_EQ(shown, QList<QStringList>{QStringList{"annette"}});
    // Annette was stored with a phone number, so its absence here means that the search does not
    // pass it on.
    for (const UserProfileModel& user : form.searchResults()) EXPECT_FALSE(user.phoneNumber.has_value());

    form._toggleUserSelection(form.searchResults().first());
    EXPECT_TRUE(form._isUserSelected(form.searchResults().first().id));
    EXPECT_EQ(form.buildSpaceInfo().memberIds.size(), 1);
    // Leaving "members_only" clears the selection itself and not just the section on screen, so
    // ids chosen earlier cannot slip into the space.
    form.setVisibility(QStringLiteral("public"));
    EXPECT_TRUE(form.selectedMembers().isEmpty());
    EXPECT_TRUE(form.buildSpaceInfo().memberIds.isEmpty());
}

TEST_P(SpaceDialogsTest, OnlyTheLastOfQuickTypingSearches) {
    norv::FakeClock clock(QDateTime::currentDateTime());
    // Installed before the form is made, so that the typing delay is measured on this clock and
    // moves only through advance().
    norv::ScopedClock scoped(clock);
    SpaceDialog form(makeSpaceNotesAccess(), &window);
    form.show();
    form.setVisibility(QStringLiteral("members_only"));
    int searches = 0;
    QObject::connect(&form, &SpaceDialog::searchFinished, [&] { ++searches; });
    // The first two letters come at 0 ms and the third at 200 ms, which starts the delay over. At
    // 499 ms nothing is searching yet; at 500 ms, 300 ms after the last key, the search for "bob"
    // begins.
    QTest::keyClicks(form.memberSearchField(), QStringLiteral("bo"));
    clock.advance(std::chrono::milliseconds(200));
    QTest::keyClicks(form.memberSearchField(), QStringLiteral("b"));
    clock.advance(std::chrono::milliseconds(299));
    EXPECT_FALSE(form.isSearching());
    clock.advance(std::chrono::milliseconds(1));
    // The clock governs just the delay; the search itself is answered by the backend, so its end
    // has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return searches == 1; }));
    ASSERT_EQ(form.searchResults().size(), 1);
    EXPECT_EQ(form.searchResults().first().userName, QStringLiteral("bob"));
}

// Without a parse key the text file cannot be read: the run still makes the space, records the file as
// failed, and the form closes with the orange bar naming it.
TEST_P(SpaceDialogsTest, AFailedSourceEndsTheFormWithTheOrangeBarAndItsRowMarkedFailed) {
    // The form closes and deletes itself when the run is over, so it is held through a QPointer
    // and made on the heap.
    QPointer<SpaceDialog> form = new SpaceDialog(makeSpaceNotesAccess(), &window);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->open();
    form->titleField()->setText(QStringLiteral("팀 공간"));
    QPointer<SpaceFileDialog> sources;
    // Connected before the click, because the sources dialog is announced while the click is being
    // handled and is expected right after it.
    QObject::connect(form, &SpaceDialog::sourcesDialogOpened,
                     [&](SpaceFileDialog* dialog) { sources = dialog; });
    QTest::mouseClick(form->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(sources);
    sources->addFiles({writeFile(QStringLiteral("notes.txt"), "plain words")});
    QTest::mouseClick(sources->addButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !form || !form->isVisible(); }));
    EXPECT_FALSE(sources && sources->isVisible());
    // The form is gone by now, so the report has to be found on the window behind it.
    SnackBar* bar = SnackBar::current(&window);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(),
              QStringLiteral("공간이 만들어졌지만 일부가 빠졌습니다. 처리하지 못한 콘텐츠: notes.txt"));

    const QJsonArray spaces = wait(backend().from(QStringLiteral("spaces")).select().execute()).toArray();
    ASSERT_EQ(spaces.size(), 1);
    EXPECT_EQ(spaces[0]["title"].toString(), QStringLiteral("팀 공간"));
    const QJsonArray stored = wait(backend()
                                       .from(QStringLiteral("space_files"))
                                       .select()
                                       .eq(QStringLiteral("space_id"), spaces[0]["id"].toString())
                                       .execute())
                                  .toArray();
    // The failed file still has its row, marked "error", and belongs to the space that was made.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]["status"].toString(), QStringLiteral("error"));
}

// The open list of each dropdown shows its options in white on a dark ground, in the create form and in the
// edit dialog alike.
TEST_P(SpaceDialogsTest, DropdownOptionsAreWhiteOnADarkList) {
    SpaceDialog form(makeSpaceNotesAccess(), &window);
    form.show();
    SpaceModel space;
    // The edit dialog works on a stored space, so a real row is made and the model carries that
    // row's id.
    space.id = addSpaceRow(ann, QStringLiteral("편집"), QStringLiteral("private"));
    space.ownerId = ann;
    space.title = QStringLiteral("편집");
    space.visibility = QStringLiteral("private");
    space.category = QStringLiteral("기타");
    SpaceEditDialog edit(space, makeSpaceNotesAccess(), &window);
    edit.show();
    for (QComboBox* box :
         {form.categoryBox(), form.visibilityBox(), edit.categoryBox(), edit.visibilityBox()}) {
        // One popup at a time: each is shown, grabbed and hidden before the next box is opened.
        box->showPopup();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
        const QImage shown = list->viewport()->grab().toImage();
        // A pixel three in from the bottom right corner, taken as ground rather than lettering.
        // Lightness runs from 0 to 255, so anything below 80 is dark. The text colour is read from
        // the palette, since the edges of drawn letters blend with the ground.
        const QColor ground = shown.pixelColor(shown.width() - 3, shown.height() - 3);
        EXPECT_LT(ground.lightness(), 80) << box->currentText().toStdString();
        EXPECT_EQ(list->palette().color(QPalette::Text), theme::color::white);
        box->hidePopup();
    }
}

TEST(SpaceErrorReport, TheOrangeBarNamesFailedSourcesAndMembersByName) {
    SpaceCreationResult result;
    // An empty result gives an empty report, which is how a run without failures is told apart.
    EXPECT_TRUE(SpaceDialog::errorReport(result, {}).isEmpty());
    result.failedSources = {QStringLiteral("a.pdf"), QStringLiteral("https://youtu.be/x")};
    UserProfileModel bob;
    bob.id = QStringLiteral("b1");
    bob.userName = QStringLiteral("bob");
    // The result carries the member's id; the report turns "b1" into "bob" by looking it up among
    // the profiles passed beside it. Failed sources are joined with a comma and a space.
    result.membersNotAdded = {QStringLiteral("b1")};
    const QString report = SpaceDialog::errorReport(result, {bob});
    EXPECT_TRUE(report.contains(QStringLiteral("a.pdf, https://youtu.be/x")));
    EXPECT_TRUE(report.contains(QStringLiteral("추가하지 못한 멤버: bob")));
}

// Parameterized cases run once for each value listed here, so every TEST_P above runs once, on the
// embedded backend.
INSTANTIATE_TEST_SUITE_P(Embedded, SpaceDialogsTest, ::testing::Values(BackendKind::Embedded),
                         norv::test::CaseName());

}  // namespace
}  // namespace app::test
