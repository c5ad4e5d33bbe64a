/*
 * Draws the script and template browsers and their preview dialogs, and checks them by counting
 * pixels of known colours inside single cards and buttons. The browser tests sign in as bob to
 * store a shared item, then as ann to store her own, so the same grid holds a card of each kind
 * for comparison. Widgets are photographed only after their rows or buttons have appeared, because
 * the data arrives asynchronously. Rectangles are taken from the views and mapped onto the
 * picture, so no screen positions are written into the tests.
 */
#include <QListView>
#include <QPushButton>
#include <QTabBar>

#include "app/common/theme.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/automation/repo/automation_template_repo.h"
#include "app/features/automation/repo/custom_script_repository.h"
#include "app/features/automation/view_models/template_notifiers.h"
#include "app/features/automation/views/server_script_browser_panel.h"
#include "app/features/automation/views/template_browser_dialog.h"
#include "app/features/automation/views/template_preview_dialog.h"
#include "app/features/automation/views/unified_script_preview_dialog.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::areaOn;
using norv::test::countIn;
using norv::test::near;
using norv::test::settledPicture;

// The colour that marks the signed-in user's own cards in both browser grids.
const QColor kDeepPurple(0x67, 0x3A, 0xB7);

// What the X server shows of `root`, once something is drawn, saved beside the test program.
QImage libraryPicture(QWidget& root, const QString& name) {
    // The picture is kept even when a later check fails, since it is saved before the tests count
    // anything. A name such as script_preview becomes script_preview.png.
    const QImage image = settledPicture(root);
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/%1.png").arg(name));
    return image;
}

// Bob's shared scripts and templates, and ann, signed in, with her own.
class LibraryScreenshotTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
        // Waits until the auth state itself reports ann. The state has two layers, a loaded value
        // and an optional user inside it, and both are tested before the id is read.
        waitUntil([this] {
            const auto state = norv::container().read(authStateProvider).valueOrNull();
            return state && state->has_value() && (*state)->id == ann;
        });
    }

    // Blocks until the sign-in has finished, so whatever the test stores next is stored as that
    // user.
    void signIn(const QString& email) { wait(auth().signInWithPassword(email, kPassword)); }

    QString bob, ann;
};

// The script browser's grid: the own card's tile deep purple, the others' green.
TEST_F(LibraryScreenshotTest, TheScriptBrowserPaintsItsCards) {
    auto repo = norv::container().read(customScriptRepositoryProvider);
    signIn(QStringLiteral("bob@example.com"));
    // Bob's script is saved with the flag true, which lets ann see it later; her own below is
    // saved with false and still appears to her.
    wait(repo->saveCustomScript({"t = 1"}, QStringLiteral("Tables"), true, "Tabular", "fork_edit", bob));
    signIn(QStringLiteral("ann@example.com"));
    wait(repo->saveCustomScript({"m = 1"}, std::nullopt, false, "Mine", "fork_edit", ann));
    QWidget window;
    window.resize(1200, 900);
    auto* panel = new ServerScriptBrowserPanel([](ScriptNodePtr) {}, &window);
    panel->setSlide(0);
    window.show();
    // Both conditions are needed: the grid must be the shown state, and it must already hold both
    // scripts before their rectangles are read.
    ASSERT_TRUE(waitUntil([&] { return panel->shownState() == "grid" && panel->cards()->rowCount() == 2; }));
    const QImage image = libraryPicture(window, QStringLiteral("script_browser_grid"));
    QListView* grid = panel->grid();
    // Ann's card is expected first and bob's second. The purple counts below would fail if the
    // order were reversed.
    const QRect mine = areaOn(image, window, grid->viewport(), grid->visualRect(panel->cards()->index(0)));
    const QRect shared = areaOn(image, window, grid->viewport(), grid->visualRect(panel->cards()->index(1)));
    // A panel 540 px wide shows its two cards side by side.
    EXPECT_EQ(ServerScriptBrowserPanel::columnsFor(panel->width()), 2);
    EXPECT_EQ(mine.top(), shared.top());
    const auto purple = [](QColor c) { return near(c, kDeepPurple, 20); };
    const auto green = [](QColor c) { return near(c, theme::color::green, 20); };
    EXPECT_GT(countIn(image, mine, purple), 500);
    // The limit is 50 and not zero, which leaves room for a few blended pixels that happen to fall
    // near purple.
    EXPECT_LT(countIn(image, shared, purple), 50);
    EXPECT_GT(countIn(image, shared, green), 500);
}

// The script preview's code page: the cells in green monospace on dark boxes.
TEST_F(LibraryScreenshotTest, TheScriptPreviewShowsItsCodeOnDark) {
    ScriptNode node(QStringLiteral("n"), QStringLiteral("Tool"),
                    {.customScriptCells = {"import math\nprint(math.pi)", "x = [i * i for i in range(10)]"},
                     .description = QStringLiteral("# Tool\n\nComputes **squares**."),
                     .isPublic = true,
                     .shareLevel = QStringLiteral("fork_edit"),
                     .userId = ann});
    QWidget window;
    window.resize(1100, 800);
    window.show();
    UnifiedScriptPreviewDialog* dialog = UnifiedScriptPreviewDialog::fromScriptNode(
        node, ann, [] {}, &window);
    // The code is on the second tab, so it is selected before the picture is taken.
    dialog->tabs()->setCurrentIndex(1);
    dialog->show();
    ASSERT_NE(dialog->cellList(), nullptr);
    const QImage image = libraryPicture(*dialog, QStringLiteral("script_preview"));
    QListView* cells = dialog->cellList();
    const QRect first =
        areaOn(image, *dialog, cells->viewport(), cells->visualRect(cells->model()->index(0, 0)));
    // The flat box colour is matched within 6, while the code's green gets 40 because smoothed
    // letters blend into the dark.
    const auto dark = [](QColor c) { return near(c, QColor(0x1E, 0x1E, 0x1E), 6); };
    const auto codeGreen = [](QColor c) { return near(c, QColor(0x81, 0xC7, 0x84), 40); };
    EXPECT_GT(countIn(image, first, dark), first.width() * first.height() / 3);
    EXPECT_GT(countIn(image, first, codeGreen), 30);
    // The dialog is a child of the window but is deleted here by hand. Qt removes a deleted child
    // from its parent, so the window does not delete it again.
    delete dialog;
}

// The template browser's grid: own and shared badges, and a liked template's red heart.
TEST_F(LibraryScreenshotTest, TheTemplateBrowserPaintsItsCards) {
    auto repo = norv::container().read(automationTemplateRepoProvider);
    // Stores a one-cell template for whoever is signed in and returns the saved model, whose id
    // the like below needs.
    const auto create = [&](const QString& name, int minute) {
        auto node =
            std::make_shared<ScriptNode>("n1", "Node", ScriptNodeOptions{.customScriptCells = {"print(1)"}});
        AutomationTemplateModel model = AutomationTemplateBuilder::createFromScriptNodes(
            QStringLiteral("x"), QStringLiteral("A scenario"), true, name, {node},
            QStringLiteral("fork_edit"));
        // Fixed times one minute apart give the grid a definite order: ann's template of 9:02 is
        // expected ahead of bob's of 9:01.
        model.createdAt = QDateTime(QDate(2026, 3, 5), QTime(9, minute));
        return wait(repo->createTemplate(model));
    };
    signIn(QStringLiteral("bob@example.com"));
    const AutomationTemplateModel shared = create(QStringLiteral("Bob's daily report"), 1);
    signIn(QStringLiteral("ann@example.com"));
    create(QStringLiteral("Ann's scraper"), 2);
    // Ann is signed in at this point, so the like is hers and the heart she sees on bob's card is
    // filled.
    wait(repo->toggleTemplateLike(shared.id));
    QWidget window;
    window.resize(1400, 1000);
    window.show();
    // Built on the stack after its parent window, so it is destroyed first and the window never
    // deletes it.
    TemplateBrowserDialog dialog(&window);
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return dialog.cards(TemplateBrowserDialog::PublicTab)->rowCount() == 2; }));
    const QImage image = libraryPicture(dialog, QStringLiteral("template_browser_grid"));
    QListView* grid = dialog.grid(TemplateBrowserDialog::PublicTab);
    TemplateCardModel* cards = dialog.cards(TemplateBrowserDialog::PublicTab);
    // Index 0 is ann's newer template and index 1 is bob's. All the colour checks below rely on
    // this order.
    const QRect mine = areaOn(image, dialog, grid->viewport(), grid->visualRect(cards->index(0)));
    const QRect bobs = areaOn(image, dialog, grid->viewport(), grid->visualRect(cards->index(1)));
    // Three columns fit: both cards are on the first row.
    EXPECT_EQ(TemplateBrowserDialog::columnsFor(grid->viewport()->width()), 3);
    EXPECT_EQ(mine.top(), bobs.top());
    const auto purple = [](QColor c) { return near(c, kDeepPurple, 20); };
    const auto red = [](QColor c) { return near(c, theme::color::red, 30); };
    EXPECT_GT(countIn(image, mine, purple), 400);
    EXPECT_LT(countIn(image, bobs, purple), 50);
    // Only bob's template is liked: its heart is filled red.
    EXPECT_GT(countIn(image, bobs, red), 40);
    EXPECT_LT(countIn(image, mine, red), 10);
}

// The template preview of another user's public template: the rendered description, the green status and
// the blue load button.
TEST_F(LibraryScreenshotTest, TheTemplatePreviewShowsItsState) {
    // This model is only filled in memory and handed to the dialog; the test never stores it. Bob
    // as creator and ann as viewer make it another user's template.
    AutomationTemplateModel model;
    model.id = QStringLiteral("t");
    model.name = QStringLiteral("Bob's daily report");
    model.createdBy = bob;
    model.isPublic = true;
    model.description = QStringLiteral("# Daily report\n\nCollects the **numbers** of the day.");
    QWidget window;
    window.resize(1100, 900);
    window.show();
    TemplatePreviewDialog preview(
        model, ann, [] {}, &window);
    preview.show();
    // The donation button does not have to be visible at once after show(), and its area is
    // measured below, so the picture waits for it.
    ASSERT_TRUE(waitUntil([&] { return preview.donationButton()->isVisible(); }));
    const QImage image = libraryPicture(preview, QStringLiteral("template_preview"));
    const auto blue = [](QColor c) { return near(c, theme::color::blue, 20); };
    const QRect load = areaOn(image, preview, preview.loadButton());
    // More than half of the button must be blue, which a blue label or border alone would not
    // reach.
    EXPECT_GT(countIn(image, load, blue), load.width() * load.height() / 2);
    const QRect donation = areaOn(image, preview, preview.donationButton());
    EXPECT_GT(countIn(image, donation, blue), donation.width() * donation.height() / 2);
}

}  // namespace
}  // namespace app::test
