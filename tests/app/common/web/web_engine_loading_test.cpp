#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "platform/web/app_scheme.h"
#include "platform/web/web_view.h"
#include "tests/support/await_task.h"
#include "tests/support/wait.h"

namespace {

using namespace Qt::StringLiterals;

bool mapped(const QString& library) {
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && QString::fromUtf8(maps.readAll()).contains(library);
}

const char kChildVariable[] = "NORV_TEST_WEB_ENGINE_CHILD";

// In a process of its own (the case below runs it): there nothing else can have made a web view first.
void checkTheEngineComesWithTheFirstView() {
    ASSERT_FALSE(mapped(u"libQt6WebEngineCore"_s));
    ASSERT_FALSE(mapped(u"libnorv_web_engine"_s));

    QTemporaryDir assets;
    ASSERT_TRUE(assets.isValid());
    QFile page(assets.filePath(u"page.html"_s));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<!doctype html><html><body>served</body></html>");
    page.close();
    norv::web::setAssetFolder(assets.path());

    std::unique_ptr<norv::web::WebView> view(norv::web::WebView::create());
    EXPECT_TRUE(mapped(u"libQt6WebEngineCore"_s));
    ASSERT_NE(view->engineView(), nullptr);
    // The scheme of the bundled pages was registered when the library came, before the engine started:
    // the page is served from the asset folder under the application's origin.
    QSignalSpy loaded(view.get(), &norv::web::WebView::loadFinished);
    view->resize(300, 200);
    view->show();
    view->loadAsset(u"page.html"_s);
    ASSERT_TRUE(norv::test::waitUntil([&] { return !loaded.isEmpty(); }));
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_EQ(view->url(), norv::web::appUrl(u"page.html"_s));
    EXPECT_EQ(norv::test::wait(view->runScript(u"document.body.textContent"_s)).toString(), u"served"_s);
}

TEST(WebEngineLoading, TheEngineIsMappedOnlyOnceTheFirstWebViewIsMade) {
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        checkTheEngineComesWithTheFirstView();
        return;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), u"1"_s);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=WebEngineLoading.TheEngineIsMappedOnlyOnceTheFirstWebViewIsMade"_s});
    ASSERT_TRUE(child.waitForFinished(3 * norv::test::kWaitTimeoutMs));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test"_s)) << output.toStdString();
}

}  // namespace
