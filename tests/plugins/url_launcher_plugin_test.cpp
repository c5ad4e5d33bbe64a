#include "plugins/url_launcher/url_launcher_plugin.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QUrl>

#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/platform_exception.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "platform/system/url_launcher.h"
#include "tests/support/await_task.h"

namespace norv {
namespace {

using test::wait;

// Takes the place of the desktop for every scheme the tests use, so nothing is really opened.
class LaunchedUrlRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSchemes[] = {"http", "https",      "mailto", "file", "javascript",
                                               "ftp",  "norvendale", "data",   "tel"};
    LaunchedUrlRecorder() {
        for (const char* scheme : kSchemes) QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~LaunchedUrlRecorder() override {
        for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

struct UrlCase {
    const char* url;
    bool allowed;
};

const UrlCase kUrls[] = {
    {"https://example.com/도움말?q=1#top", true},
    {"http://example.com", true},
    {"HTTPS://EXAMPLE.COM/Path", true},
    {"mailto:support@example.com?subject=%EB%AC%B8%EC%9D%98", true},
    {"file:///etc/passwd", false},
    {"javascript:alert(1)", false},
    {"norvendale://settings", false},
    {"ftp://example.com/file", false},
    {"data:text/html,<script>alert(1)</script>", false},
    {"tel:+821012345678", false},
    {"", false},
    {"example.com", false},
    {"http://", false},
    {"https:///only-a-path", false},
    {"http://exa mple.com", false},
    {"mailto:", false},
    {"://no-scheme", false},
};

class UrlLauncherPluginTest : public ::testing::Test {
protected:
    Messenger messenger_;
    UrlLauncherPlugin plugin_{&messenger_};
    UrlLauncher client_{&messenger_};
    LaunchedUrlRecorder desktop_;
};

TEST_F(UrlLauncherPluginTest, OnlyWebAndMailLinksAreOpened) {
    for (const UrlCase& c : kUrls) {
        SCOPED_TRACE(c.url);
        desktop_.opened.clear();
        EXPECT_EQ(wait(client_.canLaunch(c.url)), c.allowed);
        if (c.allowed) {
            EXPECT_TRUE(wait(client_.launch(c.url)));
            ASSERT_EQ(desktop_.opened.size(), 1);
            EXPECT_EQ(desktop_.opened.front(), QUrl(c.url));
        } else {
            const PlatformException error = test::failureOf<PlatformException>(client_.launch(c.url));
            EXPECT_EQ(error.code, error_codes::kUnsupportedScheme);
            EXPECT_TRUE(desktop_.opened.isEmpty());
        }
    }
}

TEST_F(UrlLauncherPluginTest, AMissingOrNonTextUrlIsRefused) {
    const MethodChannel channel(channel_names::kUrlLauncher, &messenger_);
    for (const QVariant& arguments :
         {QVariant(), QVariant(QVariantMap{{"url", 7}}), QVariant(QVariantMap{})}) {
        EXPECT_FALSE(wait(channel.invokeMethod("canLaunch", arguments)).toBool());
        EXPECT_EQ(test::failureOf<PlatformException>(channel.invokeMethod("launch", arguments)).code,
                  error_codes::kUnsupportedScheme);
    }
    EXPECT_TRUE(desktop_.opened.isEmpty());
}

}  // namespace
}  // namespace norv

#include "url_launcher_plugin_test.moc"
