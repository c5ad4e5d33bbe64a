#include "app/common/services/url_launcher_service.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <stdexcept>

#include "app/common/widgets/snack_bar.h"
#include "tests/support/await_task.h"

namespace app::test {
namespace {

struct LinkCase {
    QString link;
    QString opened;   // empty: nothing is opened
    QString message;  // empty: none
};

// The messages of the snack bars shown on `window`.
QStringList shownMessages(const QWidget& window) {
    QStringList out;
    for (const SnackBar* bar : window.findChildren<SnackBar*>()) out.append(bar->text());
    return out;
}

class UrlLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        UrlLauncherService::setOpener([this](const QUrl& url) {
            // Recorded before the throw or the refusal, so failed attempts are listed too.
            opened.append(url.toString());
            if (url.host() == QLatin1String("throws.example")) throw std::runtime_error("no handler");
            return url.host() != QLatin1String("refused.example");
        });
    }
    // The opener is static and its lambda holds this fixture's pointer, so it must be taken out
    // before the fixture is destroyed.
    void TearDown() override { UrlLauncherService::setOpener({}); }

    QStringList opened;
};

TEST_F(UrlLauncherTest, OnlyWebLinksAreOpenedAndFailuresAreShown) {
    const QString invalid = QStringLiteral("유효하지 않은 링크입니다.");
    const QString cannot = QStringLiteral("링크를 열 수 없어요.");
    // Spaces are trimmed and a link without a scheme gets https. The opener records
    // QUrl::toString(), which decodes escaped letters for display, while a lone percent sign comes
    // back as %25.
    const QList<LinkCase> cases = {
        {QStringLiteral("  https://example.com/a?b=1 "), QStringLiteral("https://example.com/a?b=1"),
         QString()},
        {QStringLiteral("example.com/path"), QStringLiteral("https://example.com/path"), QString()},
        {QStringLiteral("https://example.com/%ED%95%9C%EA%B8%80"), QStringLiteral("https://example.com/한글"),
         QString()},
        {QStringLiteral("https://example.com/100%"), QStringLiteral("https://example.com/100%25"), QString()},
        {QStringLiteral("   "), QString(), invalid},
        {QStringLiteral("javascript:alert(1)"), QString(), invalid},
        {QStringLiteral("file:///etc/passwd"), QString(), invalid},
        {QStringLiteral("https://refused.example"), QStringLiteral("https://refused.example"), cannot},
        {QStringLiteral("https://throws.example"), QStringLiteral("https://throws.example"), cannot},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        opened.clear();
        // A new window for each row, so bars from an earlier row are not counted.
        QWidget window;
        window.resize(400, 300);
        window.show();
        const bool result = norv::test::wait(UrlLauncherService::launch(c.link, &window));
        // Success needs both an opened URL and no message: the refused host has a URL but also a
        // message, so false is expected.
        EXPECT_EQ(result, !c.opened.isEmpty() && c.message.isEmpty());
        EXPECT_EQ(opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened});
        EXPECT_EQ(shownMessages(window), c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
    // Without a screen nothing is shown, and nothing fails.
    EXPECT_FALSE(norv::test::wait(UrlLauncherService::launch(QStringLiteral("javascript:x"), nullptr)));
}

}  // namespace
}  // namespace app::test
