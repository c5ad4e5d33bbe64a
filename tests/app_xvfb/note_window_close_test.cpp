#include <gtest/gtest.h>

#include <QString>
#include <optional>

#include "tests/support/driven_program.h"

namespace app::test {
namespace {

// What was typed into a note just before the user closed the window is in the stored note at the next
// start: closing saves it, so nothing is left for the recovery to offer back.
TEST(NoteWindowCloseTest, TextTypedBeforeTheWindowClosesIsStored) {
    const norv::test::ProgramHome home;
    ASSERT_TRUE(home.isValid());

    QString noteId;
    QString typed = QStringLiteral("Diary");
    {
        norv::test::DrivenProgram first(home);
        ASSERT_TRUE(first.signIn());
        const std::optional<QString> created = first.openNewNote(QStringLiteral("Diary"));
        ASSERT_TRUE(created);
        noteId = *created;
        // Closed right after typing, before the pause that stores the note by itself. A machine slow enough
        // to reach that pause first gets another word to try with.
        bool unsaved = false;
        for (int attempt = 0; attempt < 3 && !unsaved; ++attempt) {
            const QString word = QStringLiteral(" closing%1 노트").arg(attempt);
            ASSERT_TRUE(first.type(word));
            typed += word;
            unsaved = !first.ask(QStringLiteral("stored ") + noteId).contains(word);
        }
        ASSERT_TRUE(unsaved) << "every word was stored before the window closed";
        ASSERT_TRUE(first.closeWindow());
        EXPECT_TRUE(first.waitForExit());
    }

    norv::test::DrivenProgram second(home);
    ASSERT_TRUE(second.signIn());
    EXPECT_EQ(second.ask(QStringLiteral("stored ") + noteId),
              QStringLiteral("stored ") + typed + QStringLiteral("\\n"));
    EXPECT_EQ(second.ask(QStringLiteral("copy ") + noteId), QStringLiteral("copy none"));
}

}  // namespace
}  // namespace app::test
