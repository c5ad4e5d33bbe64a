#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUuid>
#include <QVBoxLayout>
#include <QVariant>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <exception>
#include <memory>
#include <optional>

#include "platform/async/background.h"
#include "platform/state/errors.h"
#include "platform/web/app_scheme.h"
#include "platform/web/engine/web_bridge.h"
#include "platform/web/engine/web_profile.h"
#include "platform/web/file_names.h"
#include "platform/web/web_view.h"

namespace norv::web {

class WebPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    WebView::ConsoleHandler consoleHandler;

protected:
    // Only warnings and errors, each cut to one short line: a page logs what it holds (a drawing, a note),
    // and that never belongs on the console.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        if (!consoleHandler || level == InfoMessageLevel) return;
        ConsoleMessage forwarded{
            level == ErrorMessageLevel ? ConsoleMessage::Level::Error : ConsoleMessage::Level::Warning,
            consoleLine(message), line, source};
        consoleHandler(forwarded);
    }
};

namespace {

// Carries one script value from the engine's callback to the awaiting coroutine, or says why none comes.
class ScriptAnswer : public QObject {
    Q_OBJECT
public:
    QString failure;
signals:
    void arrived(const QJsonValue& value);
};

}  // namespace

// A view of the engine: the one kind of WebView there is once the engine's library is loaded.
class EngineWebView final : public WebView {
public:
    explicit EngineWebView(QWidget* parent);

    void loadAsset(const QString& relativePath) override;
    void loadHtml(const QString& html, const QUrl& baseUrl) override;
    void loadLocalFile(const QString& path) override;
    QUrl url() const override;
    void addHandler(const QString& name, WebHandler handler) override;
    QCoro::Task<QJsonValue> evaluateScript(const QString& script, std::chrono::milliseconds limit) override;
    bool pageProcessEnded() const override { return processEnded_; }
    void setConsoleHandler(ConsoleHandler handler) override;
    void setFolderPicker(FolderPicker picker) override;
    void afterFrames(int frames, std::function<void()> shown) override;
    void clearCache() override;
    void addUserAgentSuffix(const QString& suffix) override;
    QWebEngineView* engineView() const override { return view_; }

private:
    // Shows why the page went in its place, or the page again.
    void showFailure(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void clearFailure();
    void startDownload(QWebEngineDownloadRequest* download);
    QCoro::Task<void> finishDownload(QString stagedPath, QString suggestedName);

    QWebEngineView* view_;
    WebPage* page_;
    WebBridge* bridge_;
    QLabel* failure_;
    FolderPicker folderPicker_;
    // Until the next load: the engine never answers a script of a page whose process has ended.
    bool processEnded_ = false;
    // Downloads are written here first: the engine wants an answer at once, the user's folder comes later.
    std::unique_ptr<QTemporaryDir> staging_;
};

EngineWebView::EngineWebView(QWidget* parent)
    : WebView(parent),
      view_(new QWebEngineView(this)),
      page_(new WebPage(webProfile(), view_)),
      bridge_(new WebBridge(page_)),
      failure_(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    failure_->setObjectName(QStringLiteral("webViewFailure"));
    failure_->setTextFormat(Qt::PlainText);
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setWordWrap(true);
    failure_->setContentsMargins(24, 24, 24, 24);
    failure_->hide();
    layout->addWidget(failure_);
    view_->setPage(page_);

    auto* channel = new QWebChannel(page_);
    channel->registerObject(QStringLiteral("norvBridge"), bridge_);
    page_->setWebChannel(channel);
    QWebEngineScript bridgeScript;
    bridgeScript.setName(QStringLiteral("norv-bridge"));
    bridgeScript.setSourceCode(WebBridge::pageScript());
    bridgeScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridgeScript.setWorldId(QWebEngineScript::MainWorld);
    bridgeScript.setRunsOnSubFrames(false);
    page_->scripts().insert(bridgeScript);

    connect(page_, &QWebEnginePage::loadFinished, this, &WebView::loadFinished);
    // The engine survives the process of one page; the page is gone, and the view says so in its place.
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                processEnded_ = true;
                showFailure(status, exitCode);
                emit renderProcessEnded();
            });
    connect(webProfile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* download) {
                if (download->page() == page_) startDownload(download);
            });
}

void EngineWebView::loadAsset(const QString& relativePath) {
    clearFailure();
    page_->load(appUrl(relativePath));
}

void EngineWebView::loadHtml(const QString& html, const QUrl& baseUrl) {
    clearFailure();
    page_->setHtml(html, baseUrl);
}

void EngineWebView::loadLocalFile(const QString& path) {
    clearFailure();
    page_->load(localFileUrl(path));
}

void EngineWebView::showFailure(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    QString reason;
    switch (status) {
        case QWebEnginePage::NormalTerminationStatus:
            reason = QStringLiteral("페이지를 그리는 프로세스가 끝났습니다");
            break;
        case QWebEnginePage::AbnormalTerminationStatus:
            reason = QStringLiteral("페이지를 그리는 프로세스가 오류로 끝났습니다 (코드 %1)").arg(exitCode);
            break;
        case QWebEnginePage::CrashedTerminationStatus:
            reason =
                QStringLiteral("페이지를 그리는 프로세스가 비정상 종료되었습니다 (코드 %1)").arg(exitCode);
            break;
        case QWebEnginePage::KilledTerminationStatus:
            reason = QStringLiteral("페이지를 그리는 프로세스가 강제로 종료되었습니다");
            break;
    }
    qWarning().noquote() << QStringLiteral("The process of a web page ended (status %1, code %2)")
                                .arg(int(status))
                                .arg(exitCode);
    failure_->setText(QStringLiteral("페이지를 표시할 수 없습니다: ") + reason);
    view_->hide();
    failure_->show();
}

void EngineWebView::clearFailure() {
    // A load starts a new process for the page.
    processEnded_ = false;
    if (failure_->isHidden()) return;
    failure_->hide();
    failure_->clear();
    view_->show();
}

QUrl EngineWebView::url() const {
    return page_->url();
}

void EngineWebView::addHandler(const QString& name, WebHandler handler) {
    bridge_->addHandler(name, std::move(handler));
}

QCoro::Task<QJsonValue> EngineWebView::evaluateScript(const QString& script,
                                                      std::chrono::milliseconds limit) {
    if (processEnded_) throw ScriptFailure("페이지의 프로세스가 끝나 스크립트를 실행할 수 없습니다");
    // Lives in this frame, not with the view: the engine answers a pending script with an empty value
    // when the page goes away, and the awaiting coroutine then ends with null.
    ScriptAnswer answer;
    QPointer<ScriptAnswer> guard(&answer);
    page_->runJavaScript(script, QWebEngineScript::MainWorld, [guard](const QVariant& value) {
        if (guard) emit guard->arrived(QJsonValue::fromVariant(value));
    });
    // Nor does it answer once the page's process has ended.
    connect(this, &WebView::renderProcessEnded, &answer, [guard] {
        if (!guard) return;
        guard->failure = QStringLiteral("페이지의 프로세스가 스크립트 실행 중에 끝났습니다");
        emit guard->arrived(QJsonValue());
    });
    auto arriving = qCoro(&answer, &ScriptAnswer::arrived, limit);
    const std::optional<QJsonValue> value = co_await arriving;
    if (!value) {
        throw ScriptFailure(QStringLiteral("페이지가 %1초 안에 답하지 않았습니다")
                                .arg(double(limit.count()) / 1000)
                                .toStdString());
    }
    if (!answer.failure.isEmpty()) throw ScriptFailure(answer.failure.toStdString());
    co_return *value;
}

void EngineWebView::setConsoleHandler(ConsoleHandler handler) {
    page_->consoleHandler = std::move(handler);
}

void EngineWebView::setFolderPicker(FolderPicker picker) {
    folderPicker_ = std::move(picker);
}

void EngineWebView::afterFrames(int frames, std::function<void()> shown) {
    // The engine draws the page into a scene of its own, which the view renders into the window once a
    // frame of the page has arrived.
    auto* scene = qobject_cast<QQuickWidget*>(view_->focusProxy());
    if (!scene || !scene->quickWindow() || frames <= 0) {
        shown();
        return;
    }
    auto left = std::make_shared<int>(frames);
    auto connection = std::make_shared<QMetaObject::Connection>();
    // Queued: the window is still rendering when it says so.
    *connection = connect(
        scene->quickWindow(), &QQuickWindow::afterRendering, this,
        [left, connection, shown = std::move(shown)] {
            // Calls queued before the disconnection still arrive.
            if (*left <= 0 || --*left > 0) return;
            disconnect(*connection);
            shown();
        },
        Qt::QueuedConnection);
}

void EngineWebView::clearCache() {
    webProfile()->clearHttpCache();
}

void EngineWebView::addUserAgentSuffix(const QString& suffix) {
    const QString agent = webProfile()->httpUserAgent();
    if (!agent.endsWith(suffix)) webProfile()->setHttpUserAgent(agent + suffix);
}

void EngineWebView::startDownload(QWebEngineDownloadRequest* download) {
    if (!staging_) staging_ = std::make_unique<QTemporaryDir>();
    const QString suggested = download->suggestedFileName();
    const QString stagedName = QUuid::createUuid().toString(QUuid::WithoutBraces);
    download->setDownloadDirectory(staging_->path());
    download->setDownloadFileName(stagedName);
    const QString stagedPath = QDir(staging_->path()).filePath(stagedName);
    QPointer<EngineWebView> self(this);
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this,
            [self, download, stagedPath, suggested] {
                if (!self || !download->isFinished()) return;
                if (download->state() == QWebEngineDownloadRequest::DownloadCompleted) {
                    self->finishDownload(stagedPath, suggested);
                } else {
                    QFile::remove(stagedPath);
                    emit self->downloadFailed(safeFileName(suggested), download->interruptReasonString());
                }
            });
    download->accept();
    emit downloadStarted(download->url(), suggested);
}

QCoro::Task<void> EngineWebView::finishDownload(QString stagedPath, QString suggestedName) {
    const QString fileName = safeFileName(suggestedName);
    QPointer<EngineWebView> self(this);
    QString folder;
    if (folderPicker_) {
        auto picking = folderPicker_();
        folder = co_await picking;
    }
    if (folder.isEmpty()) {
        QFile::remove(stagedPath);
        if (self) emit self->downloadFailed(fileName, QStringLiteral("cancelled"));
        co_return;
    }
    // Named before it is awaited: gcc destroys the captures of a lambda made inside a co_await twice.
    auto reading = runInBackground([stagedPath] {
        QFile staged(stagedPath);
        const QByteArray bytes = staged.open(QIODevice::ReadOnly) ? staged.readAll() : QByteArray();
        staged.remove();
        return bytes;
    });
    const QByteArray bytes = co_await reading;
    try {
        auto writing = writeFileInside(folder, fileName, bytes);
        const QString target = co_await writing;
        if (self) emit self->downloadSaved(target);
    } catch (const std::exception& error) {
        if (self) emit self->downloadFailed(fileName, norv::describeError(error));
    }
}

}  // namespace norv::web

// What WebView::create calls, once it has loaded this library.
extern "C" Q_DECL_EXPORT norv::web::WebView* norv_make_web_view(QWidget* parent) {
    return new norv::web::EngineWebView(parent);
}

#include "engine_web_view.moc"
