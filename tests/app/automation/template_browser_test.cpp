/*
 * Drives the template browser and the template preview against an embedded backend, from loading
 * lists to searching, liking, deleting and choosing a template. The fixture creates templates as
 * the signed-in user, signs ann in, then opens the browser over a window; that order matters
 * because the opening loads read what is stored at that moment. Actions run either through real
 * clicks or by waiting on the dialog's own asynchronous methods, and results are read from the
 * card models, the snack bar on the window and the stored rows. The backend can be told to refuse
 * requests, which is how failures are produced. The remaining tests construct the preview directly
 * and check what ownership and visibility allow.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>

#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/automation/repo/automation_template_repo.h"
#include "app/features/automation/view_models/template_notifiers.h"
#include "app/features/automation/views/template_browser_dialog.h"
#include "app/features/automation/views/template_preview_dialog.h"
#include "tests/app/automation/library_fixture.h"
#include "tests/support/case_name.h"

namespace app::test {
namespace {

using Tab = TemplateBrowserDialog::Tab;

// Templates of bob and ann on the embedded backend, and the browser opened over a window as the scenario
// screen opens it, with ann signed in.
class TemplateBrowserTest : public LibraryFixture {
protected:
    // The base fixture is set up before the provider container is read. The window gets a fixed,
    // ample size because the browser is opened over it and the card clicks depend on the layout.
    void SetUp() override {
        LibraryFixture::SetUp();
        repo = norv::container().read(automationTemplateRepoProvider);
        window.resize(1400, 1000);
        window.show();
    }

    // A template created a minute after the one before, by the signed-in user.
    AutomationTemplateModel create(const QString& name, bool isPublic = true, int nodes = 1) {
        // Node ids run n0, n1 and so on, each node with one cell, so a loaded template can be
        // recognised by its node count and code.
        QList<ScriptNodePtr> list;
        for (int i = 0; i < nodes; ++i)
            list.append(std::make_shared<ScriptNode>(QStringLiteral("n%1").arg(i), QStringLiteral("Node"),
                                                     ScriptNodeOptions{.customScriptCells = {"print(1)"}}));
        AutomationTemplateModel model = AutomationTemplateBuilder::createFromScriptNodes(
            QStringLiteral("x"), QStringLiteral("About **%1**").arg(name), isPublic, name, list,
            QStringLiteral("fork_edit"));
        // The counter spaces creation times: the first template is at 09:00, the second at 09:01.
        // Lists show the newest first, so without distinct times their order could not be
        // asserted.
        model.createdAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0).addSecs(60 * counter++));
        return wait(repo->createTemplate(model));
    }

    // Signing in is not enough on its own: the auth state must already hold ann's id before the
    // browser opens, or ownership could be judged for the previous user. The outer optional is the
    // loaded state, the inner one the user.
    void signInAnn() {
        signIn("ann@example.com");
        waitUntil([this] {
            const auto state = norv::container().read(authStateProvider).valueOrNull();
            return state && state->has_value() && (*state)->id == ann;
        });
    }

    // Opens the browser and waits for its two first loads.
    void open() {
        // The window is the parent, and the snack bars are later looked up on that window rather
        // than on the dialog.
        dialog = new TemplateBrowserDialog(&window);
        dialog->open();
        // The opening loads start after the first frame: run that queued call, then wait for both.
        QCoreApplication::sendPostedEvents(dialog, QEvent::MetaCall);
        // Both the providers and the dialog's own state are checked, since a finished provider
        // does not yet mean that the tab has been redrawn. The popular tab is not covered; tests
        // that need it wait for it themselves.
        waitUntil([this] {
            return !norv::container().read(publicTemplatesProvider).isLoading &&
                   !norv::container().read(myTemplatesProvider).isLoading &&
                   dialog->shownState(Tab::PublicTab) != "loading" &&
                   dialog->shownState(Tab::MineTab) != "loading";
        });
    }

    // Names come back in card order, so comparisons also check the sorting.
    QStringList names(Tab tab) const {
        QStringList shown;
        for (const AutomationTemplateModel& model : dialog->cards(tab)->templates()) shown.append(model.name);
        return shown;
    }

    // Returns a reference into the card list, not a copy, so read it before that list is replaced.
    const AutomationTemplateModel& shown(Tab tab, const QString& name) const {
        for (const AutomationTemplateModel& model : dialog->cards(tab)->templates())
            if (model.name == name) return model;
        // A missing card throws instead of returning an empty model. Inside a wait condition,
        // check first that the grid is shown.
        throw std::logic_error("not shown");
    }

    // Empty when no snack bar is up, so a comparison fails normally rather than on a null pointer.
    QString snackText() {
        SnackBar* bar = SnackBar::current(&window);
        return bar ? bar->text() : QString();
    }

    // Clicks a card of the tab at a point given relative to its top-left corner.
    void clickCard(Tab tab, const QString& name, QPoint offset) {
        QListView* grid = dialog->grid(tab);
        const QList<AutomationTemplateModel>& list = dialog->cards(tab)->templates();
        for (int row = 0; row < list.size(); ++row) {
            if (list.at(row).name != name) continue;
            // visualRect already accounts for scrolling and columns, so the offset only has to
            // describe a place within the card.
            const QRect rect = grid->visualRect(dialog->cards(tab)->index(row));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.topLeft() + offset);
            return;
        }
        // FAIL only returns from this helper; the calling test goes on and runs into its next
        // check.
        FAIL() << "no card " << name.toStdString();
    }

    // The confirmation on screen (one answered before may still await its deletion).
    DarkDialog* confirmation() {
        DarkDialog* confirm = nullptr;
        // Keeps looking until a visible one turns up, because the dialog is shown some time after
        // the delete call starts.
        waitUntil([&] {
            for (DarkDialog* shown : dialog->findChildren<DarkDialog*>())
                if (shown->isVisible()) confirm = shown;
            return confirm != nullptr;
        });
        return confirm;
    }

    QWidget window;
    // A QPointer turns null if the dialog is destroyed, so it does not dangle.
    QPointer<TemplateBrowserDialog> dialog;
    std::shared_ptr<AutomationTemplateRepo> repo;
    int counter = 0;
};

// The column count grows with the width but stays between 1 and 4: 300 gives 1, 810 gives 2, and
// both 1300 and 5000 give 4. The dialog size is bounded as well, at most 1200 by 1000 and at least
// 800 by 600, even if the available area is smaller.
TEST_F(TemplateBrowserTest, ColumnsFollowTheAvailableWidth) {
    EXPECT_EQ(TemplateBrowserDialog::columnsFor(810), 2);
    EXPECT_EQ(TemplateBrowserDialog::columnsFor(300), 1);
    EXPECT_EQ(TemplateBrowserDialog::columnsFor(1300), 4);
    EXPECT_EQ(TemplateBrowserDialog::columnsFor(5000), 4);
    EXPECT_EQ(TemplateBrowserDialog::sizeFor(QSize(2000, 2000)), QSize(1200, 1000));
    EXPECT_EQ(TemplateBrowserDialog::sizeFor(QSize(500, 500)), QSize(800, 600));
}

// Creation order is Bob public, Bob private, Ann private, Ann public. Newest first, the public tab
// therefore shows Ann public then Bob public, and ann's own tab shows Ann public then Ann private,
// with Bob's private template in neither.
TEST_F(TemplateBrowserTest, OpeningFillsTheThreeTabs) {
    signIn("bob@example.com");
    create("Bob public");
    create("Bob private", false);
    signInAnn();
    create("Ann private", false, 3);
    create("Ann public");
    open();
    EXPECT_EQ(dialog->tabs()->count(), 3);
    EXPECT_EQ(dialog->tabs()->tabText(0), "Public Templates");
    EXPECT_EQ(dialog->tabs()->tabText(1), "My Templates");
    EXPECT_EQ(dialog->tabs()->tabText(2), "Popular Templates");
    EXPECT_EQ(names(Tab::PublicTab), QStringList({"Ann public", "Bob public"}));
    EXPECT_EQ(names(Tab::MineTab), QStringList({"Ann public", "Ann private"}));
    // The popular list is not part of what open() waits for.
    waitUntil([&] { return dialog->shownState(Tab::PopularTab) == "grid"; });
    EXPECT_EQ(names(Tab::PopularTab).size(), 2);
    EXPECT_EQ(shown(Tab::MineTab, "Ann private").nodeCount(), 3);
    // Fewer than a page: nothing more to load.
    EXPECT_FALSE(dialog->loadMoreButton()->isVisibleTo(dialog));
}

// With nothing stored, the two tabs differ: only the personal one has a separate empty state.
TEST_F(TemplateBrowserTest, MineShowsItsEmptyState) {
    signInAnn();
    open();
    EXPECT_EQ(dialog->shownState(Tab::MineTab), "empty");
    // An empty public list is an empty grid.
    EXPECT_EQ(dialog->shownState(Tab::PublicTab), "grid");
    EXPECT_EQ(dialog->cards(Tab::PublicTab)->rowCount(), 0);
}

// 25 templates are stored, 22 alpha and then 3 beta, and a page holds 20. The search finds the 22
// alphas: the first page runs from alpha 21 down to alpha 02, and loading more adds alpha 01 and
// alpha 00.
TEST_F(TemplateBrowserTest, LoadMoreAppendsTheNextPageOfTheSameSearch) {
    signInAnn();
    for (int i = 0; i < 22; ++i) create(QStringLiteral("alpha %1").arg(i, 2, 10, QLatin1Char('0')));
    for (int i = 0; i < 3; ++i) create(QStringLiteral("beta %1").arg(i));
    open();
    EXPECT_EQ(dialog->cards(Tab::PublicTab)->rowCount(), 20);
    EXPECT_TRUE(dialog->loadMoreButton()->isVisibleTo(dialog));
    // Surrounding spaces and capitals are there to show that the term is trimmed and matched
    // without regard to case.
    dialog->searchField()->setText("  ALPHA ");
    QTest::keyClick(dialog->searchField(), Qt::Key_Return);
    // The unfiltered list also has 20 rows, so the count alone would pass too early. Its first
    // name is "beta 2", which is why the first name must become "alpha 21".
    waitUntil([&] {
        return !norv::container().read(publicTemplatesProvider).isLoading &&
               dialog->cards(Tab::PublicTab)->rowCount() == 20 && names(Tab::PublicTab).first() == "alpha 21";
    });
    EXPECT_TRUE(dialog->loadMoreButton()->isVisibleTo(dialog));
    dialog->loadMoreButton()->click();
    waitUntil([&] { return !norv::container().read(publicTemplatesProvider).isLoading; });
    ASSERT_EQ(dialog->cards(Tab::PublicTab)->rowCount(), 22);
    EXPECT_EQ(names(Tab::PublicTab).last(), "alpha 00");
    // The second page has to keep the search term; a page of the plain list would bring in other
    // names.
    for (const QString& name : names(Tab::PublicTab)) EXPECT_TRUE(name.startsWith("alpha"));
    EXPECT_FALSE(dialog->loadMoreButton()->isVisibleTo(dialog));
}

TEST_F(TemplateBrowserTest, ABlankSearchReloadsThePublicListAndThePopularTabIgnoresEnter) {
    signInAnn();
    create("one");
    create("two");
    open();
    dialog->searchField()->setText("one");
    // Calling the search directly returns something to wait on, whereas the Return key only starts
    // it.
    wait(dialog->_performSearch());
    EXPECT_EQ(names(Tab::PublicTab), QStringList({"one"}));
    // Spaces alone count as no search term, so the full list comes back, newest first.
    dialog->searchField()->setText("   ");
    wait(dialog->_performSearch());
    EXPECT_EQ(names(Tab::PublicTab), QStringList({"two", "one"}));
    dialog->tabs()->setCurrentIndex(Tab::PopularTab);
    waitUntil([&] { return dialog->shownState(Tab::PopularTab) == "grid"; });
    // "two" would match a single template, so two names in both lists show that no search ran,
    // neither on the popular tab nor on the public list behind it.
    dialog->searchField()->setText("two");
    wait(dialog->_performSearch());
    EXPECT_EQ(names(Tab::PopularTab).size(), 2);
    EXPECT_EQ(names(Tab::PublicTab).size(), 2);
}

TEST_F(TemplateBrowserTest, MySearchFiltersMyList) {
    signInAnn();
    create("Report");
    create("Plot");
    open();
    // The search acts on the current tab, so the tab is chosen before it is run.
    dialog->tabs()->setCurrentIndex(Tab::MineTab);
    dialog->searchField()->setText("rep");
    wait(dialog->_performSearch());
    EXPECT_EQ(names(Tab::MineTab), QStringList({"Report"}));
}

// Bob's template is used so that the load crosses users: ann gets the nodes, and the use is
// counted on a row that she does not own.
TEST_F(TemplateBrowserTest, ALoadClosesTheBrowserWithTheNodesAndCountsAUse) {
    signIn("bob@example.com");
    const AutomationTemplateModel model = create("Bob flow", true, 2);
    signInAnn();
    open();
    // The horizontal offset is counted back from the right edge of the grid cell, so the click
    // still hits the load control when the column width changes.
    clickCard(Tab::PublicTab, "Bob flow",
              QPoint(dialog->grid(Tab::PublicTab)->gridSize().width() - 16 - 12 - 15, 12 + 18));
    // The click only starts the load; the browser closes once the template has arrived, and the
    // result is read after that.
    waitUntil([&] { return !dialog->isVisible(); });
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_TRUE(dialog->loadResult());
    EXPECT_EQ(dialog->loadResult()->templateModel.id, model.id);
    ASSERT_EQ(dialog->loadResult()->nodes.size(), 2);
    EXPECT_EQ(dialog->loadResult()->nodes.first()->customScriptCells, QStringList({"print(1)"}));
    EXPECT_EQ(snackText(), "Template \"Bob flow\" loaded successfully");
    // Read from the stored row, since the model held by the test is from before the load.
    EXPECT_EQ(storedRow("automation_templates", model.id).value("usage_count").toInteger(), 1);
}

TEST_F(TemplateBrowserTest, ALoadOfADeletedTemplateSaysSoAndStaysOpen) {
    signInAnn();
    const AutomationTemplateModel model = create("gone");
    open();
    // Deleted through the repository, behind the browser's back, so the card on screen is stale
    // when it is loaded.
    wait(repo->deleteTemplate(model.id));
    wait(dialog->_loadTemplate(model));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->loadResult());
    EXPECT_EQ(snackText(), "Failed to load template: Template not found");
    // The failed load does not refresh the list, so the stale card is still there.
    EXPECT_EQ(names(Tab::PublicTab), QStringList({"gone"}));
}

TEST_F(TemplateBrowserTest, ALoadFromThePreviewClosesThePreviewThenTheBrowser) {
    signIn("bob@example.com");
    const AutomationTemplateModel model = create("Bob flow");
    signInAnn();
    open();
    // A point in the body of the card, away from its buttons, opens the preview instead of
    // loading.
    clickCard(Tab::PublicTab, "Bob flow", QPoint(100, 90));
    TemplatePreviewDialog* preview = nullptr;
    // The condition stores the pointer as it searches, so preview is set once the wait succeeds.
    waitUntil(
        [&] { return (preview = dialog->findChild<TemplatePreviewDialog*>()) && preview->isVisible(); });
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->canLoadTemplate());
    // Closing the preview may also delete it, so it is watched through a QPointer; gone and hidden
    // are both accepted below.
    const QPointer<TemplatePreviewDialog> watched(preview);
    preview->loadButton()->click();
    EXPECT_FALSE(watched && watched->isVisible());
    waitUntil([&] { return !dialog->isVisible(); });
    ASSERT_TRUE(dialog->loadResult());
    EXPECT_EQ(dialog->loadResult()->templateModel.id, model.id);
}

// Bob's template is liked from the public tab, then the like is taken back by a click. The count
// goes from 0 to 1 and back to 0, both in the shown list and in the stored row.
TEST_F(TemplateBrowserTest, LikingChangesOnlyTheListOfItsTab) {
    signIn("bob@example.com");
    const AutomationTemplateModel model = create("Bob flow");
    signInAnn();
    create("Mine");
    open();
    wait(dialog->_toggleTemplateLike(shown(Tab::PublicTab, "Bob flow")));
    EXPECT_EQ(snackText(), "Added to favorites");
    EXPECT_EQ(SnackBar::current(&window)->duration(), std::chrono::seconds(2));
    EXPECT_TRUE(shown(Tab::PublicTab, "Bob flow").isLikedByCurrentUser);
    EXPECT_EQ(shown(Tab::PublicTab, "Bob flow").likesCount, 1);
    EXPECT_EQ(storedRow("automation_templates", model.id).value("likes_count").toInteger(), 1);
    // A tap on the filled heart takes the like back.
    clickCard(Tab::PublicTab, "Bob flow",
              QPoint(dialog->grid(Tab::PublicTab)->gridSize().width() - 16 - 12 - 48 - 30,
                     dialog->grid(Tab::PublicTab)->gridSize().height() - 16 - 12 - 16));
    waitUntil([&] { return !shown(Tab::PublicTab, "Bob flow").isLikedByCurrentUser; });
    // The heart and the message are waited for separately, as the click gives nothing to wait on
    // and the two need not change together.
    waitUntil([&] { return snackText() == "Removed from favorites"; });
    EXPECT_EQ(shown(Tab::PublicTab, "Bob flow").likesCount, 0);
    EXPECT_EQ(storedRow("automation_templates", model.id).value("likes_count").toInteger(), 0);
}

TEST_F(TemplateBrowserTest, AFailedLikeSaysSoAndLeavesTheListShown) {
    signIn("bob@example.com");
    create("Bob flow");
    signInAnn();
    open();
    // Both tabs are tried because they react differently to a successful like: the public tab
    // changes its list in place, the popular one loads again.
    for (const Tab tab : {Tab::PublicTab, Tab::PopularTab}) {
        dialog->tabs()->setCurrentIndex(tab);
        waitUntil([&] { return dialog->shownState(tab) == "grid"; });
        // Refusal is switched on only around the like itself. The popular list must load before
        // it, and the next round needs a working backend again.
        tables->refuse = true;
        wait(dialog->_toggleTemplateLike(shown(tab, "Bob flow")));
        tables->refuse = false;
        EXPECT_EQ(snackText(), "Failed to update like status");
        EXPECT_EQ(SnackBar::current(&window)->background(), theme::color::red);
        EXPECT_EQ(dialog->shownState(Tab::PublicTab), "grid");
        EXPECT_EQ(dialog->shownState(tab), "grid");
        // The like must not stay marked on the card after the backend has refused it.
        EXPECT_FALSE(shown(Tab::PublicTab, "Bob flow").isLikedByCurrentUser);
    }
}

TEST_F(TemplateBrowserTest, LikingOnThePopularTabRefreshesThePopularList) {
    signIn("bob@example.com");
    const AutomationTemplateModel model = create("Bob flow");
    signInAnn();
    open();
    dialog->tabs()->setCurrentIndex(Tab::PopularTab);
    waitUntil([&] { return dialog->shownState(Tab::PopularTab) == "grid"; });
    wait(dialog->_toggleTemplateLike(shown(Tab::PopularTab, "Bob flow")));
    // While the popular list reloads its cards may be missing and shown() would throw, so the grid
    // state is tested first and the lookup is skipped until it holds.
    waitUntil([&] {
        return dialog->shownState(Tab::PopularTab) == "grid" &&
               shown(Tab::PopularTab, "Bob flow").isLikedByCurrentUser;
    });
    EXPECT_EQ(shown(Tab::PopularTab, "Bob flow").likesCount, 1);
    // The public list shows the like as well, although the action came from another tab.
    EXPECT_TRUE(shown(Tab::PublicTab, "Bob flow").isLikedByCurrentUser);
}

TEST_F(TemplateBrowserTest, OnlyOwnTemplatesAreDeletedAndOnlyAfterAYes) {
    signIn("bob@example.com");
    const AutomationTemplateModel bobs = create("Bob flow");
    signInAnn();
    const AutomationTemplateModel mine = create("Mine");
    open();
    // Someone else's template is turned down before any question is asked, hence no confirmation
    // dialog exists afterwards.
    wait(dialog->_deleteTemplate(bobs));
    EXPECT_EQ(snackText(), "You can only delete your own templates");
    EXPECT_EQ(dialog->findChild<DarkDialog*>(), nullptr);

    dialog->tabs()->setCurrentIndex(Tab::MineTab);
    // The pending call is kept rather than waited for at once: it finishes only after the
    // confirmation is answered, which the test has to do in between.
    auto cancelled = dialog->_deleteTemplate(mine);
    DarkDialog* confirm = confirmation();
    EXPECT_EQ(confirm->title(), "Delete Template");
    EXPECT_EQ(confirm->text(), "Are you sure you want to delete \"Mine\"?\nThis action cannot be undone.");
    // Cancel must let the pending call finish too, with the template left in place.
    confirm->button("Cancel")->click();
    wait(cancelled);
    EXPECT_EQ(names(Tab::MineTab), QStringList({"Mine"}));

    auto deleting = dialog->_deleteTemplate(mine);
    confirmation()->button("Delete")->click();
    wait(deleting);
    EXPECT_EQ(snackText(), "Template \"Mine\" deleted successfully");
    // It was ann's only template, so her tab falls back to the empty state.
    EXPECT_EQ(dialog->shownState(Tab::MineTab), "empty");
    // The other lists keep it until they load again.
    EXPECT_EQ(names(Tab::PublicTab), QStringList({"Mine", "Bob flow"}));
    // The backend is queried directly, because a card missing from the list would not prove that
    // the row is gone.
    EXPECT_TRUE(wait(backend().from("automation_templates").select().eq("id", mine.id).execute())
                    .toArray()
                    .isEmpty());
}

TEST_F(TemplateBrowserTest, DeletingFromThePopularTabRefreshesOnlyThePopularList) {
    signInAnn();
    const AutomationTemplateModel mine = create("Mine");
    create("Other");
    open();
    dialog->tabs()->setCurrentIndex(Tab::PopularTab);
    waitUntil([&] { return dialog->shownState(Tab::PopularTab) == "grid"; });
    // Run from the popular tab this time; the current tab decides which list is brought up to
    // date.
    auto deleting = dialog->_deleteTemplate(mine);
    confirmation()->button("Delete")->click();
    wait(deleting);
    // The list reloads after the delete has finished, so the shorter list needs its own wait.
    waitUntil(
        [&] { return dialog->shownState(Tab::PopularTab) == "grid" && names(Tab::PopularTab).size() == 1; });
    EXPECT_EQ(names(Tab::PopularTab), QStringList({"Other"}));
    EXPECT_EQ(names(Tab::PublicTab), QStringList({"Other", "Mine"}));
    EXPECT_EQ(names(Tab::MineTab), QStringList({"Other", "Mine"}));
}

// Refusal is set before opening so that both first loads fail, and lifted before the retries. Each
// tab has its own retry button and recovers separately.
TEST_F(TemplateBrowserTest, AFailedListShowsItsErrorAndRetries) {
    signInAnn();
    create("one");
    tables->refuse = true;
    open();
    EXPECT_EQ(dialog->shownState(Tab::PublicTab), "error");
    EXPECT_EQ(dialog->shownState(Tab::MineTab), "error");
    // Only the start of the text is compared; what follows the colon is the cause reported from
    // below.
    EXPECT_TRUE(
        dialog->errorText(Tab::PublicTab)->text().startsWith("Error: Failed to fetch public templates: "));
    tables->refuse = false;
    dialog->retryButton(Tab::PublicTab)->click();
    waitUntil([&] { return dialog->shownState(Tab::PublicTab) == "grid"; });
    EXPECT_EQ(names(Tab::PublicTab), QStringList({"one"}));
    dialog->retryButton(Tab::MineTab)->click();
    waitUntil([&] { return dialog->shownState(Tab::MineTab) == "grid"; });
}

// The preview's derived values and what they show.
struct TemplatePreviewCase {
    // Used as the test's name through CaseName.
    const char* name;
    std::optional<QString> viewer;
    const char* creator;
    bool isPublic;
    // Null leaves the model's description untouched, which is kept apart from an empty string.
    const char* description;
    bool own;
    // Expected to hold for public templates and for the viewer's own private ones.
    bool loadable;
    bool note;      // "후원기능이 설정되지 않았습니다"
    bool donation;  // the donation area of another user's template
    bool heading;   // "Description"
};

class TemplatePreviewStates : public LibraryFixture,
                              public ::testing::WithParamInterface<TemplatePreviewCase> {};

// The dialog is built straight from a model, so no template has to be stored. Ownership,
// visibility and description alone decide which parts exist; absent parts are null pointers, not
// hidden widgets.
TEST_P(TemplatePreviewStates, FollowOwnershipAndVisibility) {
    const TemplatePreviewCase& c = GetParam();
    AutomationTemplateModel model;
    model.id = "t";
    model.name = "Flow";
    model.createdBy = c.creator;
    model.isPublic = c.isPublic;
    if (c.description) model.description = QString::fromUtf8(c.description);
    // Declared before the preview, whose callback refers to it.
    int loads = 0;
    TemplatePreviewDialog preview(model, c.viewer, [&] { ++loads; });
    EXPECT_EQ(preview.isOwnTemplate(), c.own);
    EXPECT_EQ(preview.canLoadTemplate(), c.loadable);
    EXPECT_EQ(preview.donationNote() != nullptr, c.note);
    if (c.note) {
        EXPECT_EQ(preview.donationNote()->text(), "후원기능이 설정되지 않았습니다");
    }
    EXPECT_EQ(preview.donationButton() != nullptr, c.donation);
    EXPECT_EQ(preview.descriptionHeading() != nullptr, c.heading);
    EXPECT_EQ(preview.status()->text(), c.loadable ? "You can load this template" : "Template is private");
    EXPECT_EQ(preview.loadButton()->text(), c.loadable ? "Load Template" : "Cannot Load");
    EXPECT_EQ(preview.loadButton()->isEnabled(), c.loadable);
    // Shown before the click so that visibility afterwards says whether the click closed it.
    preview.show();
    preview.loadButton()->click();
    EXPECT_EQ(loads, c.loadable ? 1 : 0);
    // An accepted load closes the preview; with the button disabled the click does nothing and it
    // stays open.
    EXPECT_EQ(preview.isVisible(), !c.loadable);
}

// The note appears only for the viewer's own public template and the donation area only for
// another user's public one. A description of two spaces still gets its heading, while null and
// empty ones do not. Being signed out does not block loading: a public template stays loadable, a
// private one does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplatePreviewStates,
    ::testing::Values(TemplatePreviewCase{"own private", QStringLiteral("me"), "me", false, nullptr, true,
                                          true, false, false, false},
                      TemplatePreviewCase{"own public", QStringLiteral("me"), "me", true, "", true, true,
                                          true, false, false},
                      TemplatePreviewCase{"another users public", QStringLiteral("me"), "other", true, "  ",
                                          false, true, false, true, true},
                      TemplatePreviewCase{"another users private", QStringLiteral("me"), "other", false,
                                          "# Hi", false, false, false, false, true},
                      TemplatePreviewCase{"private while signed out", std::nullopt, "other", false, nullptr,
                                          false, false, false, false, false},
                      TemplatePreviewCase{"public while signed out", std::nullopt, "other", true, nullptr,
                                          false, true, false, true, false}),
    norv::test::CaseName());

// The donation button is present from the start but becomes visible only after bob's profile has
// been fetched, with a spinner until then. ann is signed in first, and she is the viewer of a
// template that bob created.
TEST_F(LibraryFixture, ThePreviewShowsTheDonationButtonOnceTheCreatorsProfileHasLoaded) {
    signIn("ann@example.com");
    AutomationTemplateModel model;
    model.id = "t";
    model.name = "Flow";
    model.createdBy = bob;
    model.isPublic = true;
    model.description = QStringLiteral("# Heading\n\n**bold** text");
    TemplatePreviewDialog preview(model, ann, {});
    preview.show();
    // The wait's own result is checked, so a timeout fails here and not in a later, less clear
    // expectation.
    EXPECT_TRUE(waitUntil([&] { return preview.donationButton()->isVisible(); }));
    EXPECT_FALSE(preview.donationSpinner()->isVisible());
    EXPECT_EQ(preview.donationButton()->text(), "buy me a coffee");
    EXPECT_EQ(preview.donationButton()->size(), QSize(185, 35));
    // The description is rendered, not shown as source.
    auto* view = qobject_cast<QTextEdit*>(preview.descriptionView());
    ASSERT_NE(view, nullptr);
    // The heading's words survive while the asterisks are gone, which shows the Markdown was
    // interpreted.
    EXPECT_TRUE(view->toPlainText().contains("Heading"));
    EXPECT_FALSE(view->toPlainText().contains("**"));
    // The preview has its own limits, smaller than the browser's: at most 900 by 800 and at least
    // 600 by 500.
    EXPECT_EQ(TemplatePreviewDialog::sizeFor(QSize(2000, 2000)), QSize(900, 800));
    EXPECT_EQ(TemplatePreviewDialog::sizeFor(QSize(100, 100)), QSize(600, 500));
}

}  // namespace
}  // namespace app::test
