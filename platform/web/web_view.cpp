#include "platform/web/web_view.h"

#include <dlfcn.h>

#include <QDebug>
#include <QFileInfo>
#include <QLibrary>
#include <QTimer>

#include "platform/web/engine_sandbox.h"

namespace norv::web {

namespace {

// The engine library's maker of views (engine/engine_web_view.cpp).
using MakeView = WebView* (*)(QWidget* parent);
constexpr char kMakeView[] = "norv_make_web_view";

// The engine's library lies beside this one.
QString engineLibraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&engineLibraryPath), &info) == 0 || !info.dli_fname) return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + u'/' +
           QStringLiteral(NORV_WEB_ENGINE_FILE);
}

MakeView loadEngine() {
    // The engine reads this when it starts, with the first view.
    runEngineWithoutSandboxWhereNeeded();
    // Never unloaded: the engine keeps its threads and its process helpers until the program ends.
    static QLibrary library;
    const QString path = engineLibraryPath();
    library.setFileName(path);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (library.load())
        if (auto make = reinterpret_cast<MakeView>(library.resolve(kMakeView))) return make;
    qWarning().noquote() << QStringLiteral("Web views are not available: ") +
                                (path.isEmpty() ? QStringLiteral("the engine's library was not found")
                                                : library.errorString());
    return nullptr;
}

// Stands in for a view of the engine when its library could not be loaded: shows nothing, and every load
// finishes failed, as a page that could not be loaded does.
class UnavailableWebView final : public WebView {
public:
    using WebView::WebView;

    void loadAsset(const QString&) override { fail(); }
    void loadHtml(const QString&, const QUrl&) override { fail(); }
    void loadLocalFile(const QString&) override { fail(); }
    QUrl url() const override { return QUrl(); }
    void addHandler(const QString&, WebHandler) override {}
    QCoro::Task<QJsonValue> evaluateScript(const QString&, std::chrono::milliseconds) override {
        co_return QJsonValue();
    }
    bool pageProcessEnded() const override { return false; }
    void setConsoleHandler(ConsoleHandler) override {}
    void setFolderPicker(FolderPicker) override {}
    void afterFrames(int, std::function<void()> shown) override { shown(); }
    void clearCache() override {}
    void addUserAgentSuffix(const QString&) override {}
    QWebEngineView* engineView() const override { return nullptr; }

private:
    // After the call, as the engine reports a load.
    void fail() {
        QTimer::singleShot(0, this, [this] { emit loadFinished(false); });
    }
};

}  // namespace

QString consoleLine(const QString& message) {
    QString line = message.section(QLatin1Char('\n'), 0, 0);
    if (line.size() > kConsoleLineLength) line = line.left(kConsoleLineLength) + QStringLiteral("…");
    return line;
}

QCoro::Task<QJsonValue> WebView::runScript(const QString& script) {
    try {
        auto evaluating = evaluateScript(script);
        co_return co_await evaluating;
    } catch (const ScriptFailure&) {
        co_return QJsonValue();
    }
}

WebView* WebView::create(QWidget* parent) {
    static const MakeView make = loadEngine();
    if (make) return make(parent);
    return new UnavailableWebView(parent);
}

}  // namespace norv::web
