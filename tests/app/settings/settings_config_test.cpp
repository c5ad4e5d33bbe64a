/*
 * Builds a donation address for each name in a table, compares it with the expected text, then
 * parses it to confirm that the name altered no other part and decodes back unchanged.
 */
#include "app/common/settings_config.h"

#include <gtest/gtest.h>

#include <QUrl>

#include "tests/support/qt_printers.h"

namespace app::test {
namespace {

// Account names come from other users' profiles: whatever they hold, the address stays on the donation
// service's host with the name as its one last path segment.
TEST(SettingsConfigTest, DonationProfileUrlKeepsTheNameInOnePathSegment) {
    struct Case {
        QString name;
        QString encoded;
    };
    // A percent sign in a name is itself encoded: "a b%20" becomes "a%20b%2520", which decodes to
    // the same text and not to two spaces.
    const Case cases[] = {
        {QStringLiteral("annbakes"), QStringLiteral("annbakes")},
        {QStringLiteral("ann.bakes_1-2~"), QStringLiteral("ann.bakes_1-2~")},
        {QStringLiteral("a/b"), QStringLiteral("a%2Fb")},
        {QStringLiteral("../x"), QStringLiteral("..%2Fx")},
        {QStringLiteral("@evil.com"), QStringLiteral("%40evil.com")},
        {QStringLiteral("x?y#z"), QStringLiteral("x%3Fy%23z")},
        {QStringLiteral("한글"), QStringLiteral("%ED%95%9C%EA%B8%80")},
        {QStringLiteral("a b%20"), QStringLiteral("a%20b%2520")},
        {QStringLiteral("evil.com:80\\@x"), QStringLiteral("evil.com%3A80%5C%40x")},
    };
    const QString home = settings_config::donationHomeUrl();
    const QUrl homeUrl(home);
    ASSERT_TRUE(homeUrl.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString address = settings_config::donationProfileUrl(c.name);
        EXPECT_EQ(address, home + u'/' + c.encoded);
        // Strict parsing rejects a badly encoded address, which the default tolerant mode might
        // repair and so hide.
        const QUrl url(address, QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << url.errorString().toStdString();
        EXPECT_EQ(url.scheme(), homeUrl.scheme());
        EXPECT_EQ(url.host(), homeUrl.host());
        EXPECT_EQ(url.port(), homeUrl.port());
        EXPECT_TRUE(url.userInfo().isEmpty());
        EXPECT_FALSE(url.hasQuery());
        EXPECT_FALSE(url.hasFragment());
        EXPECT_EQ(url.path(QUrl::FullyEncoded), homeUrl.path(QUrl::FullyEncoded) + u'/' + c.encoded);
        // The split must come before decoding: "a%2Fb" stays whole and then decodes to "a/b",
        // while a raw slash would leave only "b".
        const QString lastSegment = url.path(QUrl::FullyEncoded).section(u'/', -1);
        EXPECT_EQ(QUrl::fromPercentEncoding(lastSegment.toUtf8()), c.name);
    }
}

}  // namespace
}  // namespace app::test
