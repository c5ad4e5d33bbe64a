/*
 * Drives the note statistic tile and the donation dialog as real widgets against a test backend.
 * The fixtures add users and the data the widgets read, and the tests watch the widgets through
 * their accessors and simulated clicks. Where the waiting state matters, a WorkerGate is taken
 * before the widget is built and released once that state has been checked. Disposing the
 * container beforehand makes the widget ask again instead of using an earlier answer. Dialog tests
 * keep the running task, and wait for it before the next dialog is opened.
 */
#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "app/common/icons.h"
#include "app/common/services/url_launcher_service.h"
#include "app/common/settings_config.h"
#include "app/common/theme.h"
#include "app/common/widgets/avatar_circle.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/models/note_relation_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/donation_dialog.h"
#include "app/features/notes/views/note_stat_item.h"
#include "platform/channels/method_channel.h"
#include "platform/system/channel_names.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// --- NoteStatItem ---

class NoteStatItemTest : public AppFixture {
protected:
    // The order of the users matters: adding one leaves that user signed in, so ann has to come
    // last.
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));  // signed in
        repo = norv::container().read(noteRepository);
    }

    // Returns the id of the new note, or an empty string when the insert gives none. The counter
    // gives each note its own minute: 09:00, 09:01, 09:02 and so on.
    QString addNote(const QString& title) {
        NoteModel note;
        note.title = title;
        note.content = QJsonArray{QJsonObject{{"insert", title + "\n"}}};
        note.creator = ann;
        note.shared = true;
        note.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0).addSecs(60 * notes++));
        return wait(repo->insertNote(note)).value_or(QString());
    }

    // Records that source quotes target. The result of the insert is not checked, so a failure
    // shows up only in the counts read later.
    void link(const QString& source, const QString& target) {
        NoteRelationModel relation;
        relation.source = source;
        relation.target = target;
        relation.creator = ann;
        wait(repo->createNoteRelation(relation));
    }

    QString bob;
    QString ann;
    std::shared_ptr<NoteRepository> repo;
    // Notes added so far by this test; addNote() turns it into minutes.
    int notes = 0;
};

TEST_F(NoteStatItemTest, QuotedShowsDotsUntilTheCountArrives) {
    const QString a = addNote(QStringLiteral("a"));
    const QString b = addNote(QStringLiteral("b"));
    const QString c = addNote(QStringLiteral("c"));
    link(a, c);
    link(b, c);
    struct Case {
        QString noteId;
        QString count;
    };
    // c is quoted by a and by b, which makes 2; nothing quotes a. In the second case the final
    // count equals the "0" handed to the tile, so only the dots show that the tile did not simply
    // print the given value.
    for (const Case& each : {Case{c, QStringLiteral("2")}, Case{a, QStringLiteral("0")}}) {
        SCOPED_TRACE(each.count.toStdString());
        norv::container().dispose();
        // The gate has to exist before the tile, since the tile sends its request as soon as it is
        // built.
        WorkerGate gate(backend().transport());
        NoteStatItem tile(QStringLiteral("0"), QStringLiteral("QUOTED"), icons::quote(Qt::blue), {},
                          each.noteId);
        EXPECT_EQ(tile.valueText(), QStringLiteral("..."));
        gate.release();
        EXPECT_TRUE(waitUntil([&] { return tile.valueText() == each.count; }))
            << tile.valueText().toStdString();
    }
}

TEST_F(NoteStatItemTest, LikesShowsWhetherTheSignedInUserLikesTheNoteAndTapsRunTheAction) {
    const QString liked = addNote(QStringLiteral("liked"));
    const QString other = addNote(QStringLiteral("other"));
    QJsonObject like;
    like.insert(QStringLiteral("note_id"), liked);
    like.insert(QStringLiteral("user_id"), ann);
    // The like is written straight to its table, so the tile has to find it through its own query.
    wait(backend().from(QStringLiteral("note_likes")).insert(like).execute());

    struct Case {
        const char* name;
        QString noteId;
        bool signedIn;
        bool filled;
    };
    // The signed-out case must stay last: it signs ann out and nothing signs her in again. An id
    // that is not a UUID must end as not liked, and not leave the tile checking for good.
    const Case cases[] = {{"liked", liked, true, true},
                          {"not liked", other, true, false},
                          {"not a note id", QStringLiteral("not-a-uuid"), true, false},
                          {"signed out", liked, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.signedIn) wait(auth().signOut());
        int taps = 0;
        WorkerGate gate(backend().transport());
        NoteStatItem tile(
            QStringLiteral("7"), QStringLiteral("LIKES"), icons::thumbUp(Qt::blue, false),
            [&taps] { ++taps; }, c.noteId);
        EXPECT_EQ(tile.valueText(), QStringLiteral("7"));
        EXPECT_FALSE(tile.showsLiked());  // outlined while asking
        // Without a signed-in user there is nobody to ask about, so no check is started.
        EXPECT_EQ(tile.isCheckingLike(), c.signedIn);
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return !tile.isCheckingLike(); }));
        EXPECT_EQ(tile.showsLiked(), c.filled);
        // The tap runs the action once in every case, signed out included.
        QTest::mouseClick(&tile, Qt::LeftButton);
        EXPECT_EQ(taps, 1);
    }
}

TEST_F(NoteStatItemTest, OtherLabelsShowTheGivenValueAndAskNothing) {
    const QString note = addNote(QStringLiteral("n"));
    for (const std::optional<QString>& noteId : {std::optional<QString>(note), std::optional<QString>()}) {
        NoteStatItem tile(QStringLiteral("12"), QStringLiteral("VIEWS"), icons::info(Qt::blue), {}, noteId);
        EXPECT_EQ(tile.valueText(), QStringLiteral("12"));
        EXPECT_FALSE(tile.showsLiked());
        // Even with a note id, a label other than QUOTED must not create the provider that counts
        // quotes.
        EXPECT_FALSE(norv::container().exists(noteQuotesProvider(note)));
    }
    // Without a note id there is nothing to count, so the given value stands and no dots appear.
    NoteStatItem noId(QStringLiteral("5"), QStringLiteral("QUOTED"), icons::quote(Qt::blue));
    EXPECT_EQ(noId.valueText(), QStringLiteral("5"));
}

// --- DonationDialog ---

class DonationDialogTest : public AppFixture {
protected:
    // bob has a donation account whose name is full of characters with a meaning in URLs, which
    // the donation button test expects to see encoded. ann has no account but a picture, and is
    // added last so that she stays signed in.
    void SetUp() override {
        AppFixture::SetUp();
        QJsonObject registered;
        registered.insert(QStringLiteral("has_buy_me_a_coffee"), true);
        registered.insert(QStringLiteral("buy_me_a_coffee_name"), QStringLiteral("../@evil.com/x?y#z"));
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"), registered);
        // Signed in, no donation account, a stored picture (profile pictures are fetched only over HTTP).
        ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
        auto bucket = backend().storage().from(QStringLiteral("board_images"));
        wait(bucket.upload(QStringLiteral("ann"), norv::test::pngPicture(QSize(8, 8), Qt::magenta),
                           {.contentType = QStringLiteral("image/png")}));
        // The row can be pointed at the picture only after the upload, and only once ann exists,
        // because the update selects her by id.
        wait(backend()
                 .from(QStringLiteral("users"))
                 .update(QJsonObject{{"has_avatar", true},
                                     {"avatar_url", bucket.getPublicUrl(QStringLiteral("ann"))}})
                 .eq(QStringLiteral("id"), ann)
                 .execute());
        // The window has to be shown: a later test clicks through windowHandle(), which is null
        // until the native window exists. Its size also bounds the dialog's.
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        // Replaces the real opener, so no browser starts: each URL is recorded in its encoded
        // form, and refuseLaunch makes the launch report failure.
        UrlLauncherService::setOpener([this](const QUrl& url) {
            launched.append(url.toString(QUrl::FullyEncoded));
            return !refuseLaunch;
        });
    }

    // The opener captures this fixture, so it is reset before the fixture goes away. The window,
    // with any dialog left in it, is destroyed before the base fixture is taken down.
    void TearDown() override {
        UrlLauncherService::setOpener({});
        window.reset();
        AppFixture::TearDown();
    }

    // Opens the dialog of `authorId` and waits until it shows the profile.
    DonationDialog* open(const QString& authorId, std::function<void()> manage = {}) {
        // A QCoro task starts running at once, so the dialog already exists when the next line
        // looks for it. The task is kept for expectClosed().
        task.emplace(DonationDialogExtension::showDonationDialog(window.get(), authorId, std::move(manage)));
        DonationDialog* dialog = window->findChild<DonationDialog*>();
        // ASSERT macros can be used only in functions returning void, so a missing dialog is
        // reported here and passed on as null for the caller to check.
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return nullptr;
        EXPECT_TRUE(waitUntil([&] { return dialog->page() == DonationDialog::Page::Profile; }));
        return dialog;
    }

    // Waits until the dialog is gone and showDonationDialog has completed.
    void expectClosed() {
        ASSERT_TRUE(task.has_value());
        wait(*task);
        task.reset();
        // It deletes itself once closed.
        EXPECT_TRUE(waitUntil([&] { return window->findChild<DonationDialog*>() == nullptr; }));
    }

    QString bob;
    QString ann;
    std::unique_ptr<QWidget> window;
    // The running showDonationDialog call. There is room for one, so a test closes its dialog
    // before opening the next.
    std::optional<QCoro::Task<void>> task;
    QStringList launched;
    bool refuseLaunch = false;
};

TEST_F(DonationDialogTest, ShowsTheAuthorAndOnlyTheAuthorSeesTheManageButton) {
    struct Case {
        const char* name;
        QString author;
        QString userName;
        bool registered;
        bool manages;
        bool picture;
    };
    // An account that is switched on but has only blanks for a name counts as not registered.
    QJsonObject nameless;
    nameless.insert(QStringLiteral("has_buy_me_a_coffee"), true);
    nameless.insert(QStringLiteral("buy_me_a_coffee_name"), QStringLiteral("  "));
    const QString cat = addUser(QStringLiteral("cat@example.com"), QStringLiteral("cat"), nameless);
    // Adding cat signed her in, and the manage button depends on who is signed in, so ann signs in
    // again.
    wait(auth().signInWithPassword(QStringLiteral("ann@example.com"), kPassword));
    const Case cases[] = {
        {"somebody else's dialog", bob, QStringLiteral("bob"), true, false, false},
        {"the author's own dialog", ann, QStringLiteral("ann"), false, true, true},
        {"switched on without an account name", cat, QStringLiteral("cat"), false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DonationDialog* dialog = open(c.author);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->userName()->text(), c.userName);
        EXPECT_EQ(dialog->email()->text(), c.userName + QStringLiteral("@example.com"));
        // The picture arrives after the profile, hence the wait. For a case without one, it ends
        // as soon as no picture is shown.
        EXPECT_TRUE(waitUntil([&] { return dialog->showsAvatarPicture() == c.picture; }));
        EXPECT_EQ(dialog->avatar()->radius(), 80);
        EXPECT_EQ(dialog->donateButton()->isVisible(), c.registered);
        EXPECT_EQ(dialog->noAccountBox()->isVisible(), !c.registered);
        if (!c.registered) {
            const auto* text =
                dialog->noAccountBox()->findChild<QLabel*>(QStringLiteral("donationNoAccountText"));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->text(), QStringLiteral("아직 후원 방법이 등록되지 않았습니다."));
        } else {
            EXPECT_EQ(dialog->donateButton()->text(), QStringLiteral("Buy me a Coffee"));
            EXPECT_EQ(dialog->donateButton()->size(), QSize(200, 50));
        }
        EXPECT_TRUE(dialog->notice()->isVisible());
        EXPECT_TRUE(
            dialog->notice()->text().startsWith(QStringLiteral("📌 후원은 외부 금융 플랫폼을 통한 송금")));
        EXPECT_EQ(dialog->manageButton()->isVisible(), c.manages);
        EXPECT_LE(dialog->width(), qRound(window->width() * theme::size::dialogWidthShare));
        EXPECT_LE(dialog->height(), window->height());
        // The old dialog must be gone before the next round, or findChild() in open() could return
        // it again.
        dialog->reject();
        expectClosed();
    }
}

TEST_F(DonationDialogTest, ManageClosesTheDialogAndThenRunsTheActionWhenThereIsOne) {
    for (const bool withAction : {true, false}) {
        SCOPED_TRACE(withAction);
        int managed = 0;
        bool closedFirst = false;
        // A QPointer, because the dialog deletes itself after closing. The action captures it by
        // reference, so it sees the dialog that is assigned only after the action has been built.
        QPointer<DonationDialog> dialog;
        std::function<void()> action;
        if (withAction)
            action = [&] {
                ++managed;
                // True only if the dialog still exists but is already hidden when the action runs,
                // which fixes the order: close first, then act.
                closedFirst = dialog && !dialog->isVisible();
            };
        dialog = open(ann, action);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(dialog->manageButton()->isVisible());
        QTest::mouseClick(dialog->manageButton(), Qt::LeftButton);
        expectClosed();
        EXPECT_EQ(managed, withAction ? 1 : 0);
        EXPECT_EQ(closedFirst, withAction);
    }
}

TEST_F(DonationDialogTest, TheDonationButtonOpensTheEncodedAccountPageAndClosesEvenWhenThatFails) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        refuseLaunch = refused;
        // Both rounds share one fixture, so the URL of the first must not count in the second.
        launched.clear();
        DonationDialog* dialog = open(bob);
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->donateButton(), Qt::LeftButton);
        expectClosed();
        ASSERT_EQ(launched.size(), 1);
        // The name stays a single path segment: "/" becomes %2F, "@" %40, "?" %3F and "#" %23,
        // while the dots are kept. That is why the host checked below remains that of the donation
        // page.
        const QString expected =
            settings_config::donationHomeUrl() + QStringLiteral("/..%2F%40evil.com%2Fx%3Fy%23z");
        EXPECT_EQ(launched.first(), expected);
        EXPECT_EQ(QUrl(launched.first()).host(), QUrl(settings_config::donationHomeUrl()).host());
    }
}

TEST_F(DonationDialogTest, ShowsTheSpinnerWhileLoadingAndAFailedReadWithAWayOut) {
    {
        // The profile of bob may already be held from an earlier read; disposing the container
        // forces a new one, which the gate then holds back. The enclosing block ends the gate
        // before the backend is replaced.
        norv::container().dispose();
        WorkerGate gate(backend().transport());
        task.emplace(DonationDialogExtension::showDonationDialog(window.get(), bob));
        DonationDialog* dialog = window->findChild<DonationDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->page(), DonationDialog::Page::Loading);
        gate.release();
        EXPECT_TRUE(waitUntil([&] { return dialog->page() == DonationDialog::Page::Profile; }));
        dialog->reject();
        expectClosed();
    }

    startOddSchemaBackend();
    // A failed ASSERT inside the helper returns from the helper alone, so the test has to stop
    // itself here.
    ASSERT_FALSE(HasFatalFailure());
    norv::container().dispose();
    // has_avatar holds a word where the other rows have a boolean, so the row arrives but cannot
    // be read as a profile.
    const QString odd = addUser(QStringLiteral("odd@example.com"), QStringLiteral("odd"),
                                QJsonObject{{QStringLiteral("has_avatar"), QStringLiteral("sometimes")}});
    // open() is not used here because it waits for the profile page, which this user never
    // reaches.
    task.emplace(DonationDialogExtension::showDonationDialog(window.get(), odd));
    DonationDialog* dialog = window->findChild<DonationDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->page() == DonationDialog::Page::Error; }));
    EXPECT_TRUE(
        dialog->errorText()->text().startsWith(QStringLiteral("사용자 정보를 불러오는 데 실패했습니다: ")));
    // Being longer than the fixed prefix means that some detail of the failure follows it.
    EXPECT_GT(dialog->errorText()->text().size(),
              QStringLiteral("사용자 정보를 불러오는 데 실패했습니다: ").size());
    EXPECT_EQ(dialog->closeButton()->text(), QStringLiteral("닫기"));
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    expectClosed();
}

TEST_F(DonationDialogTest, ATapOutsideClosesItAndItGoesWithItsWindow) {
    DonationDialog* dialog = open(bob);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(QApplication::activePopupWidget(), dialog);
    // Through the window, as a real click comes: the click reaches the open popup first.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    expectClosed();

    ASSERT_NE(open(bob), nullptr);
    // Destroying the window takes the open dialog with it, and the task must still complete, or
    // whoever awaits it would be stuck. expectClosed() cannot be used because it searches the
    // window that is now gone.
    window.reset();
    ASSERT_TRUE(task.has_value());
    wait(*task);
    task.reset();
}

}  // namespace
}  // namespace app::test
