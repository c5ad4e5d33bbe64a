// The page of the chat screen's mind-map panel, built from web/markmap into the assets, in a real web view
// under X: it draws outlines sent to window.setMarkmapContent, zooms through the first instance and calls
// the panel's handlers.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/common/assets.h"
#include "platform/web/app_scheme.h"
#include "platform/web/web_view.h"
#include "tests/support/await_task.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

const bool markmapPanelSandboxOff = qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");

class MarkmapPanelPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile file(assetPath(QStringLiteral("markmap/index.html")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        for (const char* name : {"onMarkmapPageReady", "onMarkmapReady"})
            view.addHandler(QString::fromLatin1(name), [this, name](QJsonArray) -> QCoro::Task<QJsonValue> {
                calls.append(QString::fromLatin1(name));
                co_return QJsonValue(true);
            });
        view.resize(800, 600);
        view.show();
        view.loadHtml(QString::fromUtf8(file.readAll()), norv::web::appUrl(QStringLiteral("markmap/")));
        ASSERT_TRUE(norv::test::waitUntil(
            [&] { return calls.contains(QStringLiteral("onMarkmapPageReady")); }, 60000));
    }

    QJsonValue script(const QString& source) { return norv::test::wait(view.runScript(source)); }

    // Sends an outline as the panel does: escaped for a template literal.
    void send(QString outline) {
        outline.replace(u"\\"_qs, u"\\\\"_qs)
            .replace(u"`"_qs, u"\\`"_qs)
            .replace(u"$"_qs, u"\\$"_qs)
            .replace(u"\n"_qs, u"\\n"_qs)
            .replace(u"\r"_qs, u"\\r"_qs);
        script(u"window.setMarkmapContent(`"_qs + outline + u"`)"_qs);
    }

    std::unique_ptr<norv::web::WebView> made{norv::web::WebView::create()};
    norv::web::WebView& view = *made;
    QStringList calls;
};

TEST_F(MarkmapPanelPageTest, AnOutlineIsDrawnAsTextAndTheReadyHandlerHearsOfIt) {
    send(
        u"# 주제 `${window.pwned = 1}` \\ 끝\r\n## </script><script>window.pwned = 2</script>\n"
        u"## <img src=x onerror=\"window.pwned = 3\">"_qs);
    ASSERT_TRUE(norv::test::waitUntil([&] { return calls.contains(u"onMarkmapReady"_qs); }));
    // Backticks, "${", backslashes and CRLF line ends arrive unchanged (the backticks make inline code).
    const QString text = script(u"document.getElementById('mindmap').textContent"_qs).toString();
    for (const QString& shown :
         {u"주제 ${window.pwned = 1} \\ 끝"_qs, u"</script><script>window.pwned = 2</script>"_qs,
          u"<img src=x onerror=\"window.pwned = 3\">"_qs})
        EXPECT_TRUE(text.contains(shown)) << shown.toStdString() << "\n" << text.toStdString();
    EXPECT_EQ(script(u"typeof window.pwned"_qs).toString(), u"undefined"_qs);
    EXPECT_EQ(script(u"document.querySelectorAll('img').length"_qs).toInt(-1), 0);
    EXPECT_EQ(script(u"document.scripts.length"_qs).toInt(-1), 1);
}

TEST_F(MarkmapPanelPageTest, TheFirstInstanceZoomsToTheScaleAskedFor) {
    send(u"# 하나\n## 둘"_qs);
    ASSERT_TRUE(norv::test::waitUntil([&] { return calls.contains(u"onMarkmapReady"_qs); }));
    EXPECT_EQ(script(u"window.markmap.autoLoader.instances.length"_qs).toInt(), 1);
    script(u"window.markmap.autoLoader.instances[0].zoom.scaleTo(3.9)"_qs);
    EXPECT_NEAR(script(u"window.markmap.autoLoader.instances[0].zoom.scale"_qs).toDouble(), 3.9, 1e-9);
    // A second outline replaces the first in the same instance.
    send(u"# 셋"_qs);
    EXPECT_EQ(script(u"window.markmap.autoLoader.instances.length"_qs).toInt(), 1);
    ASSERT_TRUE(norv::test::waitUntil([&] {
        return script(u"document.getElementById('mindmap').textContent"_qs).toString().contains(u"셋"_qs);
    }));
}

// An outline sent while the page cannot draw (its view hidden) is drawn and fitted once it can, and only then
// is the handler told: a zoom asked for after that stays, whatever the map's own drawing does next.
TEST_F(MarkmapPanelPageTest, AZoomAskedForOnceTheOutlineIsReadyIsNotUndoneByItsDrawing) {
    view.hide();
    send(u"# 하나\n## 둘"_qs);
    view.show();
    ASSERT_TRUE(norv::test::waitUntil([&] { return calls.contains(u"onMarkmapReady"_qs); }));
    script(u"window.markmap.autoLoader.instances[0].zoom.scaleTo(3.9)"_qs);
    // Two frames later, anything the drawing had left to do is done.
    script(
        u"window.framesSeen = 0; requestAnimationFrame(() => requestAnimationFrame(() => window.framesSeen = 2))"_qs);
    ASSERT_TRUE(norv::test::waitUntil([&] { return script(u"window.framesSeen"_qs).toInt() == 2; }));
    EXPECT_NEAR(script(u"window.markmap.autoLoader.instances[0].zoom.scale"_qs).toDouble(), 3.9, 1e-9);
}

}  // namespace
}  // namespace app::test
