// The calendar's people search over the embedded backend: the field, the overlay's cards and following.

#include "app/features/calendar/views/people_search.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "app/common/widgets/snack_bar.h"
#include "app/features/users/view_models/user_view_model.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/typing.h"

namespace app {
namespace {

using test::wait;
using test::waitUntil;

// Stores four users and places a search's field in a plain 1000 by 700 widget, standing in for the
// calendar screen. The tests tap or type into that field, then read the overlay's grid.
class PeopleSearchTest : public test::AppFixture {
protected:
    // The users are stored before the search exists. Ann, under the fixture's own e-mail, is the
    // signed-in user and is missing from the expected names, while the others are expected in the
    // order added here.
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"),
                      {{QStringLiteral("is_online"), true}});
        // Lee matches "KIM" only through the e-mail and kimchi through the user name, so one query
        // covers both fields and shows that case is ignored.
        kim = addUser(QStringLiteral("Kimberly@example.com"), QStringLiteral("lee"));
        chi = addUser(QStringLiteral("chi@example.com"), QStringLiteral("kimchi"));
        ann = addUser(test::kEmail, QStringLiteral("ann"));
        body = std::make_unique<QWidget>();
        body->resize(1000, 700);
        body->show();
        search = std::make_unique<PeopleSearch>(body.get());
        // The test hosts the field itself: it must be a shown child of the body before a mouse
        // click can reach it.
        search->field()->setParent(body.get());
        search->field()->show();
    }
    // The search was built on the body's raw pointer, so it goes first. The base class tears down
    // last, when no widget is left to use its backend.
    void TearDown() override {
        search.reset();
        body.reset();
        AppFixture::TearDown();
    }

    void tapField() {
        QTest::mouseClick(search->field(), Qt::LeftButton, {}, search->field()->rect().center());
    }
    // An absent overlay and an empty grid both give an empty list, so callers assert gridReady()
    // first.
    QStringList shownNames() const {
        QStringList names;
        if (!search->overlay()) return names;
        for (const UserProfileModel& p : search->overlay()->grid()->profiles()) names << p.userName;
        return names;
    }
    // The overlay may not exist yet, so it is tested on each poll before its grid is touched.
    bool gridReady() const {
        return waitUntil([&] { return search->overlay() && search->overlay()->grid()->isVisible(); });
    }

    QString bob, kim, chi, ann;
    std::unique_ptr<QWidget> body;
    std::unique_ptr<PeopleSearch> search;
};

TEST_F(PeopleSearchTest, TheFieldTogglesTheOverlayAndItsTextFilters) {
    EXPECT_EQ(search->field()->placeholderText(), QStringLiteral("Search User"));
    EXPECT_EQ(search->field()->height(), PeopleSearchField::kHeight);
    norv::test::typeText(search->field(), QStringLiteral("KIM"));
    // Typing alone opens nothing.
    EXPECT_FALSE(search->isSearching());
    EXPECT_EQ(search->searchQuery(), QStringLiteral("KIM"));
    tapField();
    ASSERT_TRUE(search->isSearching());
    ASSERT_TRUE(gridReady());
    EXPECT_EQ(shownNames(), (QStringList{"lee", "kimchi"}));
    EXPECT_EQ(search->overlay()->geometry(), body->rect());
    tapField();
    // The search counts as closed right after the tap, while the overlay may live a little longer.
    // Waiting for null makes sure the next tap opens a new overlay.
    EXPECT_FALSE(search->isSearching());
    ASSERT_TRUE(waitUntil([&] { return search->overlay() == nullptr; }));

    // Reopened, the kept text still filters; a tap on the dimmed background closes it.
    tapField();
    ASSERT_TRUE(gridReady());
    EXPECT_EQ(shownNames(), (QStringList{"lee", "kimchi"}));
    search->field()->clear();
    // Calling the handler directly applies the empty query at once, so the full list can be
    // checked without polling.
    search->_onSearchUser(QString());
    EXPECT_EQ(shownNames(), (QStringList{"bob", "lee", "kimchi"}));
    PeopleGrid* grid = search->overlay()->grid();
    // Five pixels in from the bottom right corner, beyond the three cards that start at the top
    // left.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      QPoint(grid->viewport()->width() - 5, grid->viewport()->height() - 5));
    EXPECT_FALSE(search->isSearching());
}

TEST_F(PeopleSearchTest, CardsAreSquareAndAtMost190Wide) {
    tapField();
    ASSERT_TRUE(gridReady());
    PeopleGrid* grid = search->overlay()->grid();
    // The follow state is an optional that stays empty until it has been read.
    ASSERT_TRUE(waitUntil([&] { return grid->following(bob).has_value(); }));
    for (int row = 0; row < 3; ++row) {
        const QRect card = grid->cardRect(row);
        EXPECT_LE(card.width(), PeopleGrid::kMaxCard);
        EXPECT_EQ(card.width(), card.height());
        EXPECT_EQ(grid->avatarRect(row).width(), 2 * PeopleGrid::kAvatarRadius);
        EXPECT_EQ(grid->buttonRect(row).size(), PeopleGrid::kButton);
    }
    // The snapshot behind is darkened: black at half strength over it.
    const QImage backdrop = search->overlay()->backdrop();
    ASSERT_FALSE(backdrop.isNull());
    // A white pixel of 255 under black at half strength comes to about 128, so 130 leaves a little
    // room for rounding.
    EXPECT_LE(QColor(backdrop.pixel(backdrop.width() / 2, backdrop.height() / 2)).lightness(), 130);
}

TEST_F(PeopleSearchTest, FollowingAndUnfollowingSayWhatWasStored) {
    tapField();
    ASSERT_TRUE(gridReady());
    PeopleGrid* grid = search->overlay()->grid();
    // An unread state is not equal to false, so this waits for a known "not followed" and the
    // first tap is sure to be a follow.
    ASSERT_TRUE(waitUntil([&] { return grid->following(bob) == false; }));
    QSignalSpy reported(search.get(), &PeopleSearch::followReported);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->buttonRect(0).center());
    ASSERT_TRUE(waitUntil([&] { return reported.count() == 1; }));
    EXPECT_EQ(reported.last().at(0).toString(), QStringLiteral("유저를 팔로우 했습니다."));
    ASSERT_TRUE(waitUntil([&] { return grid->following(bob) == true; }));
    // The calendar's rows follow from the list of followed users, read anew.
    ASSERT_TRUE(waitUntil([&] {
        const auto follows = norv::container().read(followUserStreamProvider(ann)).valueOrNull();
        return follows && follows->size() == 1 && follows->first().id == bob;
    }));

    // The same button now undoes the follow. The spy is not cleared, so the second report brings
    // its count to 2.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->buttonRect(0).center());
    ASSERT_TRUE(waitUntil([&] { return reported.count() == 2; }));
    EXPECT_EQ(reported.last().at(0).toString(), QStringLiteral("유저 팔로우를 취소했습니다."));
    ASSERT_TRUE(waitUntil([&] { return grid->following(bob) == false; }));
}

TEST_F(PeopleSearchTest, AFollowThatStoresNothingSaysItFailed) {
    QSignalSpy reported(search.get(), &PeopleSearch::followReported);
    // No such user can be followed: the write is refused.
    wait(search->_onFollowTap(QStringLiteral("not-a-user-id")));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.last().at(0).toString(), QStringLiteral("팔로우 상태를 변경하지 못했습니다."));
    SnackBar* bar = SnackBar::current(body.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("팔로우 상태를 변경하지 못했습니다."));
}

}  // namespace
}  // namespace app
