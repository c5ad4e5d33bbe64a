/*
 * Drives the donation settings widget with mouse clicks and key presses, and checks both what it
 * shows and what the backend stores. show() is the common entry: it waits for the user's profile,
 * builds the widget in a window and clicks its header open. The tests then flip the switch, enter
 * an account name or press save, read the outcome through message() and red(), and compare it with
 * the stored user row and the usersProvider state. A fake clock keeps message bars from expiring
 * in between.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "app/common/services/url_launcher_service.h"
#include "app/common/settings_config.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/settings/views/donation_settings_widget.h"
#include "app/features/settings/views/toggle_switch.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/fake_clock.h"
#include "platform/backend/backend_error.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/refusing_transport.h"
#include "tests/support/source_tree.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::backend::BackendClient;

class DonationSettingsTest : public AppFixture {
protected:
    void TearDown() override {
        // Destroys the widget while the fixture's services still stand; the base teardown comes
        // after it.
        window.reset();
        AppFixture::TearDown();
    }

    // The widget in a window once the profile is loaded (as the settings screen builds it), opened.
    DonationSettingsWidget& show(const QString& userId) {
        // An EXPECT because this function returns a reference: the ASSERT macros return without a
        // value and would not compile here.
        EXPECT_TRUE(waitUntil([&] {
            const auto state = norv::container().read(usersProvider(userId));
            // Both conditions are needed, since a state that is loading again can still hold an
            // earlier value.
            return state.hasValue() && !state.isLoading();
        }));
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        widget = new DonationSettingsWidget(userId);
        layout->addWidget(widget);
        window->resize(700, 600);
        window->show();
        QCoreApplication::processEvents();  // the work after the first frame
        // The visibility checks in the tests rest on this click and on the window being shown:
        // isVisible() is false for a child of a hidden parent.
        QTest::mouseClick(widget->header(), Qt::LeftButton);
        return *widget;
    }

    // Gives an empty string both without a window and without a bar, so it can be polled before a
    // message has appeared.
    QString message() const {
        SnackBar* bar = window ? SnackBar::current(window.get()) : nullptr;
        return bar ? bar->text() : QString();
    }
    // False also when no bar is up, so wait for message() first: on its own, a false result does
    // not prove that a bar of another colour is showing. The window must exist, so show() has to
    // come before this.
    bool red() const {
        SnackBar* bar = SnackBar::current(window.get());
        return bar && bar->background() == QColor(0xF4, 0x43, 0x36);
    }

    // Message bars stay until replaced: their 4 s never pass.
    norv::FakeClock clock;
    // Declared after the clock it refers to, so it is undone before that clock is destroyed.
    norv::ScopedClock useClock{clock};
    std::unique_ptr<QWidget> window;
    // Owned by window through its layout: valid from show() until the window is reset.
    DonationSettingsWidget* widget = nullptr;
};

TEST_F(DonationSettingsTest, StartsFromTheProfileAndShowsTheAccountPartOnlyWhileEnabled) {
    struct Case {
        const char* email;
        bool enabled;
        std::optional<QString> name;
    };
    const Case cases[] = {{"on@example.com", true, QStringLiteral("annbakes")},
                          {"off@example.com", false, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        QJsonObject extra;
        extra.insert(QStringLiteral("has_buy_me_a_coffee"), c.enabled);
        if (c.name) extra.insert(QStringLiteral("buy_me_a_coffee_name"), *c.name);
        // The part of the address before the at sign becomes the second argument, so the two cases
        // get the users on and off.
        DonationSettingsWidget& donation = show(
            addUser(QString::fromLatin1(c.email), QString::fromLatin1(c.email).section(u'@', 0, 0), extra));
        EXPECT_EQ(donation.title(), QStringLiteral("후원 설정"));
        EXPECT_EQ(donation.enabled(), c.enabled);
        EXPECT_EQ(donation.enabledSwitch()->value(), c.enabled);
        EXPECT_EQ(donation.accountField()->text(), c.name.value_or(QString()));
        EXPECT_EQ(donation.accountField()->isVisible(), c.enabled);
        EXPECT_TRUE(donation.saveButton()->isVisible());

        // Switching only changes what is shown.
        QTest::mouseClick(donation.enabledSwitch(), Qt::LeftButton);
        EXPECT_EQ(donation.enabled(), !c.enabled);
        EXPECT_EQ(donation.accountField()->isVisible(), !c.enabled);
        EXPECT_EQ(donation.hint()->isVisible(), !c.enabled);
        EXPECT_EQ(donation.signUpLine()->isVisible(), !c.enabled);
        // Lets work queued by the click run before the row is read, so that a write set off by
        // switching could show up.
        QCoreApplication::processEvents();
        // The row must still hold the flag the user was created with: in the first case the switch
        // is now off while the row says true. It is looked up by the id of the signed-in user,
        // which has to be the one just added.
        EXPECT_EQ(storedUserRow(norv::container().read(autRepo)->user()->id)
                      .value(QStringLiteral("has_buy_me_a_coffee"))
                      .toBool(),
                  c.enabled);
        // Closes this user's widget before the next user is added, so that it does not live
        // through the change of user.
        window.reset();
    }
}

TEST_F(DonationSettingsTest, HintNamesTheExampleAndTheLinkOpensTheHomeAddress) {
    QStringList launched;
    // The opener is static and captures launched by reference. This local is declared after the
    // list and so destroyed before it, which clears the opener on every way out of the test, the
    // early return of a failed ASSERT included.
    struct OpenerReset {
        ~OpenerReset() { UrlLauncherService::setOpener({}); }
    } openerReset;
    UrlLauncherService::setOpener([&](const QUrl& url) {
        launched.append(url.toString(QUrl::FullyEncoded));
        return true;
    });
    QJsonObject extra;
    extra.insert(QStringLiteral("has_buy_me_a_coffee"), true);
    DonationSettingsWidget& donation =
        show(addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"), extra));

    // The expected texts are built from settings_config, so they follow a change of the example
    // account or of the addresses.
    const QString example = settings_config::donationExampleAccount();
    EXPECT_TRUE(donation.hint()->text().startsWith(QStringLiteral("📌 <b>계정명만 입력하세요</b>")));
    EXPECT_TRUE(donation.hint()->text().contains(example));
    EXPECT_TRUE(donation.hint()->text().contains(settings_config::donationProfileUrl(example)));
    const QString home = settings_config::donationHomeUrl();
    EXPECT_TRUE(donation.signUpLine()->text().startsWith(
        QStringLiteral("<b>계정이 없으신가요?</b> 여기에서 새 계정을 만드세요: ")));
    // With the angle bracket in front and the closing tag behind, this matches the visible link
    // text; the address in the link's target alone would not be enough.
    EXPECT_TRUE(donation.signUpLine()->text().contains(QStringLiteral(">%1</a>").arg(home)));

    // Raises the label's own signal, so the link's position inside the rich text need not be
    // known. The launch may follow later, hence the wait.
    emit donation.signUpLine()->linkActivated(home);
    ASSERT_TRUE(waitUntil([&] { return !launched.isEmpty(); }));
    EXPECT_EQ(launched, QStringList{home});
}

TEST_F(DonationSettingsTest, SaveRules) {
    // A case names just the fields that differ and the rest take these defaults. The refused case
    // therefore sets red but leaves storedEnabled false, a value that is not looked at on the
    // refused path.
    struct Case {
        const char* name;
        bool enabledBefore = false;
        bool clickSwitch = false;
        QString typed;
        QString message;
        bool red = false;
        bool storedEnabled = false;
        QJsonValue storedName;
    };
    const QString saved = QStringLiteral("후원 설정이 저장되었습니다.");
    const QString empty = QStringLiteral("Buy Me A Coffee 계정명을 입력해주세요.");
    const Case cases[] = {
        {.name = "enabled with a trimmed name",
         .clickSwitch = true,
         .typed = QStringLiteral("  annbakes "),
         .message = saved,
         .storedEnabled = true,
         .storedName = QStringLiteral("annbakes")},
        {.name = "enabled with spaces only is refused",
         .clickSwitch = true,
         .typed = QStringLiteral("   "),
         .message = empty,
         .red = true,
         .storedName = QJsonValue::Null},
        {.name = "disabled saves no name whatever the field holds",
         .enabledBefore = true,
         .clickSwitch = true,
         .typed = QStringLiteral("left over"),
         .message = saved,
         .storedName = QJsonValue::Null},
    };
    // Gives the cases separate users, d0, d1 and d2, so that one case's save cannot be taken for
    // another's.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject extra;
        extra.insert(QStringLiteral("has_buy_me_a_coffee"), c.enabledBefore);
        // Starting with a stored name lets the disabled case show that saving replaces old with
        // null, not merely that no new name is written.
        if (c.enabledBefore) extra.insert(QStringLiteral("buy_me_a_coffee_name"), QStringLiteral("old"));
        const QString user =
            addUser(QStringLiteral("d%1@example.com").arg(index), QStringLiteral("d%1").arg(index), extra);
        ++index;
        DonationSettingsWidget& donation = show(user);
        if (c.clickSwitch) QTest::mouseClick(donation.enabledSwitch(), Qt::LeftButton);
        // Keys are typed just into a field that is shown. In the third case the click has switched
        // donations off and hidden the field, so setText puts the left-over text there directly,
        // and the save has to ignore it.
        if (donation.accountField()->isVisible()) {
            donation.accountField()->clear();
            QTest::keyClicks(donation.accountField(), c.typed);
        } else {
            donation.accountField()->setText(c.typed);
        }
        QTest::mouseClick(donation.saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return message() == c.message; })) << message().toStdString();
        EXPECT_EQ(red(), c.red);
        const QJsonObject row = storedUserRow(user);
        // Red here means refused: the row keeps the flag from before the click. The case with
        // three spaces started disabled, so it must still read false although the switch is on.
        if (c.red) {
            EXPECT_EQ(row.value(QStringLiteral("has_buy_me_a_coffee")).toBool(), c.enabledBefore);
        } else {
            EXPECT_EQ(row.value(QStringLiteral("has_buy_me_a_coffee")).toBool(), c.storedEnabled);
            // QJsonValue tells null from undefined, so a disabled save has to leave the name in
            // the row as null; a row without that key would fail.
            EXPECT_EQ(row.value(QStringLiteral("buy_me_a_coffee_name")), c.storedName);
            // The provider's copy has to follow the save as well, without a reload being asked for
            // here.
            const UserProfileModel profile = norv::container().read(usersProvider(user)).value();
            EXPECT_EQ(profile.hasBuyMeACoffee, c.storedEnabled);
        }
        window.reset();
    }
}

TEST_F(DonationSettingsTest, ARefusedWriteShowsTheFailureAndKeepsWhatWasShown) {
    auto services = norv::backend::createBackend(
        QStringLiteral("embedded:") + dir.filePath(QStringLiteral("refusing-backend")),
        norv::test::sourcePath(QStringLiteral("backend/schema")), sessions);
    // The wrapper is given the plain transport before it takes that transport's place in services,
    // so requests it does not refuse can still be carried out.
    auto tables = std::make_shared<RefusingTransport>(
        services.tables, QString(), norv::backend::Operation::Update,
        norv::backend::BackendError(QStringLiteral("row-level security rejected the update")));
    services.tables = tables;
    // Installed before the user is added, so the user's row is made in this backend and the later
    // save meets the wrapper.
    BackendClient::initialize(services);
    wait(auth().initialize());
    const QString user = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));

    DonationSettingsWidget& donation = show(user);
    QTest::mouseClick(donation.enabledSwitch(), Qt::LeftButton);
    QTest::keyClicks(donation.accountField(), QStringLiteral("annbakes"));
    // Switched on just before the save, so that creating the user and loading the profile are not
    // refused.
    tables->refuse = true;
    QTest::mouseClick(donation.saveButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] {
        return message() ==
               QStringLiteral(
                   "후원 설정 저장 중 오류가 발생했습니다: row-level security rejected the update");
    })) << message().toStdString();
    EXPECT_TRUE(red());
    // The form keeps what the user entered, ready for another try, while the provider and the
    // stored row below stay at the state before the save.
    EXPECT_TRUE(donation.enabledSwitch()->value());
    EXPECT_EQ(donation.accountField()->text(), QStringLiteral("annbakes"));
    const UserProfileModel profile = norv::container().read(usersProvider(user)).value();
    EXPECT_FALSE(profile.hasBuyMeACoffee);
    EXPECT_FALSE(profile.buyMeACoffeeName.has_value());
    EXPECT_FALSE(storedUserRow(user).value(QStringLiteral("has_buy_me_a_coffee")).toBool());
}

}  // namespace
}  // namespace app::test
