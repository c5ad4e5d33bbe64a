#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <chrono>
#include <optional>

#include "app/common/widgets/overlay_menu.h"
#include "app/features/notes/views/note_screen/menus/recovery_dialog.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/sidebar_item_actions.h"
#include "app/features/notes/views/note_screen/tree/note_tree_model.h"
#include "app/features/notes/views/note_screen/tree/note_tree_view.h"
#include "app/router.h"
#include "platform/async/background.h"
#include "platform/async/fake_clock.h"
#include "platform/channels/basic_message_channel.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "platform/system/channel_names.h"
#include "tests/app/notes/note_save_test_fixture.h"
#include "tests/support/console_capture.h"

namespace app::test {
namespace {

using namespace std::chrono_literals;

QString copyText(const QString& text) {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray{QJsonObject{{"insert", text}}}).toJson(QJsonDocument::Compact));
}

// 2026-03-04 05:06:07 local time.
qint64 copyTime() {
    return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)).toMSecsSinceEpoch();
}

QStringList sorted(QStringList texts) {
    texts.sort();
    return texts;
}

class NoteTempCopiesTest : public NoteSaveFixture {
protected:
    RecoveryDialog* dialog() const { return host->findChild<RecoveryDialog*>(); }
    // No entry of any copy of the note is left.
    bool copyGone(const QString& noteId) const {
        for (const QString& key : preferences().getKeys())
            if (key.startsWith(NoteScreenState::getTempNoteKey(noteId))) return false;
        return true;
    }
    // `time` passes on `clock`, and what it set off has landed.
    void pass(norv::FakeClock& clock, std::chrono::milliseconds time) {
        clock.advance(time);
        settle();
    }
    // The window closes: the open note is copied and saved.
    void closeWindow() {
        wait(saveBeforeClosing(5s));
        settle();
    }
    void settle() {
        settleBackend();
        ASSERT_TRUE(flushEvents());
    }
    // Opens the note, which offers its draft, and puts the question aside with a click beside it.
    void openPuttingAside(NoteScreenState& s, const QString& noteId) {
        wait(s.selectNote(s.noteIndexOf(noteId)));
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr && dialog()->isVisible(); }));
        QTest::mouseClick(dialog()->layer(), Qt::LeftButton, {}, QPoint(3, 3));
        ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    }
};

TEST_F(NoteTempCopiesTest, TheCopyIsWrittenASecondAfterTheFirstChangeItLacks) {
    const QString plan = addNote(QStringLiteral("Plan"));
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    startWith(0);
    editor().replaceText(4, 0, QStringLiteral(" one"));
    clock.advance(900ms);
    ASSERT_TRUE(flushEvents());
    EXPECT_FALSE(copyOf(plan).has_value());
    // Typing again does not postpone the write past a second after the first change.
    editor().replaceText(8, 0, QStringLiteral(" two"));
    clock.advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return copyOf(plan).has_value(); }));
    const QString key = NoteScreenState::tempNoteKeys(preferences(), plan).value(0);
    ASSERT_TRUE(
        waitUntil([&] { return preferences().getString(key + QStringLiteral("_title")).has_value(); }));
    // The editor's whole document, the time on the program clock, the title as the list holds it.
    EXPECT_EQ(*copyOf(plan), copyText(QStringLiteral("Plan one two\n")));
    EXPECT_EQ(preferences().getInt(key + QStringLiteral("_timestamp")), clock.now().toMSecsSinceEpoch());
    EXPECT_EQ(preferences().getString(key + QStringLiteral("_title")), QStringLiteral("Plan"));
    EXPECT_FALSE(state->tempSavePending());
}

// Steady typing, a key every 200 ms without the 3 s pause, is copied at least once a second.
TEST_F(NoteTempCopiesTest, SteadyTypingIsCopiedAtLeastOnceASecond) {
    const QString plan = addNote(QStringLiteral("Plan"));
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    startWith(0);
    QString typed = QStringLiteral("Plan");
    QString copiedBefore;  // what the copy must hold at least: the text typed a second ago
    QList<QString> history;
    for (int key = 0; key < 25; ++key) {
        editor().replaceText(editor().document().length() - 1, 0, QStringLiteral("x"));
        typed += QStringLiteral("x");
        history.append(typed);
        clock.advance(200ms);
        ASSERT_TRUE(flushEvents());
        if (key < 5) continue;
        // Typed at least a second ago: written by now.
        const QString due = history[key - 5];
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<QString> copy = copyOf(plan);
            return copy && copy->size() >= copyText(due + QStringLiteral("\n")).size();
        })) << "key "
            << key;
    }
}

// Turning inactive or paused writes the copy at once, whatever the save is doing.
TEST_F(NoteTempCopiesTest, PausingWritesTheCopyAtOnceBesideTheSave) {
    const QString plan = addNote(QStringLiteral("Plan"));
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    NoteScreenState& s = startWith(0);
    editor().replaceText(4, 0, QStringLiteral(" now"));
    norv::BasicMessageChannel lifecycleHost(QString::fromLatin1(norv::channel_names::kLifecycle), &messenger);
    auto gate = holdWorker();
    lifecycleHost.send(QStringLiteral("paused"));
    // The save waits for the backend; the copy does not, and no clock time passes.
    ASSERT_TRUE(waitUntil([&] { return copyOf(plan).has_value(); }));
    EXPECT_EQ(*copyOf(plan), copyText(QStringLiteral("Plan now\n")));
    EXPECT_TRUE(s.isSaving);
    gate->release();
    // The save stores the note and then drops the copy.
    ASSERT_TRUE(waitUntil([&] { return !s.isSaving && copyGone(plan); }));
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan now\n"));
}

// The dialog's three answers, given through the dialog itself.
TEST_F(NoteTempCopiesTest, TheRecoveryDialogRestoresIgnoresOrIsDismissed) {
    enum class Answer { Restore, Ignore, Dismiss };
    struct Case {
        const char* name;
        Answer answer;
        std::optional<QString> storedTitle;
    };
    const QList<Case> cases{
        {"restore", Answer::Restore, QStringLiteral("Plan (copy)")},
        {"ignore", Answer::Ignore, QStringLiteral("Plan (copy)")},
        {"dismiss", Answer::Dismiss, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addNote(QStringLiteral("Other"));
        const QString plan = addNote(QStringLiteral("Plan"));
        leaveCopy(plan, copyText(QStringLiteral("Plan\nunsaved words\n")), copyTime(), c.storedTitle);
        start();
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr && dialog()->isVisible(); }));
        RecoveryDialog* shownDialog = dialog();
        EXPECT_EQ(shownDialog->title(), QStringLiteral("임시 저장된 내용 발견"));
        QStringList texts;
        for (QLabel* label : shownDialog->findChildren<QLabel*>(QStringLiteral("dialogText")))
            texts.append(label->text());
        const QString title = c.storedTitle.value_or(QStringLiteral("Plan"));
        EXPECT_EQ(texts,
                  (QStringList{QStringLiteral("노트: ") + title,
                               QStringLiteral("마지막 임시 저장: 2026-03-04 05:06:07"),
                               QStringLiteral("저장되지 않은 변경사항이 있습니다.\n복구하시겠습니까?")}));
        switch (c.answer) {
            case Answer::Restore:
                QTest::mouseClick(shownDialog->button(QStringLiteral("복구")), Qt::LeftButton);
                break;
            case Answer::Ignore:
                QTest::mouseClick(shownDialog->button(QStringLiteral("무시")), Qt::LeftButton);
                break;
            case Answer::Dismiss:
                QTest::mouseClick(shownDialog->layer(), Qt::LeftButton, {}, QPoint(3, 3));
                break;
        }
        if (c.answer == Answer::Dismiss) {
            // No answer: the copy stays, and the next start asks again.
            ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
            settleBackend();
            ASSERT_TRUE(flushEvents());
            EXPECT_EQ(copyOf(plan), copyText(QStringLiteral("Plan\nunsaved words\n")));
            state.reset();
            NoteScreenState::forgetQuestionsPutAside();
            start();
            ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr && dialog()->isVisible(); }));
            QTest::mouseClick(dialog()->button(QStringLiteral("무시")), Qt::LeftButton);
        }
        // Answered, the copy goes: at once when ignored, once the restored text is stored when restored.
        ASSERT_TRUE(waitUntil([&] { return copyGone(plan); }));
        EXPECT_EQ(dialog(), nullptr);
        if (c.answer == Answer::Restore) {
            EXPECT_EQ(state->selectedNoteIndex, 1);
            EXPECT_EQ(shown(), QStringLiteral("Plan\nunsaved words\n"));
            EXPECT_EQ(messages, QStringList{QStringLiteral("노트가 복구되었습니다: ") + title});
            // The restored text is stored without waiting for the next edit.
            EXPECT_EQ(storedText(plan), QStringLiteral("Plan\nunsaved words\n"));
        } else {
            EXPECT_EQ(state->selectedNoteIndex, -1);
            EXPECT_TRUE(editor().document().isEmpty());
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_EQ(storedText(plan), QStringLiteral("Plan\n"));
        }
        state.reset();
        messages.clear();
        for (const NoteModel& note : wait(repo()->fetchMyNotes(ann))) wait(repo()->deleteNote(*note.id, ann));
    }
}

// Copies that cannot or need not be offered: equal to the stored content (dropped silently), of a note not
// among the user's own, or without a time (both kept).
TEST_F(NoteTempCopiesTest, EqualCopiesGoSilentlyAndCopiesOfOtherNotesStay) {
    signIn(QStringLiteral("bob@example.com"));
    const QString bobs = addNote(QStringLiteral("Bob's"), std::nullopt, true);
    signIn(QStringLiteral("ann@example.com"));
    const QString equal = addNote(QStringLiteral("Equal"));
    const QString timeless = addNote(QStringLiteral("Timeless"));
    leaveCopy(equal, copyText(QStringLiteral("Equal\n")), copyTime());
    leaveCopy(bobs, copyText(QStringLiteral("Bob's, edited\n")), copyTime());
    wait(preferences().setString(NoteScreenState::getTempNoteKey(timeless),
                                 copyText(QStringLiteral("changed\n"))));
    norv::test::ConsoleCapture console;
    NoteScreenState& s = start();
    ASSERT_TRUE(waitUntil([&] {
        return console.contains(QStringLiteral("🗑️ 임시 저장 데이터 삭제: ") + equal);
    }));
    settleBackend();
    ASSERT_TRUE(flushEvents());
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(copyGone(equal));
    EXPECT_EQ(copyOf(bobs), copyText(QStringLiteral("Bob's, edited\n")));
    EXPECT_TRUE(copyOf(timeless).has_value());

    // A resumed application checks again: still nothing to offer, and Bob's copy stays.
    norv::BasicMessageChannel lifecycleHost(QString::fromLatin1(norv::channel_names::kLifecycle), &messenger);
    lifecycleHost.send(QStringLiteral("resumed"));
    ASSERT_TRUE(waitUntil([&] {
        return console.count(QStringLiteral("🗑️ 임시 저장 데이터 삭제: ")) == 1 &&
               lifecycle.state() == norv::AppLifecycleState::Resumed;
    }));
    ASSERT_TRUE(flushEvents());
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(copyOf(bobs).has_value());
    EXPECT_EQ(s.selectedNoteIndex, -1);

    // A value of the wrong type under a copy's key ends the check, with its line.
    wait(preferences().setInt(NoteScreenState::getTempNoteKey(QStringLiteral("broken")), 7));
    wait(s.checkAndRecoverTempSave());
    EXPECT_EQ(console.startingWith(QStringLiteral("⚠️ 임시 저장 복구 확인 실패: ")).size(), 1);
}

// Leaving /notes after a failed save keeps the copy; the next note screen offers the edits back.
TEST_F(NoteTempCopiesTest, EditsOfAFailedSaveAreOfferedBackByTheNextScreen) {
    const QString plan = addNote(QStringLiteral("Plan"));
    NoteScreenState& first = startWith(0);
    editor().replaceText(4, 0, QStringLiteral(" typed just now"));
    refuseNoteUpdates(true);
    // The router's exit path: reported, never thrown.
    wait(first.saveNoteWrapper());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("노트 저장 중 오류가 발생했습니다: ")));
    state.reset();
    ASSERT_TRUE(waitUntil([&] { return copyOf(plan).has_value(); }));
    refuseNoteUpdates(false);
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan\n"));

    messages.clear();
    NoteScreenState& second = start();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    QTest::mouseClick(dialog()->button(QStringLiteral("복구")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return second.selectedNoteIndex == 0; }));
    EXPECT_EQ(shown(), QStringLiteral("Plan typed just now\n"));
    wait(second.saveNote());
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan typed just now\n"));
}

// A restored text whose save is refused keeps its copy: closing again does not lose it.
TEST_F(NoteTempCopiesTest, ARestoredTextKeepsItsCopyUntilItIsStored) {
    const QString plan = addNote(QStringLiteral("Plan"));
    const QString restored = copyText(QStringLiteral("Plan\nunsaved words\n"));
    leaveCopy(plan, restored, copyTime());
    refuseNoteUpdates(true);
    NoteScreenState& s = start();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr && dialog()->isVisible(); }));
    QTest::mouseClick(dialog()->button(QStringLiteral("복구")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.selectedNoteIndex == 0 && !s.isSaving && messages.size() == 2; }));
    settleBackend();
    ASSERT_TRUE(flushEvents());
    EXPECT_EQ(copyOf(plan), restored);
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan\n"));
    // Once the backend takes it, the save stores the text and drops the copy.
    refuseNoteUpdates(false);
    wait(s.saveNote());
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan\nunsaved words\n"));
    ASSERT_TRUE(waitUntil([&] { return copyGone(plan); }));
}

// Closing saves the open note; its copy holds the text until the save has landed.
TEST_F(NoteTempCopiesTest, ClosingSavesTheOpenNoteAndKeepsTheCopyUntilThen) {
    const QString plan = addNote(QStringLiteral("Plan"));
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    NoteScreenState& s = startWith(0);
    editor().replaceText(4, 0, QStringLiteral(" typed last"));
    auto gate = holdWorker();
    auto closing = saveBeforeClosing(5s);
    ASSERT_TRUE(waitUntil([&] { return copyOf(plan).has_value(); }));
    EXPECT_EQ(*copyOf(plan), copyText(QStringLiteral("Plan typed last\n")));
    ASSERT_TRUE(waitUntil([&] { return s.isSaving; }));
    // The backend does not answer: closing goes on after the bound, the copy stays.
    clock.advance(5s);
    wait(closing);
    EXPECT_TRUE(s.isSaving);
    EXPECT_TRUE(copyOf(plan).has_value());
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return !s.isSaving && copyGone(plan); }));
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan typed last\n"));

    // With an answering backend closing ends once the note is stored.
    editor().replaceText(0, 0, QStringLiteral("My "));
    wait(saveBeforeClosing(5s));
    EXPECT_EQ(storedText(plan), QStringLiteral("My Plan typed last\n"));
    ASSERT_TRUE(waitUntil([&] { return copyGone(plan); }));
}

// Deleting a note drops its copy, also one still pending.
TEST_F(NoteTempCopiesTest, DeletingANoteDropsItsCopy) {
    const QString plan = addNote(QStringLiteral("Plan"));
    const QString other = addNote(QStringLiteral("Other"));
    leaveCopy(other, copyText(QStringLiteral("Other, edited\n")), copyTime());
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    NoteScreenState& s = start();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr && dialog()->isVisible(); }));
    // Dismissed: the copy stays.
    QTest::mouseClick(dialog()->layer(), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    wait(s.selectNote(s.noteIndexOf(plan)));
    editor().replaceText(4, 0, QStringLiteral(" copied"));
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return copyOf(plan).has_value(); }));
    editor().replaceText(4, 0, QStringLiteral(" pending"));
    ASSERT_TRUE(s.tempSavePending());
    SidebarItemActions actions(s, host.get());
    EXPECT_TRUE(wait(actions.deleteNote(s.notes[s.noteIndexOf(other)])));
    EXPECT_TRUE(wait(actions.deleteNote(s.notes[s.noteIndexOf(plan)])));
    ASSERT_TRUE(waitUntil([&] { return copyGone(other) && copyGone(plan); }));
    // The copy that was pending is not written afterwards.
    clock.advance(5s);
    settleBackend();
    ASSERT_TRUE(flushEvents());
    EXPECT_TRUE(copyGone(plan));
}

// Choosing the open note again keeps the editor with what was typed, and the copy holds that text.
TEST_F(NoteTempCopiesTest, ChoosingTheOpenNoteAgainKeepsItsEditor) {
    const QString folder = addFolder(QStringLiteral("Work"));
    const QString plan = addNote(QStringLiteral("Plan"), folder);
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    NoteScreenState& s = startWith(0);
    const norv::richtext::RichTextController* open = &editor();
    editor().replaceText(4, 0, QStringLiteral(" typed"));
    wait(s.selectNote(0));
    EXPECT_EQ(&editor(), open);
    EXPECT_EQ(shown(), QStringLiteral("Plan typed\n"));
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return copyOf(plan).has_value(); }));
    EXPECT_EQ(*copyOf(plan), copyText(QStringLiteral("Plan typed\n")));
}

// Back in the window while the save of the note on screen is under way: its copy is not offered.
TEST_F(NoteTempCopiesTest, TheNoteOnScreenIsNotOfferedWhileItsSaveRuns) {
    const QString plan = addNote(QStringLiteral("Plan"));
    NoteScreenState& s = startWith(0);
    editor().replaceText(4, 0, QStringLiteral(" typed"));
    norv::BasicMessageChannel lifecycleHost(QString::fromLatin1(norv::channel_names::kLifecycle), &messenger);
    auto gate = holdWorker();
    lifecycleHost.send(QStringLiteral("inactive"));
    ASSERT_TRUE(waitUntil([&] { return copyOf(plan).has_value() && s.isSaving; }));
    // The pass cleans the note's text on the pool before it writes: the check runs once the write waits.
    ASSERT_TRUE(norv::backgroundPool().waitForDone(10000));
    ASSERT_TRUE(flushEvents());
    auto checking = s.checkAndRecoverTempSave();
    ASSERT_TRUE(waitUntil([&] { return checking.isReady() || dialog() != nullptr; }));
    EXPECT_EQ(dialog(), nullptr);
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return !s.isSaving && copyGone(plan); }));
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan typed\n"));
}

// A document the user has not changed since it was opened or stored is not copied: a caret move, closing
// or turning inactive writes nothing.
TEST_F(NoteTempCopiesTest, NothingIsCopiedOfANoteThatDidNotChange) {
    enum class Action { CaretMove, Closing, Inactive, SavedEdit };
    struct Case {
        const char* name;
        Action action;
    };
    const QList<Case> cases{{"caret move", Action::CaretMove},
                            {"closing", Action::Closing},
                            {"inactive", Action::Inactive},
                            {"edit saved, then a caret move", Action::SavedEdit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString plan = addNote(QStringLiteral("Plan"));
        norv::FakeClock clock;
        norv::ScopedClock scoped(clock);
        NoteScreenState& s = startWith(0);
        norv::test::ConsoleCapture console;
        norv::BasicMessageChannel lifecycleHost(QString::fromLatin1(norv::channel_names::kLifecycle),
                                                &messenger);
        switch (c.action) {
            case Action::CaretMove:
                editor().updateSelection(norv::richtext::TextSelection::collapsed(2));
                editor().updateSelection(norv::richtext::TextSelection::collapsed(4));
                break;
            case Action::Closing:
                closeWindow();
                break;
            case Action::Inactive:
                lifecycleHost.send(QStringLiteral("inactive"));
                break;
            case Action::SavedEdit:
                editor().replaceText(4, 0, QStringLiteral(" stored"));
                wait(s.saveNote());
                editor().updateSelection(norv::richtext::TextSelection::collapsed(1));
                break;
        }
        for (int i = 0; i < 3; ++i) pass(clock, 3s);
        EXPECT_FALSE(s.tempSavePending());
        EXPECT_FALSE(copyOf(plan).has_value());
        EXPECT_FALSE(console.contains(QStringLiteral("💾 임시 저장 완료: ")));
        state.reset();
        wait(repo()->deleteNote(plan, ann));
    }
}

// A draft of an earlier run put aside without an answer is offered again when its note opens; until the user
// answers nothing replaces or drops it, and what is typed meanwhile has a copy of its own beside it. Asked at
// the next start, the question says that the note was saved after the draft, and "복구" keeps both texts.
TEST_F(NoteTempCopiesTest, AnUnansweredDraftWaitsAndIsRestoredBesideTheTextSavedAfterIt) {
    const QString other = addNote(QStringLiteral("Other"));
    const QString plan = addNote(QStringLiteral("Plan"));
    const QString draft = copyText(QStringLiteral("Plan\nunsaved words\n"));
    leaveCopy(plan, draft, copyTime());
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    NoteScreenState& s = start();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr && dialog()->isVisible(); }));
    QTest::mouseClick(dialog()->layer(), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));

    // Another note opens without a question; the draft's own note asks again.
    wait(s.selectNote(s.noteIndexOf(other)));
    settle();
    EXPECT_EQ(dialog(), nullptr);
    openPuttingAside(s, plan);
    EXPECT_EQ(shown(), QStringLiteral("Plan\n"));

    editor().updateSelection(norv::richtext::TextSelection::collapsed(2));
    pass(clock, 5s);
    EXPECT_EQ(copiesOf(plan), QStringList{draft});
    editor().replaceText(4, 0, QStringLiteral(" typed"));
    pass(clock, 5s);
    // (The program clock of the test runs before the draft's time.)
    EXPECT_EQ(sorted(copiesOf(plan)), sorted({draft, copyText(QStringLiteral("Plan typed\n"))}));
    const QDateTime closedAt = clock.now();
    closeWindow();
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan typed\n"));
    EXPECT_EQ(copiesOf(plan), QStringList{draft});

    // The next start.
    state.reset();
    NoteScreenState::forgetQuestionsPutAside();
    start();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr && dialog()->isVisible(); }));
    QStringList texts;
    for (QLabel* label : dialog()->findChildren<QLabel*>(QStringLiteral("dialogText")))
        texts.append(label->text());
    // The note is named as the list holds it now: the draft has no title of its own.
    EXPECT_EQ(
        texts,
        (QStringList{
            QStringLiteral("노트: Plan typed"), QStringLiteral("마지막 임시 저장: 2026-03-04 05:06:07"),
            QStringLiteral("마지막 노트 저장: ") + closedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QStringLiteral("임시 저장 이후에 노트가 저장되었습니다.\n복구하면 임시 저장된 "
                           "내용이 노트의 현재 내용 아래에 추가됩니다.")}));
    QTest::mouseClick(dialog()->button(QStringLiteral("복구")), Qt::LeftButton);
    const QString both =
        QStringLiteral("Plan typed\n임시 저장된 내용 (2026-03-04 05:06:07)\nPlan\nunsaved words\n");
    ASSERT_TRUE(waitUntil([&] { return storedText(plan) == both && copyGone(plan); }));
    EXPECT_EQ(state->openNoteId(), plan);
    EXPECT_EQ(shown(), both);
    EXPECT_EQ(messages.last(), QStringLiteral("노트가 복구되었습니다: Plan typed"));
}

// Killed, started again, the question put aside and the note typed into, killed again: the next start offers
// both texts, the oldest first, and "복구" to each keeps them both.
TEST_F(NoteTempCopiesTest, WhatIsTypedWhileADraftWaitsOutlivesASecondKill) {
    const QString plan = addNote(QStringLiteral("Plan"));
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    const QString first = copyText(QStringLiteral("Plan first\n"));
    const QString second = copyText(QStringLiteral("Plan typed while the draft waited\n"));
    // A kill takes the state away without a save.
    const auto kill = [&] {
        state.reset();
        NoteScreenState::forgetQuestionsPutAside();
    };
    startWith(0);
    editor().replaceText(4, 0, QStringLiteral(" first"));
    pass(clock, 1s);
    ASSERT_TRUE(waitUntil([&] { return copiesOf(plan) == QStringList{first}; }));
    kill();

    NoteScreenState& restarted = start();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr && dialog()->isVisible(); }));
    QTest::mouseClick(dialog()->layer(), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    openPuttingAside(restarted, plan);
    editor().replaceText(4, 0, QStringLiteral(" typed while the draft waited"));
    // Within about a second, on disk beside the draft; nothing is saved.
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return copiesOf(plan) == (QStringList{first, second}); }));
    const qint64 secondAt = *preferences().getInt(NoteScreenState::tempNoteKeys(preferences(), plan).last() +
                                                  QStringLiteral("_timestamp"));
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan\n"));
    kill();

    start();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr && dialog()->isVisible(); }));
    EXPECT_EQ(dialog()->findChildren<QLabel*>(QStringLiteral("dialogText")).size(), 3);
    QTest::mouseClick(dialog()->button(QStringLiteral("복구")), Qt::LeftButton);
    // The first is restored and stored; the second was edited from the text stored before, and says so.
    ASSERT_TRUE(waitUntil([&] {
        return storedText(plan) == QStringLiteral("Plan first\n") && dialog() != nullptr &&
               dialog()->isVisible();
    }));
    EXPECT_EQ(dialog()->findChildren<QLabel*>(QStringLiteral("dialogText")).size(), 4);
    QTest::mouseClick(dialog()->button(QStringLiteral("복구")), Qt::LeftButton);
    const QString both =
        QStringLiteral("Plan first\n임시 저장된 내용 (%1)\nPlan typed while the draft waited\n")
            .arg(QDateTime::fromMSecsSinceEpoch(secondAt).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    ASSERT_TRUE(waitUntil([&] { return storedText(plan) == both && copyGone(plan); }));
    EXPECT_EQ(shown(), both);
}

// A question put aside is not asked again at each return to the window, nor when the notes screen is
// entered again in the same run; the opening of its note and the next start ask. A copy never asked about is
// offered at a return to the window.
TEST_F(NoteTempCopiesTest, AQuestionPutAsideWaitsForItsNoteOrTheNextStart) {
    const QString plan = addNote(QStringLiteral("Plan"));
    const QString other = addNote(QStringLiteral("Other"));
    leaveCopy(plan, copyText(QStringLiteral("Plan\nunsaved words\n")), copyTime());
    norv::BasicMessageChannel lifecycleHost(QString::fromLatin1(norv::channel_names::kLifecycle), &messenger);
    const auto titleAsked = [&] {
        return dialog() && dialog()->isVisible()
                   ? dialog()->findChildren<QLabel*>(QStringLiteral("dialogText")).value(0)->text()
                   : QString();
    };
    const auto putAside = [&] {
        QTest::mouseClick(dialog()->layer(), Qt::LeftButton, {}, QPoint(3, 3));
        ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    };
    start();
    ASSERT_TRUE(waitUntil([&] { return titleAsked() == QStringLiteral("노트: Plan"); }));
    putAside();

    for (int round = 0; round < 3; ++round) {
        lifecycleHost.send(QStringLiteral("inactive"));
        ASSERT_TRUE(waitUntil([&] { return lifecycle.state() == norv::AppLifecycleState::Inactive; }));
        lifecycleHost.send(QStringLiteral("resumed"));
        ASSERT_TRUE(waitUntil([&] { return lifecycle.state() == norv::AppLifecycleState::Resumed; }));
        wait(state->checkAndRecoverTempSave());
        settle();
        EXPECT_EQ(dialog(), nullptr) << "round " << round;
    }
    state.reset();
    start();
    ASSERT_TRUE(waitLoaded());
    wait(state->checkAndRecoverTempSave());
    settle();
    EXPECT_EQ(dialog(), nullptr);

    // A copy not asked about yet.
    leaveCopy(other, copyText(QStringLiteral("Other\nunsaved\n")), copyTime());
    lifecycleHost.send(QStringLiteral("inactive"));
    ASSERT_TRUE(waitUntil([&] { return lifecycle.state() == norv::AppLifecycleState::Inactive; }));
    lifecycleHost.send(QStringLiteral("resumed"));
    ASSERT_TRUE(waitUntil([&] { return titleAsked() == QStringLiteral("노트: Other"); }));
    QTest::mouseClick(dialog()->button(QStringLiteral("무시")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr && copyGone(other); }));

    openPuttingAside(*state, plan);
    state.reset();
    NoteScreenState::forgetQuestionsPutAside();
    start();
    ASSERT_TRUE(waitUntil([&] { return titleAsked() == QStringLiteral("노트: Plan"); }));
}

// The copy of edits a light save could not store is offered when their note opens again, which shows the
// stored text: the new editor neither replaces it nor drops it until the user has answered, also when the
// save of what is typed next fails as well (its own copy is written beside it).
TEST_F(NoteTempCopiesTest, EditsALightSaveCouldNotStoreWaitBesideWhatIsTypedNext) {
    struct Case {
        const char* name;
        bool stillRefused;
    };
    for (const Case& c : {Case{"saves taken again", false}, Case{"saves still refused", true}}) {
        SCOPED_TRACE(c.name);
        const QString plan = addNote(QStringLiteral("Plan"));
        const QString other = addNote(QStringLiteral("Other"));
        norv::FakeClock clock;
        norv::ScopedClock scoped(clock);
        NoteScreenState& s = startWith(0);
        editor().replaceText(4, 0, QStringLiteral(" refused"));
        refuseNoteUpdates(true);
        wait(s.navigateToNote(other));
        const QString refused = copyText(QStringLiteral("Plan refused\n"));
        ASSERT_TRUE(waitUntil([&] { return copyOf(plan) == refused; }));
        settle();
        refuseNoteUpdates(c.stillRefused);

        openPuttingAside(s, plan);
        EXPECT_EQ(shown(), QStringLiteral("Plan\n"));
        editor().updateSelection(norv::richtext::TextSelection::collapsed(2));
        pass(clock, 5s);
        editor().replaceText(0, 0, QStringLiteral("New "));
        pass(clock, 5s);
        closeWindow();
        if (c.stillRefused) {
            EXPECT_EQ(storedText(plan), QStringLiteral("Plan\n"));
            // (Written at the same time on the program clock of the test.)
            EXPECT_EQ(sorted(copiesOf(plan)), sorted({refused, copyText(QStringLiteral("New Plan\n"))}));
        } else {
            EXPECT_EQ(storedText(plan), QStringLiteral("New Plan\n"));
            EXPECT_EQ(copiesOf(plan), QStringList{refused});
        }
        state.reset();
        refuseNoteUpdates(false);
        for (const QString& id : {plan, other}) wait(repo()->deleteNote(id, ann));
    }
}

// With no screen to ask on, nothing is answered: the draft stays for a check that can ask.
TEST_F(NoteTempCopiesTest, WithoutAScreenToAskOnTheDraftWaits) {
    const QString plan = addNote(QStringLiteral("Plan"));
    const QString draft = copyText(QStringLiteral("Plan\nunsaved words\n"));
    leaveCopy(plan, draft, copyTime());
    norv::test::ConsoleCapture console;
    NoteScreenState& s = start();
    s.setDialogHost(nullptr);
    ASSERT_TRUE(waitLoaded());
    settle();
    wait(s.checkAndRecoverTempSave());
    EXPECT_EQ(copyOf(plan), draft);
    EXPECT_FALSE(console.contains(QStringLiteral("🗑️ 임시 저장 데이터 삭제: ")));

    s.setDialogHost(host.get());
    auto checking = s.checkAndRecoverTempSave();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr && dialog()->isVisible(); }));
    QTest::mouseClick(dialog()->button(QStringLiteral("무시")), Qt::LeftButton);
    wait(checking);
    EXPECT_TRUE(copyGone(plan));
    EXPECT_EQ(storedText(plan), QStringLiteral("Plan\n"));
}

// The note screen itself, driven by clicks through its window as a person gives them.
class NoteDraftClicksTest : public NoteTempCopiesTest {
protected:
    void TearDown() override {
        screen.reset();
        NoteTempCopiesTest::TearDown();
    }

    NoteScreen& openScreen() {
        {
            const std::unique_ptr<WorkerGate> gate = holdWorker();
            screen = std::make_unique<NoteScreen>(nullptr, &lifecycle);
        }
        screen->resize(1200, 800);
        screen->show();
        return *screen;
    }
    NoteScreenState& screenState() const { return screen->state(); }
    RecoveryDialog* question() const {
        RecoveryDialog* found = screen->findChild<RecoveryDialog*>();
        return found && found->isVisible() ? found : nullptr;
    }
    // A left click at `pos` of `widget`, delivered to the screen's window.
    void clickAt(QWidget* widget, QPoint pos) const {
        QTest::mouseClick(screen->windowHandle(), Qt::LeftButton, {}, widget->mapTo(screen.get(), pos));
    }
    void clickRowOf(const QString& noteId) const {
        auto* view = screen->findChild<NoteTreeView*>();
        const auto* model = static_cast<const NoteTreeModel*>(view->model());
        const QModelIndex row = model->itemIndex(NoteTreeModel::Kind::Note, noteId);
        ASSERT_TRUE(row.isValid());
        clickAt(view->viewport(), view->visualRect(row).center());
    }

    std::unique_ptr<NoteScreen> screen;
};

// After a crash, the click on the note's row that puts the question aside opens the note, which asks again;
// a click into the editor and closing keep the draft, and the next start still offers it.
TEST_F(NoteDraftClicksTest, TheRowClickOpensTheNoteAndTheDraftSurvivesClicksAndClosing) {
    const QString plan = addNote(QStringLiteral("Plan"));
    addNote(QStringLiteral("Other"));
    const QString draft = copyText(QStringLiteral("Plan\nunsaved words\n"));
    leaveCopy(plan, draft, copyTime());
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    openScreen();
    ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
    const QPointer<RecoveryDialog> first = question();

    clickRowOf(plan);
    ASSERT_TRUE(waitUntil([&] { return screenState().openNoteId() == plan; }));
    ASSERT_TRUE(waitUntil([&] { return first.isNull() && question() != nullptr; }));
    EXPECT_EQ(screenState().controller()->document().toPlainText(), QStringLiteral("Plan\n"));

    auto* editorView = screen->findChild<norv::richtext::RichTextEditor*>(QStringLiteral("noteEditor"));
    ASSERT_NE(editorView, nullptr);
    ASSERT_TRUE(waitUntil([&] { return editorView->isVisible(); }));
    clickAt(editorView, QPoint(editorView->width() / 2, 20));
    ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
    pass(clock, 5s);
    EXPECT_EQ(copyOf(plan), draft);
    closeWindow();
    EXPECT_EQ(copyOf(plan), draft);

    // The next start.
    screen.reset();
    NoteScreenState::forgetQuestionsPutAside();
    openScreen();
    ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
    QTest::mouseClick(question()->button(QStringLiteral("복구")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screenState().openNoteId() == plan; }));
    EXPECT_EQ(screenState().controller()->document().toPlainText(), QStringLiteral("Plan\nunsaved words\n"));
}

}  // namespace
}  // namespace app::test
