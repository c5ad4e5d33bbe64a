#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <memory>

#include "app/common/theme.h"
#include "app/features/notes/merge_request/merge_pane.h"
#include "app/features/notes/merge_request/merge_screen.h"
#include "app/features/notes/views/note_screen/community/note_action_column.h"
#include "app/features/notes/views/note_screen/community/note_community_actions.h"
#include "app/features/notes/views/note_screen/community/note_visibility_pill.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "tests/app/notes/note_screen_fixture.h"
#include "tests/app_xvfb/note_screen_window.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::areaOn;
using norv::test::countIn;
using norv::test::near;
using norv::test::settledPicture;

// The diff's marks: red struck text on a pale red ground for removed lines, green on pale green for added.
bool isRemovedInk(QColor c) {
    return c.red() > 180 && c.green() < 90 && c.blue() < 90;
}
bool isAddedInk(QColor c) {
    return c.green() > 90 && c.red() < 60 && c.blue() < 60;
}
bool isRemovedGround(QColor c) {
    return near(c, QColor(0xFF, 0xEC, 0xEC), 4);
}
bool isAddedGround(QColor c) {
    return near(c, QColor(0xEA, 0xFF, 0xEA), 4);
}

class NoteCollaborationScreenshotTest : public NoteScreenFixture {};

// The owner's review page of a request that inserts, deletes and changes lines: the previous version on the
// left, the line diff on the right with the removed lines struck in red and the added ones in green.
TEST_F(NoteCollaborationScreenshotTest, ReviewScreenMarksInsertedDeletedAndChangedLines) {
    const QString noteId = addNote(QStringLiteral("Plan"), std::nullopt, true,
                                   QStringLiteral("Intro\nkeep one\ndrop me\nkeep two\nold wording\nend"));
    signIn(QStringLiteral("bob@example.com"));
    const auto fork = [&](const QString& text) {
        return addRow(QStringLiteral("note_forks"),
                      QJsonObject{{"title", "Plan"},
                                  {"content", QJsonArray{QJsonObject{{"insert", text}}}},
                                  {"creator_id", me()},
                                  {"original_note_id", noteId}});
    };
    const QString previous = fork(QStringLiteral("Intro\nkeep one\ndrop me\nkeep two\nold wording\nend\n"));
    const QString forked =
        fork(QStringLiteral("Intro\nbrand new line\nkeep one\nkeep two\nnew wording\nend\n"));
    const QString requestId =
        addRow(QStringLiteral("merge_requests"), QJsonObject{{"original_note_id", noteId},
                                                             {"previous_version_note_id", previous},
                                                             {"forked_note_id", forked},
                                                             {"title", "Tidy"},
                                                             {"description", "three edits"},
                                                             {"creator_id", me()},
                                                             {"status", "open"}});
    signIn(QStringLiteral("ann@example.com"));

    QWidget root;
    theme::applyLightTheme(&root);
    auto* review = new MergeScreen(requestId, false, QStringLiteral("open"), &root);
    root.resize(1300, 800);
    review->resize(root.size());
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    ASSERT_TRUE(waitUntil([&] {
        return !review->isLoading() && review->diffPane() && review->diffPane()->controller() &&
               review->previousPane() && review->previousPane()->controller();
    }));
    MergeDiffPane* diff = review->diffPane();
    QImage image;
    ASSERT_TRUE(waitUntil([&] {
        image = settledPicture(root);
        const QRect area = areaOn(image, root, diff);
        return countIn(image, area, isAddedInk) > 50 && countIn(image, area, isRemovedInk) > 50;
    })) << "the marked lines never appeared";
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/merge_review_screen.png"));
    const QRect diffArea = areaOn(image, root, diff);
    // Two removed lines (the deleted one and the old wording) and two added ones, each on its ground.
    EXPECT_GT(countIn(image, diffArea, isRemovedGround), 400);
    EXPECT_GT(countIn(image, diffArea, isAddedGround), 400);
    // The previous version is shown plain.
    const QRect previousArea = areaOn(image, root, review->previousPane());
    EXPECT_EQ(countIn(image, previousArea, isRemovedGround), 0);
    EXPECT_EQ(countIn(image, previousArea, isAddedGround), 0);
}

// The owner's shared note with open requests: the public pill in the header and the button column at the
// bottom right with the red badge.
TEST_F(NoteCollaborationScreenshotTest, NoteScreenShowsThePillAndTheButtonColumn) {
    const QString noteId =
        addNote(QStringLiteral("Shared plan"), std::nullopt, true, QStringLiteral("Everyone may read this"));
    signIn(QStringLiteral("bob@example.com"));
    for (int i = 0; i < 2; ++i) addMergeRequest(noteId);
    signIn(QStringLiteral("ann@example.com"));

    QWidget root;
    NoteScreen* screen = showNoteScreenWithFirstNote(root);
    ASSERT_NE(screen, nullptr);
    NoteActionColumn* column = screen->community()->column();
    ASSERT_TRUE(waitUntil([&] { return column->button(QStringLiteral("mergeButton"))->badgeCount() == 2; }));
    NoteVisibilityPill* pill = screen->community()->pill();
    ASSERT_TRUE(pill->isVisible());
    ASSERT_TRUE(waitUntil([&] { return pill->progress() == 1.0; }));

    QImage image;
    ASSERT_TRUE(waitUntil([&] {
        image = settledPicture(root);
        return countIn(image, areaOn(image, root, pill),
                       [](QColor c) { return near(c, theme::color::blue); }) > 200;
    })) << "the pill never appeared";
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/note_screen_collaboration.png"));

    // A blue pill with white writing.
    const QRect pillArea = areaOn(image, root, pill);
    EXPECT_GT(countIn(image, pillArea, [](QColor c) { return near(c, Qt::white, 40); }), 20);
    // Six white round buttons, the merge one with a red badge; nothing of them lies under the editor's text.
    EXPECT_EQ(column->shownTags().size(), 6);
    const QRect mergeArea = areaOn(image, root, column->button(QStringLiteral("mergeButton")));
    EXPECT_GT(countIn(image, mergeArea, [](QColor c) { return near(c, theme::color::red, 20); }), 60);
    for (const QString& tag : column->shownTags()) {
        const QRect area = areaOn(image, root, column->button(tag));
        EXPECT_GT(countIn(image, area, [](QColor c) { return c.lightness() > 240; }),
                  area.width() * area.height() / 4)
            << tag.toStdString();
    }
    EXPECT_EQ(column->mapTo(&root, QPoint(column->width(), column->height())),
              QPoint(root.width() - theme::size::fabMargin, root.height() - theme::size::fabMargin));
}

}  // namespace
}  // namespace app::test
