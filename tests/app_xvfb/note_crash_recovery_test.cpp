#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <cstdio>
#include <optional>

#include "tests/support/driven_program.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::DrivenProgram;
using norv::test::ProgramHome;

// Types words at the end of the open note `noteId`, after `typed`, until one has been copied to disk and not
// saved: another window taking the focus saves the note (the program turning inactive), and then the words
// typed next are the ones that only the copy holds. Gives the note's text then, or none when every copy was
// saved at once.
std::optional<QString> typeUntilOnlyCopied(DrivenProgram& program, const ProgramHome& home,
                                           const QString& noteId, QString typed) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString word = QStringLiteral("copied%1").arg(attempt);
        if (!program.type(QStringLiteral(" ") + word)) return std::nullopt;
        typed += QStringLiteral(" ") + word;
        // On disk once its last entry, the title, is.
        const bool onDisk = norv::test::waitUntil(
            [&] {
                const QString preferences = QString::fromUtf8(home.preferencesOnDisk());
                // The title entry of the note's copy, whichever editor wrote it.
                const QRegularExpression titleEntry(QStringLiteral("temp_note_") +
                                                    QRegularExpression::escape(noteId) +
                                                    QStringLiteral("(@[0-9a-f]+)?_title"));
                return preferences.contains(word) && preferences.contains(titleEntry);
            },
            30000);
        if (!onDisk) {
            ADD_FAILURE() << "the copy of " << word.toStdString() << " never reached the disk";
            return std::nullopt;
        }
        if (!program.ask(QStringLiteral("stored ") + noteId).contains(word)) return typed;
    }
    return std::nullopt;
}

// A run that makes the note "Diary", types into it until a copy holds words the note's row does not, and is
// killed: the note's id and the text of that copy.
void killWithADraft(const ProgramHome& home, QString& noteId, QString& copied) {
    DrivenProgram first(home);
    ASSERT_TRUE(first.signIn());
    const std::optional<QString> created = first.openNewNote(QStringLiteral("Diary"));
    ASSERT_TRUE(created);
    noteId = *created;
    copied = typeUntilOnlyCopied(first, home, noteId, QStringLiteral("Diary")).value_or(QString());
    ASSERT_FALSE(copied.isEmpty()) << "every copy was saved at once";
    first.killHard();
    EXPECT_TRUE(first.crashed());
}

// Killed while a note is being edited, the program offers the edits of its last temporary copy back at the
// next start, and the stored note keeps what was saved before.
TEST(NoteCrashRecoveryTest, EditsUpToTheLastCopySurviveAKill) {
    const ProgramHome home;
    ASSERT_TRUE(home.isValid());

    QString noteId;
    QString copied;  // the text of the last copy
    {
        DrivenProgram first(home);
        ASSERT_TRUE(first.signIn());
        const std::optional<QString> created = first.openNewNote(QStringLiteral("Diary"));
        ASSERT_TRUE(created);
        noteId = *created;
        // Saved: the row holds this.
        ASSERT_TRUE(first.type(QStringLiteral(" kept")));
        ASSERT_EQ(first.ask(QStringLiteral("save")), QStringLiteral("ok save"));
        // Typed and copied once the 3 s debounce has passed, but not saved.
        copied = typeUntilOnlyCopied(first, home, noteId, QStringLiteral("Diary kept")).value_or(QString());
        ASSERT_FALSE(copied.isEmpty()) << "every copy was saved at once";
        // Typed after the last copy: this is what a kill may take.
        ASSERT_TRUE(first.type(QStringLiteral(" lost")));
        first.killHard();
        EXPECT_TRUE(first.crashed());
    }

    DrivenProgram second(home);
    ASSERT_TRUE(second.signIn());
    const QString dialog = second.ask(QStringLiteral("dialog"));
    EXPECT_TRUE(dialog.startsWith(QStringLiteral("dialog 노트: Diary kept"))) << dialog.toStdString();
    EXPECT_TRUE(dialog.endsWith(QStringLiteral("|저장되지 않은 변경사항이 있습니다.\\n복구하시겠습니까?")));
    EXPECT_TRUE(dialog.contains(QStringLiteral("|마지막 임시 저장: ")));
    EXPECT_EQ(second.ask(QStringLiteral("restore")),
              QStringLiteral("editor ") + copied + QStringLiteral("\\n"));
    // The restored edits are stored at once; then the copy goes.
    EXPECT_TRUE(norv::test::waitUntil([&] {
        return second.ask(QStringLiteral("stored ") + noteId) ==
               QStringLiteral("stored ") + copied + QStringLiteral("\\n");
    }));
    EXPECT_TRUE(norv::test::waitUntil(
        [&] { return second.ask(QStringLiteral("copy ") + noteId) == QStringLiteral("copy none"); }));
}

// After a kill, the draft of the last copy is not lost to the clicks that put its question aside: the click
// on the note's row opens the note, which asks again; a click into the editor and closing the window write
// nothing over it, and the next start offers it again.
TEST(NoteCrashRecoveryTest, ADraftOutlivesTheClicksThatPutItsQuestionAside) {
    const ProgramHome home;
    ASSERT_TRUE(home.isValid());

    QString noteId;
    QString copied;  // the text of the copy the kill left
    ASSERT_NO_FATAL_FAILURE(killWithADraft(home, noteId, copied));
    const QString draft = QStringLiteral("copy [{\"insert\":\"") + copied + QStringLiteral("\\n\"}]");

    {
        DrivenProgram second(home);
        ASSERT_TRUE(second.signIn());
        ASSERT_TRUE(second.ask(QStringLiteral("dialog")).startsWith(QStringLiteral("dialog 노트: Diary")));
        // The click on the row puts the question aside and opens the note, which asks again.
        EXPECT_EQ(second.ask(QStringLiteral("click row ") + noteId), QStringLiteral("ok click ") + noteId);
        EXPECT_TRUE(second.ask(QStringLiteral("dialog")).startsWith(QStringLiteral("dialog 노트: Diary")));
        // The stored note, without the draft's last words.
        const QString stored = second.ask(QStringLiteral("stored ") + noteId).mid(7);
        EXPECT_NE(stored, copied + QStringLiteral("\\n"));
        EXPECT_EQ(second.ask(QStringLiteral("shown")), QStringLiteral("editor ") + stored);
        // A click into the editor puts it aside again; past the debounce, the draft is as the kill left it.
        EXPECT_EQ(second.ask(QStringLiteral("click editor")), QStringLiteral("ok click ") + noteId);
        norv::test::processEventsFor(4000);
        EXPECT_EQ(second.ask(QStringLiteral("copy ") + noteId), draft);
        ASSERT_TRUE(second.closeWindow());
        EXPECT_TRUE(second.waitForExit());
    }

    DrivenProgram third(home);
    ASSERT_TRUE(third.signIn());
    EXPECT_EQ(third.ask(QStringLiteral("copy ") + noteId), draft);
    EXPECT_TRUE(third.ask(QStringLiteral("dialog")).startsWith(QStringLiteral("dialog 노트: Diary")));
    EXPECT_EQ(third.ask(QStringLiteral("restore")),
              QStringLiteral("editor ") + copied + QStringLiteral("\\n"));
}

// Killed, started again, the question put aside and the note typed into, killed again: the next start offers
// the draft of the first run, then what was typed while it waited, which says that the note was saved after
// it; "복구" to both keeps both texts.
TEST(NoteCrashRecoveryTest, WhatIsTypedWhileADraftWaitsOutlivesASecondKill) {
    const ProgramHome home;
    ASSERT_TRUE(home.isValid());

    QString noteId;
    QString copied;  // the text of the copy the kill left
    ASSERT_NO_FATAL_FAILURE(killWithADraft(home, noteId, copied));
    {
        DrivenProgram second(home);
        ASSERT_TRUE(second.signIn());
        ASSERT_TRUE(second.ask(QStringLiteral("dialog")).startsWith(QStringLiteral("dialog 노트: Diary")));
        // The question is put aside twice: by the click on the row, and by the click into the editor.
        EXPECT_EQ(second.ask(QStringLiteral("click row ") + noteId), QStringLiteral("ok click ") + noteId);
        EXPECT_TRUE(second.ask(QStringLiteral("dialog")).startsWith(QStringLiteral("dialog 노트: Diary")));
        EXPECT_EQ(second.ask(QStringLiteral("click editor")), QStringLiteral("ok click ") + noteId);
        ASSERT_TRUE(second.type(QStringLiteral(" typed while it waited")));
        // On disk within about a second, beside the draft; nothing is saved.
        ASSERT_TRUE(norv::test::waitUntil(
            [&] { return home.preferencesOnDisk().contains("typed while it waited"); }, 30000));
        EXPECT_FALSE(second.ask(QStringLiteral("stored ") + noteId).contains(QStringLiteral("typed while")));
        second.killHard();
        EXPECT_TRUE(second.crashed());
    }

    DrivenProgram third(home);
    ASSERT_TRUE(third.signIn());
    EXPECT_TRUE(third.ask(QStringLiteral("dialog")).startsWith(QStringLiteral("dialog 노트: Diary")));
    EXPECT_EQ(third.ask(QStringLiteral("restore")),
              QStringLiteral("editor ") + copied + QStringLiteral("\\n"));
    // Restored and stored, the first draft is what the second was not edited from: its question says so.
    ASSERT_TRUE(norv::test::waitUntil(
        [&] { return third.ask(QStringLiteral("dialog")).contains(QStringLiteral("|마지막 노트 저장: ")); },
        30000));
    third.ask(QStringLiteral("restore"));
    const auto both = [&] {
        const QString shown = third.ask(QStringLiteral("shown"));
        return shown.startsWith(QStringLiteral("editor ") + copied +
                                QStringLiteral("\\n임시 저장된 내용 (")) &&
               shown.endsWith(QStringLiteral(" typed while it waited\\n"));
    };
    EXPECT_TRUE(norv::test::waitUntil(both, 30000)) << third.ask(QStringLiteral("shown")).toStdString();
    // Both texts are stored, and no copy is left.
    EXPECT_TRUE(norv::test::waitUntil(
        [&] {
            const QString stored = third.ask(QStringLiteral("stored ") + noteId);
            return stored.contains(copied) && stored.contains(QStringLiteral(" typed while it waited"));
        },
        30000))
        << third.ask(QStringLiteral("stored ") + noteId).toStdString();
    EXPECT_TRUE(norv::test::waitUntil(
        [&] { return third.ask(QStringLiteral("copies ") + noteId) == QStringLiteral("copy none"); }, 30000))
        << third.ask(QStringLiteral("copies ") + noteId).toStdString();
}

// The milliseconds of the last "t<ms>" word the steady typing left in `text`, or -1.
qint64 lastTypedAt(const QString& text) {
    const qsizetype at = text.lastIndexOf(QStringLiteral(" t"));
    if (at < 0) return -1;
    QString digits;
    for (qsizetype i = at + 2; i < text.size() && text.at(i).isDigit(); ++i) digits += text.at(i);
    bool ok = false;
    const qint64 ms = digits.toLongLong(&ok);
    return ok ? ms : -1;
}

// Killed in the middle of steady typing, never pausing for the debounce, the program offers back all but
// at most the last second of it.
TEST(NoteCrashRecoveryTest, SteadyTypingLosesAtMostItsLastSecondToAKill) {
    const ProgramHome home;
    ASSERT_TRUE(home.isValid());

    qint64 typedUntil = -1;  // the last word on screen just before the kill
    {
        DrivenProgram first(home);
        ASSERT_TRUE(first.signIn());
        ASSERT_TRUE(first.openNewNote(QStringLiteral("Diary")));
        // A word every 100 ms, for four seconds and more.
        ASSERT_EQ(first.ask(QStringLiteral("steady 100")), QStringLiteral("ok steady"));
        ASSERT_TRUE(norv::test::waitUntil(
            [&] { return lastTypedAt(first.ask(QStringLiteral("shown"))) >= 4000; }, 60000));
        typedUntil = lastTypedAt(first.ask(QStringLiteral("shown")));
        first.killHard();
        EXPECT_TRUE(first.crashed());
    }

    DrivenProgram second(home);
    ASSERT_TRUE(second.signIn());
    const QString dialog = second.ask(QStringLiteral("dialog"));
    ASSERT_TRUE(dialog.startsWith(QStringLiteral("dialog 노트: Diary"))) << dialog.toStdString();
    const qint64 recovered = lastTypedAt(second.ask(QStringLiteral("restore")));
    ASSERT_GE(recovered, 0);
    const qint64 lost = typedUntil - recovered;
    std::printf(
        "typing lost to the kill: %lld ms (last word on screen at %lld ms, recovered up to %lld ms)\n",
        static_cast<long long>(lost), static_cast<long long>(typedUntil), static_cast<long long>(recovered));
    // A second, one word's interval, and the time the copy takes to reach the disk.
    EXPECT_LE(lost, 1000 + 100 + 400);
}

}  // namespace
}  // namespace app::test
