/*
 * Drives the space picking dialog through an embedded backend with two users, and checks the page
 * filter on its own with in-memory spaces. The fixture stores Bob's spaces while Bob is signed in,
 * then Ann's, so a dialog test starts as Ann with two spaces of her own and one public space of
 * Bob's. The dialog loads asynchronously, so its tests first wait for two cards before they tick,
 * hover, search or delete. Deleting goes through real mouse events and is then checked in the
 * dialog and in the backend's tables and storage.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/views/spaces/space_screen_dialog.h"
#include "app/space_notes_bridge.h"
#include "platform/async/fake_clock.h"
#include "tests/app/command/space_rows.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/picture.h"

namespace app::test {
namespace {

// The default title "t" and empty description contain none of the non-empty queries used below, so
// a space can match one only through text that its row was given.
SpaceModel space(const char* id, const char* owner, const char* visibility, const char* category,
                 QStringList members = {}, const char* title = "t", const char* description = "") {
    SpaceModel out;
    out.id = QString::fromUtf8(id);
    out.ownerId = QString::fromUtf8(owner);
    out.visibility = QString::fromUtf8(visibility);
    out.category = QString::fromUtf8(category);
    out.members = std::move(members);
    out.title = QString::fromUtf8(title);
    out.description = QString::fromUtf8(description);
    return out;
}

// Page 0 goes by owner alone, whatever the category. The other pages show spaces of other owners
// whose category equals the page's label and which are public or list the viewer as a member.
TEST(SpacePickerFilters, PagesFollowOwnerVisibilityMembershipCategoryAndQuery) {
    // "their-odd" has the label of page 0 as its category, yet it must stay off that page, because
    // page 0 never looks at the category.
    const QList<SpaceModel> spaces = {
        space("mine-public", "me", "public", "법률", {}, "My Law", "contracts"),
        space("mine-private", "me", "private", "기타"),
        space("their-public", "bob", "public", "법률", {}, "Bob Law", "Tax NOTES"),
        space("their-members", "bob", "members_only", "재무", {"me"}),
        space("their-closed", "bob", "members_only", "금융", {"carol"}),
        space("their-odd", "bob", "public", "내 공간"),
    };
    // `tab` is an index into spaceTabs(), whose order is pinned at the end of the test, and `ids`
    // is compared in order, so the input order must survive the filter.
    struct Case {
        const char* name;
        int tab;
        const char* query;
        QStringList ids;
    };
    // Page 3 is empty because "their-closed" lists only carol, and page 5 is empty because its one
    // candidate, "mine-private", belongs to the viewer.
    const Case cases[] = {
        {"own page", 0, "", {"mine-public", "mine-private"}},
        {"law page leaves out my public space", 2, "", {"their-public"}},
        {"finance page by membership", 1, "", {"their-members"}},
        {"money page without membership", 3, "", {}},
        {"others category on no page", 5, "", {}},
        {"query in description any case", 2, "notes", {"their-public"}},
        {"query in title", 0, "my", {"mine-public"}},
        {"query matching nothing", 0, "zzz", {}},
    };
    for (const Case& c : cases) {
        QStringList ids;
        for (const SpaceModel& shown :
             SpaceCardModel::cardsFor(spaces, c.tab, QString::fromUtf8(c.query), "me"))
            ids.append(shown.id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
    // The tab numbers in this file depend on this order: a label that moved would make them test
    // another category.
    EXPECT_EQ(spaceTabs(), (QStringList{"내 공간", "재무", "법률", "금융", "행정", "기타"}));
}

// Both users and the sign-in helper come from the base fixture. Tests are parameterised by backend
// kind, so they are written with TEST_P.
class SpacePickerTest : public TwoUsersTest {
protected:
    // The base runs first because the user ids it provides are needed here. Each user is signed in
    // before their spaces are added, and Ann comes last so that the tests run in her session. The
    // id of "bob-closed" is not kept: the exact id lists in the tests fail if it ever shows up.
    void SetUp() override {
        TwoUsersTest::SetUp();
        signIn(QStringLiteral("bob@example.com"));
        bobLaw = addSpace(bob, "bob-law", "public", "법률", "세금 NOTES");
        addSpace(bob, "bob-closed", "private", "법률", "");
        signIn(QStringLiteral("ann@example.com"));
        annLaw = addSpace(ann, "ann-law", "public", "법률", "contracts");
        annPrivate = addSpace(ann, "ann-private", "private", "기타", "");
        window.resize(1400, 900);
        window.show();
    }

    // Works in two requests, since addSpaceRow sets neither category nor description. The owner
    // must be signed in, and the title doubles as the storage folder name.
    QString addSpace(const QString& owner, const char* title, const char* visibility, const char* category,
                     const char* description) {
        const QString id = addSpaceRow(owner, QString::fromUtf8(title), QString::fromUtf8(visibility));
        wait(backend()
                 .from(QStringLiteral("spaces"))
                 .update(QJsonObject{{"category", QString::fromUtf8(category)},
                                     {"description", QString::fromUtf8(description)}})
                 .eq(QStringLiteral("id"), id)
                 .execute());
        return id;
    }

    // Gives the ids in the order of the cards, for the page and query now applied. The create card
    // is not among them; hasCreateCard() tells about it.
    QStringList shownIds(SpaceScreenDialog& picker) {
        QStringList ids;
        for (const SpaceModel& shown : picker.cards()->shownSpaces()) ids.append(shown.id);
        return ids;
    }

    static void addSpaceMember(const QString& space, const QString& user) {
        wait(backend()
                 .from(QStringLiteral("space_members"))
                 .insert(QJsonObject{{"space_id", space}, {"user_id", user}})
                 .execute());
    }

    // As a user does it: the pointer over the card shows its ×, a click on it asks, and `answer` is pressed.
    static void pressDeleteOn(SpaceScreenDialog& picker, const QString& id, const QString& answer) {
        // The card must be on the current page, since its row and rectangle are looked up there.
        // All positions are in viewport coordinates, which is why events go to the viewport and
        // not to the view.
        QListView* view = picker.cardView();
        const QRect card = view->visualRect(picker.cards()->index(picker.cards()->rowOf(id)));
        QMouseEvent move(QEvent::MouseMove, card.center(), view->viewport()->mapToGlobal(card.center()),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        // The cross exists only while the pointer is over the card, so the move has to come before
        // the click. A failed ASSERT ends this helper but not the test that called it.
        ASSERT_TRUE(
            picker.cards()->index(picker.cards()->rowOf(id)).data(SpaceCardModel::DeletableRole).toBool());
        // The slot is connected before the click because the result is read right after it,
        // without waiting. It is disconnected again because the lambda refers to a local variable.
        QDialog* opened = nullptr;
        const auto connection = QObject::connect(&picker, &SpaceScreenDialog::dialogOpened,
                                                 [&](QDialog* dialog) { opened = dialog; });
        // The painted card starts 8 pixels right of and below its cell's corner, so the cross is
        // computed from that inner rectangle and not from the cell.
        const QRect cross = SpaceCardDelegate::deleteRect(
            QRect(card.topLeft() + QPoint(8, 8), SpaceCardDelegate::kSpaceCard));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cross.center());
        QObject::disconnect(connection);
        // The cast gives null both when no dialog was opened and when it is of another type, so
        // one check covers both.
        auto* confirm = qobject_cast<DarkDialog*>(opened);
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->title(), QStringLiteral("공간 삭제"));
        EXPECT_EQ(confirm->text(), QStringLiteral("이 공간을 정말 삭제하시겠습니까?"));
        QTest::mouseClick(confirm->button(answer), Qt::LeftButton);
    }

    QWidget window;
    QString bobLaw, annLaw, annPrivate;
};

// The result must be independent of the shared selection: the selection is empty once a second
// picker exists, while the list taken from the first keeps both ids in the order they were ticked.
TEST_P(SpacePickerTest, TicksAreHandedBackAsACopyAndTheNextOpeningStartsEmpty) {
    SpaceScreenDialog picker(makeSpaceNotesAccess(), &window);
    picker.show();
    ASSERT_TRUE(waitUntil([&] { return shownIds(picker).size() == 2; }));
    EXPECT_TRUE(picker.cards()->hasCreateCard());
    EXPECT_FALSE(picker.useButton()->isVisible());
    picker.toggle(annLaw);
    picker.toggle(annPrivate);
    EXPECT_EQ(picker.selectionCount()->text(), QStringLiteral("2개 선택됨"));
    EXPECT_TRUE(picker.useButton()->isVisible());
    QTest::mouseClick(picker.useButton(), Qt::LeftButton);
    ASSERT_TRUE(picker.chosenIds().has_value());
    const QStringList chosen = *picker.chosenIds();
    EXPECT_EQ(chosen, (QStringList{annLaw, annPrivate}));

    SpaceScreenDialog again(makeSpaceNotesAccess(), &window);
    EXPECT_TRUE(selectedSpaceIds().isEmpty());
    // Dismissing a picker leaves chosenIds() without a value, which differs from a value holding
    // an empty list.
    again.reject();
    EXPECT_EQ(chosen, (QStringList{annLaw, annPrivate}));
    EXPECT_FALSE(again.chosenIds().has_value());
}

TEST_P(SpacePickerTest, ATickOrAHoverChangesOneCardOnly) {
    SpaceScreenDialog picker(makeSpaceNotesAccess(), &window);
    picker.show();
    ASSERT_TRUE(waitUntil([&] { return shownIds(picker).size() == 2; }));
    // The spies start after loading has finished, so that signals from filling the model are not
    // counted.
    QSignalSpy changes(picker.cards(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(picker.cards(), &QAbstractItemModel::modelReset);
    picker.toggle(annPrivate);
    // Equal first and last indexes mean the signal covers one card only, so the view need not
    // repaint the others.
    ASSERT_EQ(changes.size(), 1);
    const QModelIndex changed = changes.first().first().toModelIndex();
    EXPECT_EQ(changed, changes.first().at(1).toModelIndex());
    EXPECT_EQ(changed.data(SpaceCardModel::IdRole).toString(), annPrivate);
    EXPECT_TRUE(changed.data(SpaceCardModel::CheckedRole).toBool());
    // No card was hovered before, so just one more signal is due and the total becomes 2. When the
    // hover moves between cards, two cards differ.
    picker.setHovered(annLaw);
    EXPECT_EQ(changes.size(), 2);
    EXPECT_TRUE(resets.isEmpty());
    // The × shows on the hovered own card only.
    const int row = picker.cards()->rowOf(annLaw);
    EXPECT_TRUE(picker.cards()->index(row).data(SpaceCardModel::DeletableRole).toBool());
}

TEST_P(SpacePickerTest, SharedPagesShowOthersSpacesOfTheirCategoryAndNeverADeleteButton) {
    SpaceScreenDialog picker(makeSpaceNotesAccess(), &window);
    picker.show();
    ASSERT_TRUE(waitUntil([&] { return shownIds(picker).size() == 2; }));
    // Page 2 matches the category of both "ann-law" and "bob-law", but Ann's own space is left out
    // even though it is public.
    picker.selectTab(2);
    EXPECT_EQ(shownIds(picker), QStringList{bobLaw});
    EXPECT_FALSE(picker.cards()->hasCreateCard());
    picker.setHovered(bobLaw);
    // The page has a single card, so row 0 is Bob's. Hovering alone does not bring up the cross;
    // the space must also be the viewer's own.
    EXPECT_FALSE(picker.cards()->index(0).data(SpaceCardModel::DeletableRole).toBool());
    picker.selectTab(3);
    EXPECT_TRUE(shownIds(picker).isEmpty());
    EXPECT_TRUE(picker.pageMessage()->isVisible());
    EXPECT_EQ(picker.pageMessage()->text(), QStringLiteral("이 카테고리에 공유된 공간이 없습니다."));
}

TEST_P(SpacePickerTest, TheQueryAppliesThreeHundredMillisecondsAfterTheLastKeystroke) {
    // The fake clock is installed before the picker is built, so that the search delay runs on it
    // and time moves only when the test advances it.
    norv::FakeClock clock(QDateTime::currentDateTime());
    norv::ScopedClock scoped(clock);
    SpaceScreenDialog picker(makeSpaceNotesAccess(), &window);
    picker.show();
    ASSERT_TRUE(norv::test::waitUntilAdvancing(clock, std::chrono::milliseconds(10),
                                               [&] { return shownIds(picker).size() == 2; }));
    clock.advance(std::chrono::milliseconds(1000));
    picker.selectTab(2);
    // Each keystroke restarts the wait. "note" is typed at 0 and "s" at 299, so nothing is applied
    // at 299 or at 598, and "notes" is applied at 599.
    QTest::keyClicks(picker.searchField(), QStringLiteral("note"));
    clock.advance(std::chrono::milliseconds(299));
    EXPECT_TRUE(picker.appliedQuery().isEmpty());
    QTest::keyClicks(picker.searchField(), QStringLiteral("s"));
    clock.advance(std::chrono::milliseconds(299));
    EXPECT_TRUE(picker.appliedQuery().isEmpty());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(picker.appliedQuery(), QStringLiteral("notes"));
    EXPECT_EQ(shownIds(picker), QStringList{bobLaw});  // found by its description, any case
    // Clearing the field waits the same 300 ms. Neither of Ann's spaces contains "notes", so a
    // query still in force would leave page 0 empty instead of showing two cards.
    picker.searchField()->clear();
    clock.advance(std::chrono::milliseconds(300));
    picker.selectTab(0);
    EXPECT_EQ(shownIds(picker).size(), 2);
}

// The owner chip shows a spinner until the owner's profile is there, then the owner's avatar (the web
// picture once it has come) and name; the page shows the loading indicator until the spaces are there.
TEST_P(SpacePickerTest, TheOwnerChipShowsTheOwnersPictureOnceTheProfileIsThere) {
    const QByteArray png = norv::test::pngBytes();
    // Declared before the picker and therefore destroyed after it, so the server is there for as
    // long as the picker may ask for the picture.
    norv::test::FakeHttpServer pictures;
    pictures.route("GET", QStringLiteral("/bob.png"),
                   norv::test::FakeHttpServer::Response::text(200, png, "image/png"));
    // Bob's profile is changed in his own session; then Ann is signed in again, since the picker
    // has to show him as another user.
    signIn(QStringLiteral("bob@example.com"));
    wait(backend()
             .from(QStringLiteral("users"))
             .update(QJsonObject{{"has_avatar", true}, {"avatar_url", pictures.url("/bob.png").toString()}})
             .eq(QStringLiteral("id"), bob)
             .execute());
    signIn(QStringLiteral("ann@example.com"));
    // Optional, so that the picker can be built inside the gated block and still be used after it.
    std::optional<SpaceScreenDialog> picker;
    {
        // Holds back the backend's work until the block ends, which makes the loading state
        // certain to be seen instead of depending on timing.
        WorkerGate gate(backend().transport());
        picker.emplace(makeSpaceNotesAccess(), &window);
        picker->show();
        EXPECT_TRUE(picker->loadingIndicator()->isVisible());
        EXPECT_FALSE(picker->pageMessage()->isVisible());
    }
    ASSERT_TRUE(waitUntil([&] { return shownIds(*picker).size() == 2; }));
    EXPECT_FALSE(picker->loadingIndicator()->isVisible());
    picker->selectTab(2);
    // Looks the row up anew on each call, since the model may change between polls. It only works
    // while page 2 is selected, where Bob's card is.
    const auto card = [&] { return picker->cards()->index(picker->cards()->rowOf(bobLaw)); };
    // Profile and picture arrive separately: the name can be checked once the profile is loaded,
    // while the picture needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return card().data(SpaceCardModel::OwnerLoadedRole).toBool(); }));
    EXPECT_EQ(card().data(SpaceCardModel::OwnerNameRole).toString(), QStringLiteral("bob"));
    ASSERT_TRUE(
        waitUntil([&] { return !card().data(SpaceCardModel::OwnerPictureRole).value<QPixmap>().isNull(); }));
    picker->selectTab(0);
    EXPECT_TRUE(picker->cards()
                    ->index(picker->cards()->rowOf(annLaw))
                    .data(SpaceCardModel::OwnerPictureRole)
                    .value<QPixmap>()
                    .isNull());
}

TEST_P(SpacePickerTest, TheCardsCrossDeletesTheSpaceWithItsMembersFilesChunksAndStoredObjects) {
    // Every dependent table gets a row and the storage gets an object first, so the empty results
    // at the end prove a deletion and not just that nothing was there.
    addSpaceMember(annLaw, bob);
    wait(backend()
             .from(QStringLiteral("space_files"))
             .insert(QJsonObject{{"file_id", "f1"}, {"space_id", annLaw}, {"file_name", "a.pdf"}})
             .execute());
    wait(backend()
             .from(QStringLiteral("space_documents"))
             .insert(QJsonObject{{"space_id", annLaw}, {"file_id", "f1"}, {"embedding", QJsonArray{1, 0}}})
             .execute());
    // The folder is "ann-law" because addSpaceRow uses the title as the storage id.
    wait(backend().storage().from(QStringLiteral("space_files")).upload("ann-law/f1", "bytes"));
    SpaceScreenDialog picker(makeSpaceNotesAccess(), &window);
    picker.show();
    ASSERT_TRUE(waitUntil([&] { return shownIds(picker).size() == 2; }));

    // "취소" keeps it.
    pressDeleteOn(picker, annLaw, QStringLiteral("취소"));
    // Lets queued events run, so that a deletion wrongly started by the cancel button would have a
    // chance to show.
    flushEvents();
    EXPECT_TRUE(shownIds(picker).contains(annLaw));

    // The ticked space goes, and with it the header's count and its use button.
    picker.toggle(annLaw);
    ASSERT_TRUE(picker.useButton()->isVisible());
    pressDeleteOn(picker, annLaw, QStringLiteral("삭제"));
    ASSERT_TRUE(waitUntil([&] { return !shownIds(picker).contains(annLaw); }));
    EXPECT_EQ(shownIds(picker), QStringList{annPrivate});
    EXPECT_TRUE(selectedSpaceIds().isEmpty());
    EXPECT_FALSE(picker.useButton()->isVisible());
    EXPECT_FALSE(picker.selectionCount()->isVisible());
    // Children are queried by the space's id, so rows left behind without their parent would be
    // found too. The table name in the message tells which one failed.
    for (const auto& [table, column] :
         {std::pair{"spaces", "id"}, std::pair{"space_members", "space_id"},
          std::pair{"space_files", "space_id"}, std::pair{"space_documents", "space_id"}})
        EXPECT_TRUE(wait(backend().from(table).select().eq(column, annLaw).execute()).toArray().isEmpty())
            << table;
    EXPECT_TRUE(wait(backend().storage().from(QStringLiteral("space_files")).list("ann-law")).isEmpty());
    // Success is silent: a snack bar would mean that some step reported a problem.
    EXPECT_EQ(SnackBar::current(&picker), nullptr);
}

TEST_P(SpacePickerTest, ADeleteTheBackendRefusesIsShownInRedAndTheCardStays) {
    // The trigger fires once for each deleted row, so without a member it would never run and the
    // deletion would succeed.
    addSpaceMember(annLaw, bob);
    runSql(
        QStringLiteral("CREATE TRIGGER keep_members BEFORE DELETE ON space_members BEGIN "
                       "SELECT RAISE(ABORT, 'members are kept'); END"));
    SpaceScreenDialog picker(makeSpaceNotesAccess(), &window);
    picker.show();
    ASSERT_TRUE(waitUntil([&] { return shownIds(picker).size() == 2; }));
    pressDeleteOn(picker, annLaw, QStringLiteral("삭제"));
    ASSERT_TRUE(waitUntil([&] { return SnackBar::current(&picker) != nullptr; }));
    EXPECT_TRUE(SnackBar::current(&picker)->text().startsWith(QStringLiteral("공간 삭제 실패: ")));
    EXPECT_TRUE(SnackBar::current(&picker)->text().contains(QStringLiteral("members are kept")));
    EXPECT_TRUE(picker.isVisible());
    EXPECT_TRUE(shownIds(picker).contains(annLaw));
    // The space row outlives the refused member deletion, so the failure has to stop the whole
    // operation and not just one step.
    EXPECT_EQ(wait(backend().from("spaces").select().eq("id", annLaw).execute()).toArray().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Embedded, SpacePickerTest, ::testing::Values(BackendKind::Embedded),
                         norv::test::CaseName());

}  // namespace
}  // namespace app::test
