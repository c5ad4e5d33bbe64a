#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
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

// Where the engine's library is missing: a view that shows nothing, whose loads finish failed and whose
// scripts answer null, and a line on the console that says why.
void checkAViewWithoutTheEngineFailsItsLoads() {
    std::unique_ptr<norv::web::WebView> view(norv::web::WebView::create());
    EXPECT_EQ(view->engineView(), nullptr);
    EXPECT_FALSE(mapped(u"libQt6WebEngineCore"_s));
    QSignalSpy loaded(view.get(), &norv::web::WebView::loadFinished);
    view->loadAsset(u"page.html"_s);
    ASSERT_TRUE(norv::test::waitUntil([&] { return !loaded.isEmpty(); }));
    EXPECT_FALSE(loaded.first().first().toBool());
    EXPECT_EQ(norv::test::wait(view->runScript(u"1 + 1"_s)), QJsonValue());
}

// Runs `testCase` of this program in a process of its own, with `environment`, and answers its output;
// the case passed when `passed` holds.
QString runAlone(const QString& testCase, QProcessEnvironment environment, bool* passed) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    environment.insert(QString::fromLatin1(kChildVariable), u"1"_s);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=WebEngineLoading."_s + testCase});
    const bool finished = child.waitForFinished(3 * norv::test::kWaitTimeoutMs);
    const QString output = QString::fromUtf8(child.readAll());
    *passed = finished && child.exitCode() == 0 && output.contains(u"[  PASSED  ] 1 test"_s);
    return output;
}

TEST(WebEngineLoading, TheEngineIsMappedOnlyOnceTheFirstWebViewIsMade) {
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        checkTheEngineComesWithTheFirstView();
        return;
    }
    bool passed = false;
    const QString output = runAlone(u"TheEngineIsMappedOnlyOnceTheFirstWebViewIsMade"_s,
                                    QProcessEnvironment::systemEnvironment(), &passed);
    EXPECT_TRUE(passed) << output.toStdString();
}

TEST(WebEngineLoading, WithoutTheEnginesLibraryViewsFailTheirLoads) {
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        checkAViewWithoutTheEngineFailsItsLoads();
        return;
    }
    // The engine's library is looked for beside the web views' own: a copy of that one in a folder of its
    // own, found first, has no engine beside it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString library =
        QFileInfo(QCoreApplication::applicationFilePath()).dir().filePath(u"libnorv_web.so"_s);
    ASSERT_TRUE(QFile::copy(library, folder.filePath(u"libnorv_web.so"_s)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LD_LIBRARY_PATH"_s, folder.path());
    bool passed = false;
    const QString output = runAlone(u"WithoutTheEnginesLibraryViewsFailTheirLoads"_s, environment, &passed);
    EXPECT_TRUE(passed) << output.toStdString();
    EXPECT_TRUE(output.contains(u"Web views are not available: "_s)) << output.toStdString();
}

}  // namespace
