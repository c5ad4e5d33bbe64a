/*
 * Drives the member search widget offscreen against an embedded backend, checking who is offered,
 * what a pick changes and when typing sends a query. The parameterised test seeds three users,
 * calls search() directly, toggles results by name, then compares the results, selection, chips
 * and text field with a table row. The other tests work on a fixture with no seeded users: one
 * steps a fake clock through the typing delay, the other holds back the answer to look at the
 * spinner and then checks avatars. Users have to be added and signed in before a search runs.
 */
#include "app/features/command/views/spaces/space_member_search.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTest>

#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/command/views/spaces/source_list.h"
#include "platform/async/fake_clock.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/picture.h"

namespace app::test {
namespace {

struct MemberSearchCase {
    // Different in each case and made of letters only, as GoogleTest accepts just unique names of
    // letters, digits and underscores for parameterised tests.
    const char* name;
    // When true, selected members are left out of the results, and a pick removes its row and
    // empties the field. When false, a picked member keeps its row and the typed text stays.
    bool pickedLeaveResults;
    // Who owns the space ("" for nobody known). The backend never offers the signed-in user (ann).
    const char* owner;
    // Members known before the search.
    QStringList stored;
    // Matched without regard to case against names and email addresses: "example" occurs only in
    // the addresses, "<b>" only in carol's name.
    const char* query;
    // Names shown after the search, in the backend's order.
    QStringList found;
    // Picks, by name, among the results after the search.
    QStringList picks;
    // Compared after sorting, so write it sorted by character code: "<b>carol</b>" comes before
    // "bob" because '<' is lower than 'b'.
    QStringList resultsAfter;
    // Compared unsorted, so the order counts: stored members first, then picks in the order made.
    // Carol stored and bob picked gives carol, bob.
    QStringList selectedAfter;
    // Empty after a pick when picked members leave the results. Without a pick the query stays,
    // even with that flag set.
    const char* fieldAfter;
};

// Keeps the order of the input, so callers sort the names themselves where order must not matter.
QStringList namesOf(const QList<UserProfileModel>& users) {
    QStringList names;
    for (const UserProfileModel& user : users) names.append(user.userName);
    return names;
}

// The member block alone, a real widget offscreen over the embedded backend, signed in as ann.
class SpaceMemberSearchTest : public AppFixture, public ::testing::WithParamInterface<MemberSearchCase> {
protected:
    // Ann signs in last, once all three accounts exist, so every case searches as her and she
    // never appears in the expected results.
    void SetUp() override {
        AppFixture::SetUp();
        users.insert(QStringLiteral("bob"),
                     addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob")));
        users.insert(QStringLiteral("<b>carol</b>"),
                     addUser(QStringLiteral("carol@example.com"), QStringLiteral("<b>carol</b>")));
        users.insert(QStringLiteral("ann"),
                     addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann")));
        wait(auth().signInWithPassword(QStringLiteral("ann@example.com"), kPassword));
    }

    // Fills in only the id and the name. A name missing from the map gives a profile with an empty
    // id, not an error.
    UserProfileModel user(const QString& name) const {
        UserProfileModel profile;
        profile.id = users.value(name);
        profile.userName = name;
        return profile;
    }

    // User name to the id returned by addUser; the tests name people and look up ids here.
    QHash<QString, QString> users;
};

TEST_P(SpaceMemberSearchTest, ResultsLeaveOutTheOwnerAndFollowThePicks) {
    const MemberSearchCase& c = GetParam();
    const QString owner = users.value(QString::fromUtf8(c.owner));
    SpaceMemberSearch search({QStringLiteral("검색"), [owner] { return owner; }, c.pickedLeaveResults});
    search.show();
    QList<UserProfileModel> stored;
    for (const QString& name : c.stored) stored.append(user(name));
    // Done before the search, because the results depend on who is already selected: with carol
    // stored and pickedLeaveResults set, "example" finds only bob.
    search.addSelected(stored);
    {
        // The query stands in the field as typed, but only the direct search below asks: no debounce runs.
        const QSignalBlocker typedOnly(search.field());
        search.field()->setText(QString::fromUtf8(c.query));
    }
    // Waits for the answer, so the checks below see the finished state. An empty query also has to
    // end here, with no error and no results.
    wait(search.search(QString::fromUtf8(c.query)));
    EXPECT_FALSE(search.isSearching());
    EXPECT_TRUE(search.error().isEmpty());
    QStringList found = namesOf(search.results());
    // Sorted so that the check doesn't hang on the order of the answer; the expected list must be
    // written sorted too.
    found.sort();
    EXPECT_EQ(found, c.found);
    // Names are shown as the plain text they are.
    QStringList shown;
    for (const SourceRow& row : search.resultList()->sourceModel()->rows()) shown.append(row.first);
    shown.sort();
    EXPECT_EQ(shown, c.found);

    for (const QString& pick : c.picks) {
        // Looked up afresh for each pick, since the toggle before it may have taken a row out of
        // the results.
        const auto at = std::find_if(search.results().begin(), search.results().end(),
                                     [&](const UserProfileModel& u) { return u.userName == pick; });
        // Has to be an ASSERT: going on with a missing name would dereference the end iterator.
        ASSERT_NE(at, search.results().end()) << pick.toStdString();
        // Works both ways: picking bob twice selects him and then takes him out, leaving the
        // selection empty.
        search.toggle(*at);
    }
    QStringList after = namesOf(search.results());
    after.sort();
    EXPECT_EQ(after, c.resultsAfter);
    EXPECT_EQ(namesOf(search.selected()), c.selectedAfter);
    for (const QString& name : c.selectedAfter) EXPECT_TRUE(search.isSelected(users.value(name)));
    EXPECT_EQ(search.chips()->count(), c.selectedAfter.size());
    // Chips stand in the same order as the selection, each showing the name, two spaces and a
    // cross.
    for (int i = 0; i < search.chips()->count(); ++i)
        EXPECT_EQ(search.chips()->item(i)->text(), c.selectedAfter[i] + QStringLiteral("  ✕"));
    EXPECT_EQ(search.field()->text(), QString::fromUtf8(c.fieldAfter));
}

// Where bob owns the space, both he and ann are missing: he as owner, she as the signed-in user,
// which leaves carol. With no owner known, ann is still missing. The "%" case guards against a
// pattern wildcard, which would match everybody; taken literally it occurs in no name or address
// here.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpaceMemberSearchTest,
    ::testing::Values(MemberSearchCase{"PickedStayTickedWhenTheyKeepTheirRow",
                                       false,
                                       "ann",
                                       {},
                                       "example",
                                       {"<b>carol</b>", "bob"},
                                       {"bob"},
                                       {"<b>carol</b>", "bob"},
                                       {"bob"},
                                       "example"},
                      MemberSearchCase{"ASecondPickTakesTheMemberOut",
                                       false,
                                       "ann",
                                       {},
                                       "example",
                                       {"<b>carol</b>", "bob"},
                                       {"bob", "bob"},
                                       {"<b>carol</b>", "bob"},
                                       {},
                                       "example"},
                      MemberSearchCase{"StoredMembersStayOfferedWhenPickedKeepTheirRow",
                                       false,
                                       "ann",
                                       {"bob"},
                                       "example",
                                       {"<b>carol</b>", "bob"},
                                       {},
                                       {"<b>carol</b>", "bob"},
                                       {"bob"},
                                       "example"},
                      MemberSearchCase{"SelectedAreLeftOutWhenPickedLeave",
                                       true,
                                       "ann",
                                       {"<b>carol</b>"},
                                       "example",
                                       {"bob"},
                                       {"bob"},
                                       {},
                                       {"<b>carol</b>", "bob"},
                                       ""},
                      MemberSearchCase{"APickLeavesItsRowEmptiesTheFieldAndKeepsTheOthers",
                                       true,
                                       "ann",
                                       {},
                                       "example",
                                       {"<b>carol</b>", "bob"},
                                       {"bob"},
                                       {"<b>carol</b>"},
                                       {"bob"},
                                       ""},
                      MemberSearchCase{"AnotherOwnerIsTheOneLeftOut",
                                       true,
                                       "bob",
                                       {},
                                       "example",
                                       {"<b>carol</b>"},
                                       {},
                                       {"<b>carol</b>"},
                                       {},
                                       "example"},
                      MemberSearchCase{"WithNoOwnerKnownEveryoneElseMatchingIsOffered",
                                       false,
                                       "",
                                       {},
                                       "EXAMPLE",
                                       {"<b>carol</b>", "bob"},
                                       {},
                                       {"<b>carol</b>", "bob"},
                                       {},
                                       "EXAMPLE"},
                      MemberSearchCase{"MarkupInANameMatchesLiterally",
                                       false,
                                       "ann",
                                       {},
                                       "<b>",
                                       {"<b>carol</b>"},
                                       {},
                                       {"<b>carol</b>"},
                                       {},
                                       "<b>"},
                      MemberSearchCase{
                          "APercentSignMatchesNoName", false, "ann", {}, "%", {}, {}, {}, {}, "%"},
                      MemberSearchCase{"AnEmptyQueryShowsNothing", false, "ann", {}, "", {}, {}, {}, {}, ""}),
    norv::test::CaseName());

// Adds no users of its own, so each test creates its accounts and signs in before searching.
class SpaceMemberSearchTyping : public AppFixture {};

TEST_F(SpaceMemberSearchTyping, AsksOnceTypingHasPausedAndAClearedFieldAsksNothing) {
    const QString bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
    addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    wait(auth().signInWithPassword(QStringLiteral("ann@example.com"), kPassword));
    norv::FakeClock clock(QDateTime::currentDateTime());
    // Put in place before the widget is built, so that its typing delay runs on this clock. The
    // widget is declared later and so is destroyed before the clock.
    norv::ScopedClock scoped(clock);
    SpaceMemberSearch search({QStringLiteral("검색"), [] { return QString(); }, false});
    search.show();
    int answers = 0;
    QObject::connect(&search, &SpaceMemberSearch::searchFinished, [&] { ++answers; });

    QTest::keyClicks(search.field(), QStringLiteral("bo"));
    // One millisecond short of the delay, so the query "bo" is still pending when the field is
    // cleared.
    clock.advance(std::chrono::milliseconds(SpaceMemberSearch::kDebounceMs - 1));
    search.field()->clear();
    clock.advance(std::chrono::milliseconds(SpaceMemberSearch::kDebounceMs));
    // Lets queued events run first; otherwise the checks that nothing happened could pass merely
    // because a search had not been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(search.isSearching());
    EXPECT_EQ(answers, 0);

    QTest::keyClicks(search.field(), QStringLiteral("b"));
    // Must stay below kDebounceMs, or "b" would be asked on its own and the count of answers would
    // be off.
    clock.advance(std::chrono::milliseconds(200));
    QTest::keyClicks(search.field(), QStringLiteral("ob"));
    clock.advance(std::chrono::milliseconds(SpaceMemberSearch::kDebounceMs - 1));
    // By now 200 + kDebounceMs - 1 ms have passed since "b" but only kDebounceMs - 1 since "ob",
    // so this fails unless further typing restarts the delay.
    EXPECT_FALSE(search.isSearching());
    clock.advance(std::chrono::milliseconds(1));
    // The clock only starts the search; the backend's answer arrives later, so it is awaited in
    // real time.
    ASSERT_TRUE(waitUntil([&] { return answers == 1; }));
    ASSERT_EQ(search.results().size(), 1);
    EXPECT_EQ(search.results().first().id, bob);
}

// Each result shows the user's avatar: the picture, only from the web, once it has come; else the name's
// first letter upper-cased, or "?" for an empty name. A spinner shows while the search runs.
TEST_F(SpaceMemberSearchTyping, ResultsShowTheUsersAvatarsAndASpinnerWhileSearching) {
    const QByteArray png = norv::test::pngBytes();
    norv::test::FakeHttpServer pictures;
    pictures.route("GET", QStringLiteral("/dave.png"),
                   norv::test::FakeHttpServer::Response::text(200, png, "image/png"));
    addUser(QStringLiteral("dave@example.com"), QStringLiteral("dave"),
            {{"has_avatar", true}, {"avatar_url", pictures.url(QStringLiteral("/dave.png")).toString()}});
    // Claims an avatar like dave does, but its address is a local file, so the row must stay
    // without a picture.
    addUser(QStringLiteral("erin@example.com"), QStringLiteral("erin"),
            {{"has_avatar", true}, {"avatar_url", "file:///etc/hostname"}});
    // Has no name to match, so it is found through its address and gets the "?" initial.
    addUser(QStringLiteral("nameless@example.com"), QString());
    addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    wait(auth().signInWithPassword(QStringLiteral("ann@example.com"), kPassword));
    SpaceMemberSearch search({QStringLiteral("검색"), [] { return QString(); }, false});
    // Needed for the visibility checks: isVisible() is false for a child widget while its window
    // is hidden.
    search.show();
    // The gate holds the backend back while the lambda runs, so the search is certain to be
    // unfinished when the spinner is checked. Returning the task ends the gate's scope, and only
    // then is the task awaited; waiting inside the lambda would wait on work that the gate still
    // holds.
    QCoro::Task<void> searching = [&] {
        WorkerGate gate(backend().transport());
        auto running = search.search(QStringLiteral("example"));
        EXPECT_TRUE(search.spinner()->isVisible());
        EXPECT_FALSE(search.resultList()->isVisible());
        return running;
    }();
    wait(std::move(searching));
    EXPECT_FALSE(search.spinner()->isVisible());
    SourceListModel* rows = search.resultList()->sourceModel();
    ASSERT_EQ(rows->rowCount(), 3);
    // Maps each email address, the row's second text, to its row number, so the checks don't
    // depend on the order of results.
    QHash<QString, int> rowOf;
    for (int row = 0; row < rows->rowCount(); ++row) {
        EXPECT_EQ(rows->rows()[row].kind, SourceRow::Kind::person);
        rowOf.insert(rows->rows()[row].second, row);
    }
    // An address missing from the map would read row 0, as QHash::value falls back to zero.
    const auto initial = [&](const char* email) {
        return rows->index(rowOf.value(QString::fromUtf8(email)))
            .data(SourceListModel::InitialRole)
            .toString();
    };
    EXPECT_EQ(initial("dave@example.com"), QStringLiteral("D"));
    EXPECT_EQ(initial("erin@example.com"), QStringLiteral("E"));
    EXPECT_EQ(initial("nameless@example.com"), QStringLiteral("?"));
    // The picture loads separately from the search, so it is awaited. Erin's row is checked only
    // after dave's picture has come, when loading is known to work and an empty picture there
    // means something.
    ASSERT_TRUE(waitUntil([&] {
        return !rows->index(rowOf.value("dave@example.com"))
                    .data(Qt::DecorationRole)
                    .value<QPixmap>()
                    .isNull();
    }));
    // A file named by another user is never read.
    EXPECT_TRUE(
        rows->index(rowOf.value("erin@example.com")).data(Qt::DecorationRole).value<QPixmap>().isNull());
}

}  // namespace
}  // namespace app::test
