// The conversation of ExcalidrawScreenState with its page: handlers the page calls, the scripts run at
// each load, the loading of the stored drawing with its retries, and files the page hands over.
#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <array>
#include <exception>
#include <stdexcept>

#include "app/common/console.h"
#include "app/features/canvas/views/excalidraw_scene.h"
#include "app/features/canvas/views/excalidraw_screen_state.h"
#include "app/features/canvas/views/excalidraw_scripts.h"
#include "platform/async/clock.h"
#include "platform/async/delay.h"
#include "platform/state/errors.h"
#include "platform/web/file_names.h"

namespace app {

namespace {

QString bridgeAnswerText(const QJsonValue& value) {
    if (value.isUndefined()) return QStringLiteral("null");
    return jsonLiteral(value);
}

bool answerSucceeded(const QJsonValue& answer, bool wanted) {
    return answer.isObject() && answer.toObject().value(QStringLiteral("success")) == QJsonValue(wanted);
}

// An optional text argument of a handler call, or `fallback` when it is absent or null.
QString textArgument(const QJsonArray& arguments, int index, const QString& fallback) {
    const QJsonValue value = arguments.at(index);
    if (index >= arguments.size() || value.isNull() || value.isUndefined()) return fallback;
    return value.isString() ? value.toString() : jsonLiteral(value);
}

constexpr std::array<int, 5> kRetryDelaysMs = {500, 1000, 2000, 3000, 5000};

}  // namespace

void ExcalidrawScreenState::addJavaScriptHandlers(norv::web::WebView* view) {
    using Arguments = QJsonArray;
    QPointer<ExcalidrawScreenState> self(this);
    // A new page starts with its own change timer.
    changeTimer_.cancel();
    view->addHandler(QStringLiteral("onExcalidrawChange"),
                     [self](Arguments arguments) -> QCoro::Task<QJsonValue> {
                         if (self) self->restartChangeTimer(std::move(arguments));
                         co_return true;
                     });
    view->addHandler(QStringLiteral("saveFile"), [self](Arguments arguments) -> QCoro::Task<QJsonValue> {
        if (arguments.isEmpty() || !self) co_return false;
        auto saving = self->saveBase64File(textArgument(arguments, 0, QString()),
                                           textArgument(arguments, 1, QStringLiteral("excalidraw.png")));
        co_await saving;
        co_return true;
    });
    view->addHandler(QStringLiteral("handleBlobUrl"), [self](Arguments arguments) -> QCoro::Task<QJsonValue> {
        if (arguments.isEmpty() || !self) co_return false;
        const QString url = textArgument(arguments, 0, QString());
        const QString name = textArgument(arguments, 1, QStringLiteral("excalidraw-download"));
        printLine(QStringLiteral("Blob URL 처리 요청: ") + url + QStringLiteral(", 파일명: ") + name);
        auto processing = self->processBlobUrl(url, name);
        co_await processing;
        co_return true;
    });
    view->addHandler(QStringLiteral("saveDiagram"), [self](Arguments) -> QCoro::Task<QJsonValue> {
        if (self) {
            auto saving = self->saveCurrentDiagram();
            co_await saving;
        }
        co_return true;
    });
    view->addHandler(QStringLiteral("onExcalidrawReady"), [self](Arguments) -> QCoro::Task<QJsonValue> {
        printLine(QStringLiteral("Excalidraw 초기화 완료 신호 받음"));
        // A kept page handed over while it was still loading gets the drawing now.
        if (self && self->awaitingEditor_) {
            self->awaitingEditor_ = false;
            self->onLoadStop(true);
        }
        co_return true;
    });
    view->addHandler(QStringLiteral("onExcalidrawPainted"), [self](Arguments) -> QCoro::Task<QJsonValue> {
        if (!self) co_return true;
        // Before the load has run its course the report is kept: the load ends by taking it.
        self->pagePainted_ = true;
        if (self->loadFinished_) self->showWhenFramed();
        co_return true;
    });
    view->addHandler(QStringLiteral("onExcalidrawError"), [](Arguments arguments) -> QCoro::Task<QJsonValue> {
        if (!arguments.isEmpty())
            printLine(QStringLiteral("Excalidraw 오류: ") + textArgument(arguments, 0, QString()));
        co_return true;
    });
}

void ExcalidrawScreenState::restartChangeTimer(QJsonArray arguments) {
    changeTimer_ = norv::Timer::singleShot(kChangeDebounce, [this, arguments] {
        reportChange(arguments);
        finishDisposalWhenIdle();
    });
}

void ExcalidrawScreenState::reportChange(const QJsonArray& arguments) {
    try {
        if (arguments.isEmpty() || arguments.at(0).isNull() || arguments.at(0).isUndefined()) return;
        if (!arguments.at(0).isObject()) throw SceneFormatError("변경 데이터가 객체가 아닙니다");
        const QJsonObject change = arguments.at(0).toObject();
        const QJsonValue elements = change.value(QStringLiteral("elements"));
        const QJsonValue appState = change.value(QStringLiteral("appState"));
        const QJsonValue files = change.value(QStringLiteral("files"));
        if (elements.isUndefined() && appState.isUndefined() && files.isUndefined()) return;
        // The page does not show the stored drawing; its changes are not this canvas's.
        if (storedSceneUnloadable_) return;
        const QJsonObject scene = buildSceneJson(elements, appState, files);
        reportScene(scene);
        printLine(QStringLiteral("Excalidraw 변경사항 디바운스 저장됨: %1개 요소")
                      .arg(scene.value(QStringLiteral("elements")).toArray().size()));
    } catch (...) {
        printFailure(QStringLiteral("Excalidraw 변경사항 처리 오류: "), std::current_exception());
    }
}

QCoro::Task<void> ExcalidrawScreenState::onLoadStop(bool editorStarted) {
    QPointer<ExcalidrawScreenState> self(this);
    // Both scripts are on their way before either answers: the page runs them in the order given, and a
    // page whose editor has started gets the drawing without waiting for the set-up's answer first.
    auto injecting = injectExcalidrawSetup();
    auto loading = loadDiagramContent(editorStarted);
    co_await injecting;
    co_await loading;
    if (!self || !webViewController_) co_return;
    webViewController_->runScript(excalidraw_scripts::downloadHandler());
}

QCoro::Task<void> ExcalidrawScreenState::injectExcalidrawSetup() {
    if (!webViewController_) co_return;
    auto script = webViewController_->runScript(excalidraw_scripts::setup());
    co_await script;
}

QCoro::Task<void> ExcalidrawScreenState::loadDiagramContent(bool editorStarted) {
    if (!webViewController_) co_return;
    QPointer<ExcalidrawScreenState> self(this);
    try {
        // A freshly loaded page gets a moment for its editor to start.
        if (!editorStarted) {
            auto pausing = norv::delay(kLoadDelay);
            co_await pausing;
            if (!self) co_return;
        }
        if (!webViewController_) throw std::runtime_error("WebView가 분리됨");
        const QString content = canvas_.content;
        printLine(QStringLiteral("저장된 콘텐츠 길이: ") + QString::number(content.size()));
        if (storedSceneTooLarge_) {
            printLine(QStringLiteral("저장된 콘텐츠가 너무 커서 로드 건너뛰기"));
        } else if (!content.isEmpty()) {
            try {
                const QJsonObject scene = parseSceneText(content);
                for (const QString& line : describeScene(scene)) printLine(line);
                const QJsonObject settings = loadSettings(scene.value(QStringLiteral("appState")));
                QStringList fileLines;
                const QJsonObject files =
                    normalisedFiles(scene.value(QStringLiteral("files")),
                                    norv::clock().now().toMSecsSinceEpoch(), &fileLines);
                for (const QString& line : fileLines) printLine(line);
                const QJsonArray elements = scene.value(QStringLiteral("elements")).toArray();
                auto script =
                    webViewController_->runScript(excalidraw_scripts::load(elements, settings, files));
                const QJsonValue answer = co_await script;
                if (!self) co_return;
                printLine(QStringLiteral("🔄 데이터 로딩 결과: ") + bridgeAnswerText(answer));
                if (answerSucceeded(answer, false)) {
                    printLine(QStringLiteral("❌ 첫 번째 시도 실패, 재시도 시작..."));
                    auto retrying = retryDataLoading(elements, settings, files);
                    co_await retrying;
                    if (!self) co_return;
                }
            } catch (const SceneFormatError& error) {
                // A stored row we cannot read is kept as it is, and the user is told why it does not show.
                const QString reason = norv::describeError(error);
                printLine(QStringLiteral("저장된 콘텐츠 파싱 중 오류: ") + reason);
                storedSceneUnloadable_ = true;
                showMessage(QStringLiteral("저장된 그림을 읽을 수 없습니다: ") + reason);
            } catch (...) {
                printFailure(QStringLiteral("저장된 콘텐츠 파싱 중 오류: "), std::current_exception());
            }
        } else {
            printLine(QStringLiteral("저장된 다이어그램 내용 없음 - 데이터 로드 건너뛰기"));
            const QDateTime now = norv::clock().now();
            if (!canvas_.id || static_cast<const QDateTime&>(canvas_.createdAt) > now.addSecs(-60)) {
                printLine(QStringLiteral("✅ 새로운 캔버스 - 빈 상태로 시작"));
            } else {
                showMessage(QStringLiteral("저장된 데이터를 찾을 수 없습니다. 새로고침을 시도해주세요."), 5);
            }
        }
        if (!webViewController_) throw std::runtime_error("WebView가 분리됨");
        auto script = webViewController_->runScript(excalidraw_scripts::availabilityCheck());
        const QJsonValue available = co_await script;
        if (!self) co_return;
        printLine(available == QJsonValue(true) ? QStringLiteral("Excalidraw 라이브러리 사용 가능")
                                                : QStringLiteral("Excalidraw 라이브러리 사용 불가"));
    } catch (...) {
        if (!self) co_return;
        printFailure(QStringLiteral("다이어그램 로드 오류: "), std::current_exception());
    }
    finishLoading();
}

void ExcalidrawScreenState::finishLoading() {
    loadFinished_ = true;
    // The loading layer stays until the page has painted the drawing, so the empty editor is never seen
    // first; a page that does not paint (hidden, or stuck) is given up on after a while.
    if (webViewController_ && mounted()) {
        paintTimer_ = norv::Timer::singleShot(kPaintWait, [this] { markContentLoaded(); });
        // The load script reports the painted drawing itself, which may have arrived already.
        if (pagePainted_) {
            showWhenFramed();
        } else {
            webViewController_->runScript(excalidraw_scripts::reportPaint());
        }
        return;
    }
    markContentLoaded();
}

void ExcalidrawScreenState::showWhenFramed() {
    // The page has painted; the view shows it once it has drawn frames of the page received since. The
    // first may still be one the page sent before it painted, the second is not.
    if (!webView_ || framing_) return;
    framing_ = true;
    webView_->afterFrames(2, [self = QPointer<ExcalidrawScreenState>(this)] {
        if (self) self->markContentLoaded();
    });
}

void ExcalidrawScreenState::markContentLoaded() {
    paintTimer_.cancel();
    if (isContentLoaded_) return;
    isContentLoaded_ = true;
    // However the wait ended, the page's paint report and its frames end with it: an idle drawing asks for
    // no frames, also when the report comes after the wait gave up on it.
    if (webView_) webView_->runScript(excalidraw_scripts::stopFrames());
    printLine(QStringLiteral("다이어그램 로드 완료"));
    if (mounted()) emit changed();
}

QCoro::Task<void> ExcalidrawScreenState::retryDataLoading(QJsonArray elements, QJsonObject settings,
                                                          QJsonObject files) {
    QPointer<ExcalidrawScreenState> self(this);
    for (int attempt = 0;; ++attempt) {
        if (attempt >= kMaxRetries) {
            printLine(QStringLiteral("❌ 최대 재시도 횟수 초과 - 데이터 로딩 포기"));
            storedSceneUnloadable_ = true;
            showMessage(QStringLiteral("데이터 로딩에 실패했습니다. 앱을 재시작해주세요."));
            co_return;
        }
        const int n = attempt + 1;
        const int delayMs = kRetryDelaysMs[attempt];
        printLine(QStringLiteral("⏳ %1/%2 재시도 - %3ms 후 시도").arg(n).arg(kMaxRetries).arg(delayMs));
        auto pausing = norv::delay(std::chrono::milliseconds(delayMs));
        co_await pausing;
        if (!self || !webViewController_ || !mounted()) co_return;
        try {
            auto script =
                webViewController_->runScript(excalidraw_scripts::retry(elements, settings, files, n));
            const QJsonValue answer = co_await script;
            if (!self) co_return;
            printLine(QStringLiteral("🔄 재시도 #%1 결과: ").arg(n) + bridgeAnswerText(answer));
            if (answerSucceeded(answer, true)) {
                printLine(QStringLiteral("🎉 재시도 성공! 데이터 로딩 완료"));
                showMessage(QStringLiteral("데이터 로딩 완료!"), 3);
                co_return;
            }
        } catch (...) {
            printFailure(QStringLiteral("❌ 재시도 #%1 중 오류: ").arg(n), std::current_exception());
        }
    }
}

QCoro::Task<void> ExcalidrawScreenState::saveBase64File(QString base64, QString fileName) {
    QPointer<ExcalidrawScreenState> self(this);
    auto picking = pickFolder();
    const QString folder = co_await picking;
    if (!self) co_return;
    if (folder.isEmpty()) {
        showMessage(QStringLiteral("저장이 취소되었습니다."));
        co_return;
    }
    const QString name = norv::web::safeFileName(fileName);
    try {
        const auto decoded =
            QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw std::runtime_error("base64 데이터가 올바르지 않습니다");
        printLine(QStringLiteral("파일 경로 in saveBase64File: ") + norv::web::pathInside(folder, name));
        auto writing = norv::web::writeFileInside(folder, name, *decoded);
        co_await writing;
        if (!self) co_return;
        showMessage(name + QStringLiteral(" 파일이 저장되었습니다."), 3);
    } catch (const std::exception& error) {
        if (!self) co_return;
        showMessage(QStringLiteral("파일 저장 실패: ") + norv::describeError(error), 3);
    }
}

QCoro::Task<void> ExcalidrawScreenState::processBlobUrl(QString url, QString fileName) {
    if (!webViewController_) co_return;
    QPointer<ExcalidrawScreenState> self(this);
    showMessage(QStringLiteral("다운로드 처리 중..."));
    try {
        auto script = webViewController_->runScript(excalidraw_scripts::blobFetch(url, fileName));
        co_await script;
    } catch (const std::exception& error) {
        if (self) showMessage(QStringLiteral("Blob URL 처리 오류: ") + norv::describeError(error), 3);
    }
}

}  // namespace app
