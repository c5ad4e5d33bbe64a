// Pictures of the calendar's Tasks panel and people overlay drawn by a real X server.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include "app/features/calendar/repo/project_repository.h"
#include "app/features/calendar/views/calendar_projects.h"
#include "app/features/calendar/views/people_search.h"
#include "app/features/calendar/views/project_card_list.h"
#include "app/features/calendar/views/tasks_panel.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/picture.h"

namespace app {
namespace {

using norv::test::countIn;
using norv::test::near;
using norv::test::settledPicture;
using test::wait;
using test::waitUntil;

// Registers three accounts before each test. Only bob is given is_online; cy and ann have no extra
// fields.
class CalendarPanelsScreenshotTest : public test::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"),
                      {{QStringLiteral("is_online"), true}});
        cy = addUser(QStringLiteral("cy@example.com"), QStringLiteral("cy"));
        ann = addUser(test::kEmail, QStringLiteral("ann"));
    }
    // Ids returned by addUser. Googletest builds a new fixture object for each test, so SetUp
    // fills them anew every time.
    QString bob, cy, ann;
};

// The "진행중" tab: the new-project card, the default project and a shared project expanded with its rows
// and progress.
TEST_F(CalendarPanelsScreenshotTest, TheTasksPanelShowsItsCards) {
    const auto repo = norv::container().read(projectRepository);
    // The default project has to exist before the panel opens, as it is one of the three rows
    // awaited below.
    wait(ensureDefaultProject());
    const ProjectModel shared = wait(repo->createProject(QStringLiteral("출시 준비"), ann, {bob}));
    const TodoModel done = wait(repo->addTodo(shared.id, QStringLiteral("문서 정리")));
    wait(repo->toggleTodo(done.id, true));
    wait(repo->addTodo(shared.id, QStringLiteral("회의 준비"), std::nullopt, ann));
    wait(repo->addTodo(shared.id, QStringLiteral("발표 자료")));

    TasksPanel panel;
    panel.resize(420, 760);
    panel.show();
    ASSERT_TRUE(waitUntil([&] { return panel.cardModel()->rowCount() == 3; }));
    // Row 0 is the new-project card. The two projects may come in either order, so row 1 is tested
    // and row 2 is the only one left. The wait above guarantees that both rows exist.
    int sharedRow = panel.cardModel()->card(1)->project.id == shared.id ? 1 : 2;
    // The click goes to the viewport because an item view gets its mouse events there and
    // geometry() is measured from it. It expands the card, so the geometry is read again after the
    // picture is taken.
    QTest::mouseClick(panel.cardView()->viewport(), Qt::LeftButton, {},
                      panel.cardView()->geometry(sharedRow).title.center());
    // Bob's profile arrives after the card opens; a picture taken earlier could lack the member's
    // details.
    ASSERT_TRUE(waitUntil([&] { return panel.cardModel()->profile(bob).has_value(); }));
    const QImage image = settledPicture(panel);
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/calendar_tasks_panel.png"));
    // Picture pixels per widget pixel: an 840 pixel wide picture of the 420 wide panel gives 2.
    const qreal scale = image.width() / qreal(panel.width());
    // The cards are light grey, and the progress bar of a third done is blue.
    const CardGeometry g = panel.cardView()->geometry(sharedRow);
    const QPoint origin = panel.cardView()->viewport()->mapTo(&panel, QPoint(0, 0));
    // Viewport position, plus the viewport's offset in the panel, times scale: a card at (10, 20)
    // with origin (0, 50) and scale 2 starts at (20, 140).
    const QRect card((g.card.topLeft() + origin) * scale, g.card.size() * scale);
    EXPECT_GT(countIn(image, card, [](QColor c) { return near(c, QColor(0xEB, 0xEB, 0xEB)); }),
              card.width() * card.height() / 3);
    const QRect bar((QPoint(g.progress.left(), g.progress.bottom() - 3) + origin) * scale,
                    QSize(g.progress.width() / 3, 3) * scale);
    EXPECT_GT(countIn(image, bar, [](QColor c) { return near(c, QColor(0x21, 0x96, 0xF3), 30); }), 0);
}

// The overlay: the body blurred and darkened, the cards white with their follow buttons.
TEST_F(CalendarPanelsScreenshotTest, ThePeopleOverlayShowsItsCards) {
    // The body is declared before the search, so it is destroyed after it.
    QWidget body;
    auto* layout = new QHBoxLayout(&body);
    auto* panel = new TasksPanel(&body);
    // Stretch 7 to 3 shares the 1200 width at about 840 to 360, less margins and spacing.
    layout->addWidget(new QWidget(&body), 7);
    layout->addWidget(panel, 3);
    body.resize(1200, 760);
    body.show();
    PeopleSearch search(&body);
    search._toggleSearch();
    // The overlay pointer is tested first because it may still be null. Both follow states must be
    // known before the picture, since the buttons are checked in it.
    ASSERT_TRUE(waitUntil([&] {
        return search.overlay() && search.overlay()->grid()->isVisible() &&
               search.overlay()->grid()->following(bob).has_value() &&
               search.overlay()->grid()->following(cy).has_value();
    }));
    const QImage image = settledPicture(body);
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/calendar_people_overlay.png"));
    const qreal scale = image.width() / qreal(body.width());
    PeopleGrid* grid = search.overlay()->grid();
    const QPoint origin = grid->viewport()->mapTo(&body, QPoint(0, 0));
    const QRect card = grid->cardRect(0);
    const QRect onPicture((card.topLeft() + origin) * scale, card.size() * scale);
    EXPECT_GT(countIn(image, onPicture, [](QColor c) { return near(c, Qt::white); }),
              onPicture.width() * onPicture.height() / 3);
    // Outside the cards the body shows dark.
    const QPoint corner((body.width() - 10) * scale, (body.height() - 10) * scale);
    EXPECT_LT(QColor(image.pixel(corner)).lightness(), 140);
    const QRect button = grid->buttonRect(0);
    const QRect buttonOnPicture((button.topLeft() + origin) * scale, button.size() * scale);
    EXPECT_GT(countIn(image, buttonOnPicture, [](QColor c) { return near(c, QColor(0x03, 0xA9, 0xF4), 30); }),
              0);
}

}  // namespace
}  // namespace app
