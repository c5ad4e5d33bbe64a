#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/features/canvas/models/canvas_model.h"
#include "app/features/canvas/views/excalidraw_page_keeper.h"
#include "platform/async/timer.h"
#include "platform/web/web_view.h"

namespace app {

class ExcalidrawScreen;

// The life of one drawing screen: the page text, the web view and its page handle, the loading of the
// stored drawing, the reports of new versions, saving and clean-up. Outlives its screen for as long as
// the disposal still talks to the page (a last save, clearing the storage).
class ExcalidrawScreenState : public QObject {
    Q_OBJECT

public:
    using FolderPicker = norv::web::WebView::FolderPicker;

    // With a `keptPage` (see ExcalidrawPageKeeper) the drawing goes into that page as soon as its editor
    // has started; without, the state has its own page built and loaded first.
    ExcalidrawScreenState(ExcalidrawScreen* view, CanvasModel canvas,
                          std::function<void(CanvasModel)> onCanvasUpdated, KeptExcalidrawPage keptPage = {});
    ~ExcalidrawScreenState() override;

    static constexpr std::chrono::milliseconds kWebViewDelay{300};
    static constexpr std::chrono::milliseconds kAutoSavePeriod{30000};
    static constexpr std::chrono::milliseconds kChangeDebounce{1000};
    static constexpr std::chrono::milliseconds kLoadDelay{1000};
    // How long the loading layer waits for the page to paint the loaded drawing.
    static constexpr std::chrono::milliseconds kPaintWait{1000};
    static constexpr int kMaxRetries = 5;

    // Asks the page for its drawing and reports it; false when the page gave none (the last stored version
    // stays).
    QCoro::Task<bool> saveCurrentDiagram();
    QCoro::Task<void> fullCleanup();
    // The owner handed in a record (see ExcalidrawScreen::setCanvas).
    void didUpdateCanvas(CanvasModel canvas);
    // The screen goes away: cancels the timers and lets the page report and clear itself; the state
    // deletes itself (and the web view) when that is done.
    void dispose();

    void setFolderPicker(FolderPicker picker);

    const CanvasModel& canvas() const { return canvas_; }
    norv::web::WebView* webViewController() const { return webViewController_; }
    norv::web::WebView* webView() const { return webView_; }
    bool isEnvironmentReady() const { return isEnvironmentReady_; }
    bool isContentLoaded() const { return isContentLoaded_; }
    const std::optional<QString>& statusMessage() const { return statusMessage_; }
    const std::optional<QString>& htmlContent() const { return htmlContent_; }
    QUuid webViewKey() const { return webViewKey_; }
    bool isAutoSaving() const { return autoSaveTimer_.isActive(); }

    // Called by the screen when it builds the web view of this state.
    void attachWebView(norv::web::WebView* view);
    // The page handed in at construction, which the screen places; null when the state loads its own.
    norv::web::WebView* keptPage() const { return keptPage_; }
    // Called by the screen once it has placed the page handed in: the drawing goes into it (once the
    // page's editor has started).
    void adoptReadyPage();
    // Shows `text` in the banner; cleared after `seconds` when given (whatever the banner shows by then).
    void showMessage(const QString& text, std::optional<int> seconds = std::nullopt);

signals:
    // Something the screen shows changed.
    void changed();
    // A save could not get the drawing from its page (its process ended, or it did not answer): `message`
    // says so, for the owner to show; the last stored version stays as it is.
    void saveFailed(const QString& message);

private:
    bool mounted() const;
    QCoro::Task<void> loadHtmlContent();
    void initWebView();
    void connectPage(norv::web::WebView* view);
    void addJavaScriptHandlers(norv::web::WebView* view);
    // `editorStarted`: the page's editor is known to exist, so the drawing is handed over without a pause.
    QCoro::Task<void> onLoadStop(bool editorStarted = false);
    QCoro::Task<void> injectExcalidrawSetup();
    QCoro::Task<void> loadDiagramContent(bool editorStarted);
    // Lets the page paint what it was given, then drops the loading layer.
    void finishLoading();
    // Drops the loading layer once the view shows what the page painted.
    void showWhenFramed();
    void markContentLoaded();
    QCoro::Task<void> retryDataLoading(QJsonArray elements, QJsonObject settings, QJsonObject files);
    QCoro::Task<void> clearAllCacheAndCookies();
    QCoro::Task<void> saveBase64File(QString base64, QString fileName);
    QCoro::Task<void> processBlobUrl(QString url, QString fileName);
    QCoro::Task<void> runDisposal();
    QCoro::Task<bool> askPageForDiagram();
    void restartChangeTimer(QJsonArray arguments);
    void reportChange(const QJsonArray& arguments);
    void reportScene(const QJsonObject& scene);
    // Reports the scene a save query found, printing the query's lines; false when it found none or
    // what it found is no scene.
    bool reportFound(const QJsonValue& found, const QString& foundLine, const QString& savedLine,
                     const QString& errorLine, bool quoted);
    QCoro::Task<QString> pickFolder();
    void finishDisposalWhenIdle();
    // The page's process ended: nothing more comes from it until the view is built again.
    void pageEnded();
    void sayUnsaved(const QString& reason);

    QPointer<ExcalidrawScreen> view_;
    std::function<void(CanvasModel)> onCanvasUpdated_;
    // The record the owner last handed in; reports are copies of it.
    CanvasModel given_;
    CanvasModel canvas_;
    QPointer<norv::web::WebView> webView_;
    QPointer<norv::web::WebView> webViewController_;
    QPointer<norv::web::WebView> keptPage_;
    // The kept page's editor had not started when it was handed over: its start signal loads the drawing.
    bool awaitingEditor_ = false;
    // The page said it painted what it was given; the load has run its course.
    bool pagePainted_ = false;
    bool loadFinished_ = false;
    bool framing_ = false;
    bool isEnvironmentReady_ = false;
    bool isContentLoaded_ = false;
    // The stored drawing could not be put into the page: what the page holds then is not this drawing,
    // so nothing the page says replaces the stored content.
    bool storedSceneUnloadable_ = false;
    // The stored drawing is over the size the page can hold; it is never handed to the page.
    bool storedSceneTooLarge_ = false;
    // The page's process ended, or it let a save go unanswered: the clean-up waits on it no more.
    bool pageUnanswering_ = false;
    std::optional<QString> statusMessage_;
    std::optional<QString> htmlContent_;
    QUuid webViewKey_;
    norv::Timer initTimer_;
    norv::Timer autoSaveTimer_;
    norv::Timer changeTimer_;
    norv::Timer paintTimer_;
    std::vector<norv::Timer> messageTimers_;
    FolderPicker folderPicker_;
    bool disposed_ = false;
    bool disposalDone_ = false;
    // The page's answer to the save under way, which later saves wait for.
    struct PageQuestion {
        QPromise<void> answered;
        bool saved = false;
    };
    std::shared_ptr<PageQuestion> pageQuestion_;
};

}  // namespace app
