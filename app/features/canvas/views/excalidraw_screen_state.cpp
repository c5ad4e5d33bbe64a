/*
 * Carries one drawing between its stored record and the web page that edits it. The page is either
 * built by the screen, once its text is read and a short delay is over, or handed in; both routes
 * meet in connectPage. Saves run from a timer or on request, ask the page for its scene and report
 * it to the owner's callback. dispose starts a last save and the clearing, after which the object
 * deletes itself. The coroutines here can outlive it, so after a wait they touch members only once
 * a QPointer shows it still exists.
 */
#include "app/features/canvas/views/excalidraw_screen_state.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QUrl>
#include <exception>
#include <stdexcept>

#include "app/common/assets.h"
#include "app/common/console.h"
#include "app/features/canvas/views/excalidraw_scene.h"
#include "app/features/canvas/views/excalidraw_screen.h"
#include "app/features/canvas/views/excalidraw_scripts.h"
#include "platform/async/background.h"
#include "platform/state/errors.h"
#include "platform/web/app_scheme.h"
#include "platform/web/file_names.h"

namespace app {

namespace {

QString canvasLabel(const CanvasModel& canvas) {
    return canvas.id.value_or(QStringLiteral("신규"));
}

// A value the page answered that carries something: neither absent nor the text "null".
bool holdsValue(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return false;
    return !(value.isString() && value.toString() == QLatin1String("null"));
}

QString pageValueText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return jsonLiteral(value);
}

}  // namespace

// Members are initialised in declaration order, given_ before canvas_, so given_ copies the record
// before canvas_ moves from it; swapping the two declarations would leave given_ with a moved-from
// value. awaitingEditor_ can start as true only with a page handed in.
ExcalidrawScreenState::ExcalidrawScreenState(ExcalidrawScreen* view, CanvasModel canvas,
                                             std::function<void(CanvasModel)> onCanvasUpdated,
                                             KeptExcalidrawPage keptPage)
    : view_(view),
      onCanvasUpdated_(std::move(onCanvasUpdated)),
      given_(canvas),
      canvas_(std::move(canvas)),
      keptPage_(keptPage.view),
      awaitingEditor_(keptPage.view && !keptPage.editorStarted),
      webViewKey_(QUuid::createUuid()) {
    // The pages are served from the program's assets unless someone (a test) chose another folder.
    if (norv::web::assetFolder().isEmpty()) norv::web::setAssetFolder(assetPath(QString()));
    // A drawing larger than the page can hold is refused before the page is built: told at once, never
    // handed to the page, and the stored row keeps it as it is.
    try {
        checkSceneTextSize(canvas_.content);
    } catch (const SceneFormatError& error) {
        const QString reason = norv::describeError(error);
        printLine(QStringLiteral("저장된 콘텐츠를 불러오지 않음: ") + reason);
        storedSceneTooLarge_ = true;
        storedSceneUnloadable_ = true;
        showMessage(QStringLiteral("저장된 그림을 읽을 수 없습니다: ") + reason);
    }
    if (keptPage_) {
        // The page is loaded, or loading: nothing to read or wait for here.
        isEnvironmentReady_ = true;
    } else {
        loadHtmlContent();
        initTimer_ = norv::Timer::singleShot(kWebViewDelay, [this] { initWebView(); });
    }
    autoSaveTimer_ = norv::Timer::periodic(kAutoSavePeriod, [this] {
        if (isContentLoaded_ && webViewController_) saveCurrentDiagram();
    });
}

ExcalidrawScreenState::~ExcalidrawScreenState() {
    // After dispose the view has no parent, so this is what frees it. If a parent deleted it
    // earlier, the QPointer is null and delete does nothing.
    delete webView_.data();
    // A page handed in that the screen never placed.
    delete keptPage_.data();
}

bool ExcalidrawScreenState::mounted() const {
    return !disposed_ && view_;
}

void ExcalidrawScreenState::setFolderPicker(FolderPicker picker) {
    folderPicker_ = std::move(picker);
    if (webView_) webView_->setFolderPicker(folderPicker_);
}

QCoro::Task<QString> ExcalidrawScreenState::pickFolder() {
    if (folderPicker_) {
        auto picking = folderPicker_();
        co_return co_await picking;
    }
    co_return QFileDialog::getExistingDirectory(view_, QString());
}

QCoro::Task<void> ExcalidrawScreenState::loadHtmlContent() {
    QPointer<ExcalidrawScreenState> self(this);
    // The folder is read here and the path captured by value, so the background work touches
    // nothing of this object, which may be gone before it ends.
    const QString path = norv::web::assetFolder() + QStringLiteral("/excalidraw/index.html");
    auto reading = norv::runInBackground([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
        }
        return QString::fromUtf8(file.readAll());
    });
    try {
        const QString html = co_await reading;
        if (!self) co_return;
        htmlContent_ = html;
        printLine(QStringLiteral("HTML 콘텐츠 로드 완료"));
        if (mounted()) emit changed();
    } catch (...) {
        printFailure(QStringLiteral("HTML 콘텐츠 로드 실패: "), std::current_exception());
    }
}

void ExcalidrawScreenState::initWebView() {
    if (!mounted()) return;
    isEnvironmentReady_ = true;
    emit changed();
}

void ExcalidrawScreenState::attachWebView(norv::web::WebView* view) {
    connectPage(view);
    connect(view, &norv::web::WebView::loadFinished, this, [this] { onLoadStop(); });
    // Our own origin, so that the page's handler calls are served and its assets come from the program.
    view->loadHtml(*htmlContent_, norv::web::appUrl(QStringLiteral("excalidraw/index.html")));
}

void ExcalidrawScreenState::adoptReadyPage() {
    norv::web::WebView* view = keptPage_;
    keptPage_ = nullptr;
    if (!view) return;
    connectPage(view);
    // The page's own load may still finish later; the editor's start is what the drawing waits for.
    if (!awaitingEditor_) onLoadStop(true);
}

// Both handles point to the same view: webView_ stands for the widget to place and delete,
// webViewController_ for the right to run scripts in it. The clean-up drops the second and keeps
// the first.
void ExcalidrawScreenState::connectPage(norv::web::WebView* view) {
    webView_ = view;
    webViewController_ = view;
    // Captures of a coroutine lambda live in the lambda object, not in the coroutine, so self must
    // not be read after the wait.
    view->setFolderPicker([self = QPointer<ExcalidrawScreenState>(this)]() -> QCoro::Task<QString> {
        if (!self) co_return QString();
        auto picking = self->pickFolder();
        co_return co_await picking;
    });
    view->setConsoleHandler([](const norv::web::ConsoleMessage& message) {
        printLine(QStringLiteral("Console: ") + message.message);
    });
    addJavaScriptHandlers(view);
    connect(view, &norv::web::WebView::renderProcessEnded, this, &ExcalidrawScreenState::pageEnded);
    connect(view, &norv::web::WebView::downloadStarted, this,
            [this](const QUrl& url, const QString& suggested) {
                printLine(QStringLiteral("다운로드 요청 URL: ") + url.toString());
                const QString name = norv::web::safeFileName(suggested, QStringLiteral("excalidraw-file"));
                if (mounted() && url.scheme() != QLatin1String("blob"))
                    showMessage(name + QStringLiteral(" 다운로드 중..."));
            });
    connect(view, &norv::web::WebView::downloadSaved, this, [this](const QString& path) {
        const QString name = path.section(u'/', -1);
        if (mounted()) showMessage(name + QStringLiteral(" 파일이 다운로드되었습니다."), 3);
    });
    connect(view, &norv::web::WebView::downloadFailed, this, [this](const QString&, const QString& reason) {
        if (!mounted()) return;
        if (reason == QLatin1String("cancelled")) {
            showMessage(QStringLiteral("다운로드가 취소되었습니다."));
        } else {
            showMessage(QStringLiteral("다운로드 실패: ") + reason, 3);
        }
    });
}

void ExcalidrawScreenState::pageEnded() {
    printLine(QStringLiteral("그림 페이지의 프로세스가 끝남: ") + canvasLabel(canvas_));
    pageUnanswering_ = true;
    // Nothing to pull from it any more; a save the owner asks for says what it could not get.
    autoSaveTimer_.cancel();
    paintTimer_.cancel();
    // The view says in the page's place why it is gone, which the loading layer would hide.
    markContentLoaded();
}

void ExcalidrawScreenState::sayUnsaved(const QString& reason) {
    // Both values go into one arg call, which fills the places in a single pass; with two chained
    // calls a title containing %2 would have the reason written into it.
    const QString message =
        QStringLiteral(
            "캔버스 \"%1\"의 최신 내용을 페이지에서 가져오지 못했습니다: %2. 마지막으로 저장된 그림이 "
            "유지되며, 그 뒤의 변경은 저장되지 않았을 수 있습니다.")
            .arg(canvas_.title, reason);
    // The banner needs a screen, the signal does not: a last save that fails during disposal can
    // still reach the owner through it.
    if (mounted()) showMessage(message);
    emit saveFailed(message);
}

// Messages do not cancel one another's timers. One shown for 3 seconds and replaced after 2 by one
// without a limit takes that one down a second later.
void ExcalidrawScreenState::showMessage(const QString& text, std::optional<int> seconds) {
    statusMessage_ = text;
    if (seconds) {
        std::erase_if(messageTimers_, [](const norv::Timer& timer) { return !timer.isActive(); });
        messageTimers_.push_back(norv::Timer::singleShot(std::chrono::seconds(*seconds), [this] {
            if (!mounted()) return;
            statusMessage_.reset();
            emit changed();
        }));
    }
    emit changed();
}

// Built on given_, so a report carries the owner's latest id, title and folder with the page's
// scene. canvas_ is set before the callback, so a renamed or moved record the owner hands back
// from inside it is not overwritten.
void ExcalidrawScreenState::reportScene(const QJsonObject& scene) {
    CanvasModel copy = given_.copyWith();
    copy.setExcalidrawContent(scene);
    canvas_ = copy;
    if (onCanvasUpdated_) onCanvasUpdated_(copy);
    if (mounted()) emit changed();
}

// given_ is replaced even when only the content differs, so the next report builds on the newest
// record. That case sends no signal, so an owner that stores a report and hands it back causes no
// redraw.
void ExcalidrawScreenState::didUpdateCanvas(CanvasModel canvas) {
    const CanvasModel previous = given_;
    given_ = std::move(canvas);
    if (given_.id != previous.id || given_.title != previous.title || given_.folderId != previous.folderId ||
        given_.isShared != previous.isShared) {
        canvas_ = given_;
        emit changed();
    }
}

// A false result sends the caller on to its next source. The try also spans the owner's callback,
// so an exception thrown there counts as a failed report.
bool ExcalidrawScreenState::reportFound(const QJsonValue& found, const QString& foundLine,
                                        const QString& savedLine, const QString& errorLine, bool quoted) {
    if (!holdsValue(found)) return false;
    printLine(foundLine);
    try {
        const QString text = pageValueText(found);
        reportScene(parseSceneText(quoted ? unwrapQuotedSceneText(text) : text));
        printLine(savedLine + canvasLabel(canvas_));
        return true;
    } catch (...) {
        printFailure(errorLine, std::current_exception());
        return false;
    }
}

QCoro::Task<bool> ExcalidrawScreenState::saveCurrentDiagram() {
    // A save asked for while the page has not answered the one before takes that answer: a page that hangs
    // is asked once, and says once that it did not answer.
    if (const std::shared_ptr<PageQuestion> asked = pageQuestion_) {
        QFuture<void> answered = asked->answered.future();
        co_await answered;
        co_return asked->saved;
    }
    // Shared, because callers waiting on it may still read the answer after this object is gone.
    const auto question = std::make_shared<PageQuestion>();
    question->answered.start();
    pageQuestion_ = question;
    const QPointer<ExcalidrawScreenState> self(this);
    auto asking = askPageForDiagram();
    question->saved = co_await asking;
    // Forgotten before finish wakes the waiters, so that one of them asking again puts a new
    // question instead of taking this old answer. finish has to be reached or they wait forever,
    // which is why askPageForDiagram answers a failed query with false instead of throwing.
    if (self && pageQuestion_ == question) pageQuestion_.reset();
    question->answered.finish();
    co_return question->saved;
}

// Tries the page's localStorage, then a direct query, and takes the first that yields a readable
// scene. Failing both, or when the stored drawing could not be loaded, the content already held is
// reported again.
QCoro::Task<bool> ExcalidrawScreenState::askPageForDiagram() {
    if (!webViewController_ || !isContentLoaded_) {
        printLine(
            QStringLiteral("다이어그램 저장 불가: WebView가 초기화되지 않았거나 콘텐츠가 로드되지 않음"));
        co_return false;
    }
    QPointer<ExcalidrawScreenState> self(this);
    try {
        if (!storedSceneUnloadable_) {
            auto reading = webViewController_->evaluateScript(excalidraw_scripts::localStorageRead());
            const QJsonValue stored = co_await reading;
            if (!self) co_return false;
            if (reportFound(stored, QStringLiteral("localStorage에서 최신 데이터 발견"),
                            QStringLiteral("localStorage에서 캔버스 저장 성공: "),
                            QStringLiteral("❌ localStorage 데이터 파싱 오류: "), false)) {
                co_return true;
            }
            // The disposal may have detached the page meanwhile.
            if (!webViewController_) throw std::runtime_error("WebView가 분리됨");
            auto querying = webViewController_->evaluateScript(excalidraw_scripts::pageQuery());
            const QJsonValue queried = co_await querying;
            if (!self) co_return false;
            if (reportFound(queried, QStringLiteral("직접 API 접근으로 데이터 발견"),
                            QStringLiteral("직접 API 접근으로 캔버스 저장 성공: "),
                            QStringLiteral("❌ 직접 API 데이터 파싱 오류: "), true)) {
                co_return true;
            }
        }
        if (canvas_.content.isEmpty()) {
            printLine(QStringLiteral("데이터를 찾는 모든 방법이 실패함"));
            co_return false;
        }
        printLine(QStringLiteral("이전에 저장된 데이터 유지 (새 데이터를 찾지 못함)"));
        // Starts from given_ so that a changed title or folder is kept. The true below means that
        // a record was reported, not that the page gave a newer drawing.
        CanvasModel kept = given_.copyWith({.content = canvas_.content});
        canvas_ = kept;
        if (onCanvasUpdated_) onCanvasUpdated_(kept);
        if (mounted()) emit changed();
        co_return true;
    } catch (const norv::web::ScriptFailure& failure) {
        // The page holds what it was not asked for yet; what it reported before is stored already and stays.
        const QString reason = QString::fromUtf8(failure.what());
        printLine(QStringLiteral("다이어그램 저장 중 오류: ") + reason);
        if (!self) co_return false;
        pageUnanswering_ = true;
        sayUnsaved(reason);
        co_return false;
    } catch (...) {
        printFailure(QStringLiteral("다이어그램 저장 중 오류: "), std::current_exception());
        co_return false;
    }
}

QCoro::Task<void> ExcalidrawScreenState::clearAllCacheAndCookies() {
    if (!webViewController_) co_return;
    try {
        // Needs no answer from the page, so it is done even for one that has stopped answering;
        // the script after it would wait for one.
        webViewController_->clearCache();
        if (pageUnanswering_) co_return;
        auto script = webViewController_->runScript(excalidraw_scripts::clearStorage());
        co_await script;
    } catch (...) {
        printFailure(QStringLiteral("캐시/쿠키 정리 오류: "), std::current_exception());
    }
}

// Drops only webViewController_ at the end. webView_ stays set as long as the view exists, so
// rebuild does not put a new page beside it.
QCoro::Task<void> ExcalidrawScreenState::fullCleanup() {
    if (!webViewController_) co_return;
    QPointer<ExcalidrawScreenState> self(this);
    try {
        if (!pageUnanswering_) {
            auto script = webViewController_->runScript(excalidraw_scripts::fullCleanup());
            co_await script;
            if (!self) co_return;
        }
        auto clearing = clearAllCacheAndCookies();
        co_await clearing;
    } catch (...) {
        printFailure(QStringLiteral("WebView 전체 정리 중 오류: "), std::current_exception());
    }
    // Detached also after a failure: the owner removes the view next, and nothing may use the page then.
    if (self) webViewController_ = nullptr;
}

// changeTimer_ is not among the timers cancelled here, because finishDisposalWhenIdle waits for
// it.
void ExcalidrawScreenState::dispose() {
    disposed_ = true;
    view_ = nullptr;
    autoSaveTimer_.cancel();
    initTimer_.cancel();
    paintTimer_.cancel();
    messageTimers_.clear();
    // The page lives on, hidden, until the last save and the clearing are done.
    if (webView_) {
        webView_->hide();
        // Without this the screen's destructor would delete the page as a child of its body.
        webView_->setParent(nullptr);
    }
    runDisposal();
}

QCoro::Task<void> ExcalidrawScreenState::runDisposal() {
    const QPointer<ExcalidrawScreenState> self(this);
    // The save is started first, so its question is sent before the storage is cleared, and the
    // task is kept to be awaited afterwards. After fullCleanup webViewController_ is null and both
    // steps are skipped.
    std::optional<QCoro::Task<bool>> saving;
    if (isContentLoaded_ && webViewController_) {
        try {
            saving.emplace(saveCurrentDiagram());
        } catch (...) {
            printFailure(QStringLiteral("dispose()에서 다이어그램 저장 중 오류: "), std::current_exception());
        }
    }
    if (webViewController_) {
        std::optional<QCoro::Task<void>> clearing;
        try {
            clearing.emplace(clearAllCacheAndCookies());
        } catch (...) {
            printFailure(QStringLiteral("dispose()에서 캐시 정리 중 오류: "), std::current_exception());
        }
        if (clearing) co_await *clearing;
        if (!self) co_return;
        // A save that has yet to put its second question finds the page detached and gives up.
        webViewController_ = nullptr;
    }
    if (saving) co_await *saving;
    if (!self) co_return;
    disposalDone_ = true;
    finishDisposalWhenIdle();
}

// The deletion is deferred because runDisposal calls this while its own coroutine is still running
// on the object.
void ExcalidrawScreenState::finishDisposalWhenIdle() {
    // A change the page reported just before still reaches the owner when its timer fires.
    if (disposed_ && disposalDone_ && !changeTimer_.isActive()) deleteLater();
}

}  // namespace app
