/*
 * Runs the server script browser panel against the fixture's backend and checks what its cards,
 * stored rows, snack bars and dialogs show. Set-up saves two scripts as bob and one as ann, then
 * opens the panel as ann, so the panel tests see both her own card and other people's. Actions are
 * called on the panel and finished with wait; state that changes in its own time is polled with
 * waitUntil. The names and counts checked later depend on the order in which set-up saves the
 * scripts.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolTip>

#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/automation/repo/custom_script_repository.h"
#include "app/features/automation/views/card_grid.h"
#include "app/features/automation/views/server_script_browser_panel.h"
#include "tests/app/automation/library_fixture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/picture.h"

namespace app::test {
namespace {

class ScriptBrowserTest : public LibraryFixture {
protected:
    // The order matters. Bob's scripts and the hook need bob signed in, and the panel must open
    // after ann has signed in so that it loads with her as the viewer. Saving Tabular, Plot and
    // Mine in that order is what makes Mine the newest card.
    void SetUp() override {
        LibraryFixture::SetUp();
        auto repo = norv::container().read(customScriptRepositoryProvider);
        signIn("bob@example.com");
        tabular = wait(repo->saveCustomScript({"t = 1"}, std::nullopt, true, "Tabular", "fork_edit", bob));
        plot = wait(repo->saveCustomScript({"secret = 1"}, std::nullopt, true, "Plot", "view_only", bob));
        beforeAnnSignsIn();
        signIn("ann@example.com");
        mine = wait(repo->saveCustomScript({"m = 1"}, std::nullopt, false, "Mine", "fork_edit", ann));
        // The auth state is polled until it names ann. A panel built before that could still find
        // bob, or nobody, as the current user.
        waitUntil([this] {
            const auto state = norv::container().read(authStateProvider).valueOrNull();
            return state && state->has_value() && (*state)->id == ann;
        });
        window.resize(1200, 900);
        window.show();
        panel = new ServerScriptBrowserPanel([this](ScriptNodePtr node) { added.append(node); }, &window);
        panel->setSlide(0);
        panel->show();
        // Three cards are the three scripts saved above. Without this wait a test could act on a
        // panel that is still loading.
        waitUntil([this] { return panel->shownState() == "grid" && panel->cards()->rowCount() == 3; });
    }

    // Runs while bob is signed in, before the panel opens.
    virtual void beforeAnnSignsIn() {}

    // Keeps the order of the cards, so comparing the result with a list checks sorting as well as
    // content.
    QStringList shownNames() const {
        QStringList names;
        for (const CustomScriptModel& script : panel->cards()->scripts()) names.append(script.name);
        return names;
    }

    // Throws for a card that was filtered out or deleted, so the test fails at the lookup and does
    // not go on to compare fields of some other script.
    const CustomScriptModel& shown(const QString& name) const {
        for (const CustomScriptModel& script : panel->cards()->scripts())
            if (script.name == name) return script;
        throw std::logic_error("not shown");
    }

    QWidget window;
    // Given the window as its parent, which owns it, so nothing here deletes it.
    ServerScriptBrowserPanel* panel = nullptr;
    QList<ScriptNodePtr> added;
    CustomScriptModel tabular, plot, mine;
};

TEST_F(ScriptBrowserTest, ListsNewestFirstAndFiltersByNameIgnoringCase) {
    EXPECT_EQ(shownNames(), QStringList({"Mine", "Plot", "Tabular"}));
    // Upper case "AB" can match only the "ab" in "Tabular", and it sits inside the word, so this
    // covers both ignoring case and matching away from the start of a name.
    panel->searchField()->setText("AB");
    EXPECT_EQ(shownNames(), QStringList({"Tabular"}));
    panel->searchField()->setText("zzz");
    EXPECT_EQ(panel->shownState(), "empty");
    panel->searchField()->clear();
    EXPECT_EQ(shownNames().size(), 3);
    // The step from two to three columns lies exactly at 700: 699 still gives two.
    EXPECT_EQ(ServerScriptBrowserPanel::columnsFor(699), 2);
    EXPECT_EQ(ServerScriptBrowserPanel::columnsFor(700), 3);
    EXPECT_EQ(ServerScriptBrowserPanel::columnsFor(499), 1);
}

// The checks after each toggle run once the whole call has finished, so the first pair sees the
// card after the roll-back, not the like that was shown meanwhile.
TEST_F(ScriptBrowserTest, ALikeIsShownAtOnceAndRolledBackWhenTheBackendFails) {
    tables->refuse = true;
    wait(panel->toggleLike(tabular.id));
    EXPECT_FALSE(shown("Tabular").isLikedByCurrentUser);
    EXPECT_EQ(shown("Tabular").likesCount, 0);
    ASSERT_NE(SnackBar::current(&window), nullptr);
    EXPECT_EQ(SnackBar::current(&window)->text(), "Failed to update like status");
    tables->refuse = false;
    // This also proves the roll-back was complete: had the card stayed liked inside the panel, a
    // second toggle would take the like away and leave false and 0.
    wait(panel->toggleLike(tabular.id));
    EXPECT_TRUE(shown("Tabular").isLikedByCurrentUser);
    EXPECT_EQ(shown("Tabular").likesCount, 1);
    EXPECT_EQ(storedRow("custom_scripts", tabular.id).value("likes_count").toInteger(), 1);
}

TEST_F(ScriptBrowserTest, DeletingAnOwnScriptAsksFirst) {
    // The call cannot finish until the dialog is answered, so its result is kept and waited for
    // after the click. Waiting here would block the test before anything could press the button.
    auto deleting = panel->deleteScript(mine.id);
    DarkDialog* confirm = nullptr;
    waitUntil([&] { return (confirm = panel->findChild<DarkDialog*>()) != nullptr; });
    EXPECT_EQ(confirm->text(), "Are you sure you want to delete \"Mine\"?\nThis action cannot be undone.");
    confirm->button("Delete")->click();
    wait(deleting);
    EXPECT_EQ(shownNames(), QStringList({"Plot", "Tabular"}));
    ASSERT_NE(SnackBar::current(&window), nullptr);
    EXPECT_EQ(SnackBar::current(&window)->text(), "Script \"Mine\" deleted successfully");
}

TEST_F(ScriptBrowserTest, CancellingTheConfirmationDeletesNothing) {
    auto deleting = panel->deleteScript(mine.id);
    DarkDialog* confirm = nullptr;
    waitUntil([&] { return (confirm = panel->findChild<DarkDialog*>()) != nullptr; });
    confirm->button("Cancel")->click();
    wait(deleting);
    EXPECT_EQ(shownNames().size(), 3);
    // Asks the backend as well, because unchanged cards alone would not show that the row is still
    // stored.
    EXPECT_EQ(wait(backend().from("custom_scripts").select().eq("id", mine.id).execute()).toArray().size(),
              1);
}

// The panel hands the node to the callback given in set-up, which collects it in added. Plot is
// shared as view_only, yet its node still carries the cell text.
TEST_F(ScriptBrowserTest, AddingRecordsAUseAndHandsOverANode) {
    wait(panel->addScript(plot));
    // Stops the test when nothing was handed over, since first() must not be called on an empty
    // list.
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first()->id, "server_script_" + plot.id);
    EXPECT_EQ(added.first()->customScriptCells, QStringList({"secret = 1"}));
    EXPECT_EQ(storedRow("custom_scripts", plot.id).value("usage_count").toInteger(), 1);
    // The cards keep what they showed until the search text changes.
    EXPECT_EQ(shown("Plot").usageCount, 0);
}

TEST_F(ScriptBrowserTest, TheCardsControlsSayWhatTheyDo) {
    // Sends a tooltip event to the spot where a control is painted, as the controls are not
    // widgets of their own. The name must be among the cards, for the search loop has no other
    // end. Gives an empty string when no tip is showing.
    const auto tipAt = [this](const QString& name, int fromRight) {
        int row = 0;
        while (panel->cards()->scripts()[row].name != name) ++row;
        // The cell includes a gap of 12 to the right and below the card. Taking that off, and then
        // 12 of padding on each side, gives the area in which the controls are laid out.
        const QRect card = panel->grid()->visualRect(panel->cards()->index(row)).adjusted(0, 0, -12, -12);
        const QRect inner = card.adjusted(12, 12, -12, -12);
        // Controls are counted from the right, 32 apart. With fromRight 2 the point is 13 + 64 =
        // 77 left of the inner edge. These numbers have to follow the card's painting, or the
        // event misses its control.
        const QPoint at(inner.right() - 13 - 32 * fromRight, inner.top() + 14);
        QHelpEvent help(QEvent::ToolTip, at, panel->grid()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(panel->grid()->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt("Tabular", 2), "View Code");
    EXPECT_EQ(tipAt("Plot", 2), "Code Hidden");
    EXPECT_EQ(tipAt("Tabular", 1), "Add to Scenario");
    EXPECT_EQ(tipAt("Mine", 0), "Delete Script");
}

TEST_F(ScriptBrowserTest, TheHeaderAndTheSearchFieldShowTheirIcons) {
    EXPECT_FALSE(panel->headerIcon()->pixmap().isNull());
    const QList<QAction*> actions = panel->searchField()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_FALSE(actions.first()->icon().isNull());
}

// Another user's card shows the owner's picture, fetched over http; one's own card fetches none.
class ScriptBrowserAvatarTest : public ScriptBrowserTest {
protected:
    // Called from SetUp and not from a constructor, so this override is reached and pictures
    // already exists. The row is changed before the panel opens, so the first profile it loads for
    // bob already has the picture's address.
    void beforeAnnSignsIn() override {
        pictures.route("GET", QStringLiteral("/bob.png"),
                       norv::test::FakeHttpServer::Response::text(200, norv::test::pngBytes(), "image/png"));
        wait(backend()
                 .from(QStringLiteral("users"))
                 .update(
                     QJsonObject{{"has_avatar", true}, {"avatar_url", pictures.url("/bob.png").toString()}})
                 .eq(QStringLiteral("id"), bob)
                 .execute());
    }

    norv::test::FakeHttpServer pictures;
};

TEST_F(ScriptBrowserAvatarTest, AnotherUsersCardShowsTheOwnersPicture) {
    ASSERT_TRUE(waitUntil([this] { return panel->cards()->profiles()->avatar(bob).has_value(); }));
    // An avatar can be present and still be an empty image, so having a value is not enough to
    // show that the bytes were decoded.
    EXPECT_FALSE(panel->cards()->profiles()->avatar(bob)->isNull());
    EXPECT_FALSE(panel->cards()->profiles()->profile(ann).has_value());
    EXPECT_FALSE(panel->cards()->profiles()->avatar(ann).has_value());
}

TEST(CardText, KeepsAtMostTheGivenLinesAndEndsACutTextWithAnEllipsis) {
    const QFont font;
    // Room for three words a line, so two lines hold about six of the forty words below and the
    // text has to be cut.
    const int width = QFontMetrics(font).horizontalAdvance("word word word");
    EXPECT_EQ(wrappedLines("short", font, width, 2), QStringList({"short"}));
    const QStringList cut = wrappedLines(QString("word ").repeated(40).trimmed(), font, width, 2);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_TRUE(cut.last().endsWith(QChar(0x2026)));
    // The ellipsis counts towards the width: words must give way to it, or the last line would run
    // over the edge.
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(cut.last()), width);
}

// Plot's cell holds "secret = 1", so finding "secret" in a row's display text would mean that code
// had leaked into the cards.
TEST_F(ScriptBrowserTest, CardsShowNoCode) {
    for (int row = 0; row < panel->cards()->rowCount(); ++row)
        EXPECT_FALSE(panel->cards()->index(row).data().toString().contains("secret"));
}

}  // namespace
}  // namespace app::test
