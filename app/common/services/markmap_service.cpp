/*
 * Turns a text into a mind map shown in a window of its own. openMarkmap closes the previous
 * window, has a chat model restructure the text, builds a page around the result, writes it to a
 * temporary file and loads that file. The one shared service holds the current window, the file it
 * shows, the list of files written and the timers. A close by the user, by the clean-up timer or
 * after a failure leads to handleWebviewClosed, which resets this state and schedules the deletion
 * of the files.
 */
#include "app/common/services/markmap_service.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include "app/common/assets.h"
#include "app/common/console.h"
#include "app/common/services/llm_model_service.h"
#include "platform/async/background.h"
#include "platform/async/clock.h"
#include "platform/async/delay.h"
#include "platform/llm/chat_model.h"
#include "platform/web/app_scheme.h"
#include "platform/web/web_view.h"

namespace app {

using namespace std::chrono_literals;

// The separate mind-map window: a web view that reports its closing.
class MarkmapWindow : public QWidget {
public:
    // The web view is a child of the window, so Qt deletes the two together and `view` is valid
    // for as long as the window is.
    MarkmapWindow() : view(norv::web::WebView::create(this)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
    }
    norv::web::WebView* view;
    // Empty until showWindow sets it, hence the check before the call.
    std::function<void()> onClosed;

protected:
    void closeEvent(QCloseEvent* event) override {
        // The callback runs while the window object still exists: WA_DeleteOnClose deletes it only
        // after this handler has returned.
        QWidget::closeEvent(event);
        if (onClosed) onClosed();
    }
};

namespace {

// Asks for at most four heading levels, node titles of up to 50 characters, the original wording
// in the leaf nodes, and bare Markdown without a code fence. An answer that is fenced all the same
// is handled by removeCodeBlocks.
const QString kSystemPrompt = QStringLiteral(R"(# Markmap 최적화 전문가

## 🎯 역할
당신은 텍스트를 Markmap 마인드맵에 최적화된 구조화된 마크다운으로 변환하는 전문가입니다.

## 🧭 목표
주어진 내용을 명확하고 직관적인 계층 구조로 정리하여 한눈에 이해할 수 있는 마인드맵을 만드는 것입니다.

## 📐 변환 규칙

### 1. 계층 구조
- **최대 4레벨까지만** 사용 (# ~ ####)
- 각 레벨은 의미 있는 분류여야 합니다
- 지나치게 깊은 중첩은 피하세요

### 2. 간결한 핵심 제목
- 각 노드는 **50자 이내**로 제한
- 핵심 키워드 중심의 제목을 사용하세요
- 이모지를 활용해 시각적으로 구분하세요

### 3. 목록화
- 긴 문단은 묶음별 목록으로 나누세요
- 같은 수준의 내용은 병렬 구조로 정리하세요

### 4. 중요도 순서
- 가장 중요한 정보를 상위 레벨에 두세요
- 세부 사항은 하위 레벨에 배치하세요
- 논리적인 흐름을 유지하세요

### 5. 리프 노드에는 원문 전체
- 마지막 하위 노드에는 요약하지 말고 원문의 문장이나 문단을 그대로 담으세요
- 매우 긴 내용은 자연스러운 문장 경계에서 나누세요

## ✅ 출력 형식 - 매우 중요!
- **순수 마크다운 텍스트만** 반환
- 코드 블록(```)으로 감싸지 마세요
- 바로 #으로 시작하는 마크다운 반환
- 추가 설명이나 주석 없이 마크다운만 출력

## ⚠️ 주의사항
- 원문의 의미를 바꾸지 마세요
- 리프 노드에는 요약 대신 원문 텍스트를 유지하세요
- 마인드맵에 어울리지 않는 내용은 제외하세요
- 이모지는 적절히 사용하세요

원문의 내용은 리프 노드에 문장이나 문단 그대로 빠짐없이 담아야 합니다.)");

// The page of a mind map. Placeholders: %1 the encoded Markdown, %2 the mind-map script, %3 the start of
// the addresses local files are served at, as a script string, %4 the notice element of the header bar.
const QString kPage = QStringLiteral(R"PAGE(<!DOCTYPE html>
<html lang="ko">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>Markmap - 마인드맵</title>
<style>
  * { box-sizing: border-box; }
  html, body { margin: 0; padding: 0; height: 100%; overflow: hidden; background: #ffffff;
    font-family: "Noto Sans CJK KR", "Noto Sans KR", sans-serif; color: #1f2933; }
  .header { height: 50px; display: flex; align-items: baseline; gap: 12px; padding: 12px 20px;
    background: #4f46e5; color: #ffffff; }
  .header h1 { margin: 0; font-size: 18px; }
  .header p { margin: 0; font-size: 13px; opacity: 0.85; }
  .header .notice { margin-left: auto; padding: 2px 8px; border-radius: 4px; background: #fef3c7;
    color: #92400e; opacity: 1; }
  .controls { height: 40px; display: flex; align-items: center; justify-content: space-between;
    padding: 0 20px; background: #f3f4f6; border-bottom: 1px solid #e5e7eb; }
  .controls button { border: 1px solid #d1d5db; background: #ffffff; border-radius: 6px; padding: 4px 10px;
    cursor: pointer; font-size: 13px; }
  .controls .hint { font-size: 12px; color: #6b7280; }
  .markmap { position: relative; width: 100%; height: calc(100vh - 90px); }
  .markmap-toolbar { position: absolute; right: 16px; bottom: 16px; display: flex; gap: 4px; }
  .markmap-toolbar button { width: 32px; height: 32px; border: 1px solid #d1d5db; background: #ffffff;
    border-radius: 6px; cursor: pointer; }
  .message { position: fixed; top: 100px; right: 20px; max-width: 520px; padding: 12px 16px;
    background: #111827; color: #ffffff; border-radius: 8px; font-size: 13px; white-space: pre-wrap;
    word-break: break-all; z-index: 10; }
</style>
</head>
<body>
<div class="header"><h1>🧠 Mind Mapping Content</h1><p>내용을 마인드맵으로 시각화</p>%4</div>
<div class="controls">
  <button type="button" id="show-path">📁 파일 경로 보기</button>
  <span class="hint">노드 클릭: 확장/축소 | 드래그: 이동 | 휠: 수직이동 | 더블클릭: 줌</span>
</div>
<div class="markmap"><script type="text/template">%1</script></div>
<script>
  window.markmap = { autoLoader: { toolbar: true, manual: false } };
  function showMessage(text, durationMs) {
    const box = document.createElement("div");
    box.className = "message";
    box.textContent = text;
    document.body.appendChild(box);
    setTimeout(() => box.remove(), durationMs === undefined ? 2500 : durationMs);
  }
  const localFiles = %3;
  document.getElementById("show-path").addEventListener("click", () => {
    const href = window.location.href;
    const path = decodeURIComponent(
      href.startsWith(localFiles + "/") ? href.slice(localFiles.length) : href.replace("file://", ""));
    showMessage("📁 임시 파일 위치:\n" + path + "\n\n💾 저장 방법:\n• 파일 탐색기에서 위 경로로 이동\n" +
      "• HTML 파일을 원하는 위치로 복사\n\n※ 이 파일은 창이 닫히면 자동으로 삭제됩니다", 8000);
  });
  document.addEventListener("keydown", (event) => {
    if (event.key !== "F11") return;
    event.preventDefault();
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen();
  });
  window.addEventListener("load", () => {
    setTimeout(() => {
      const loader = window.markmap && window.markmap.autoLoader;
      const instances = loader && loader.instances ? loader.instances.length : 0;
      if (instances > 0) showMessage("✅ 마인드맵 렌더링 완료!", 2500);
      // The window hears how the page fared.
      if (window.norv)
        window.norv.callHandler("markmap", { type: "status", title: document.title, instances: instances })
          .catch(() => {});
    }, 2000);
  });
</script>
<script>%2</script>
</body>
</html>
)PAGE");

}  // namespace

// Keeps the Markdown from ending the script element it is placed in, by putting a backslash after
// each "<" that could do so: "</script" becomes "<\/script" and "<!--" becomes "<\!--". A "<"
// already followed by a backslash gets another one, so that taking one backslash away after "<"
// gives back the original text.
QString MarkmapService::encodeTemplate(const QString& markdown) {
    // The lookahead leaves the following characters out of the match, so a match is the "<" alone.
    // Case is ignored because HTML tag names ignore it, as in "</SCRIPT".
    static const QRegularExpression escaped(QStringLiteral("<(?=\\\\|/script|!--)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString encoded;
    encoded.reserve(markdown.size() + 16);
    qsizetype from = 0;
    for (auto it = escaped.globalMatch(markdown); it.hasNext();) {
        const qsizetype at = it.next().capturedStart();
        // Copies up to and including the "<". For "a</script", `at` is 1, so two characters "a<"
        // are copied, the backslash follows, and copying goes on from index 2.
        encoded += QStringView(markdown).mid(from, at + 1 - from);
        encoded += QLatin1Char('\\');
        from = at + 1;
    }
    // The rest after the last match; with no match at all, `from` is still 0 and the whole text is
    // copied unchanged.
    encoded += QStringView(markdown).mid(from);
    return encoded;
}

namespace {

// Runs inside the page and returns an object even when the mind-map script did not load;
// autoLoader is then false unless renderAll exists, and instances is 0.
const char kStatusScript[] = R"((() => {
  const loader = window.markmap && window.markmap.autoLoader;
  return {
    title: document.title,
    autoLoader: !!(loader && typeof loader.renderAll === "function"),
    instances: loader && loader.instances ? loader.instances.length : 0,
  };
})())";

// The leading space separates this from the text it is appended to.
const char kUserAgentSuffix[] = " VeduzuzUvorav/2.0.0";

// A message of the page as the console shows it: its one value (a text as it is), or all of its values.
QString messageBody(const QJsonArray& arguments) {
    if (arguments.size() == 1 && arguments.first().isString()) return arguments.first().toString();
    // A JSON document holds an object or an array at its top level, so a single number or boolean
    // is printed inside its array, as in [5].
    const QJsonDocument document = arguments.size() == 1 && arguments.first().isObject()
                                       ? QJsonDocument(arguments.first().toObject())
                                       : QJsonDocument(arguments);
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

}  // namespace

// Goes into the page's header bar when the model's answer hit its length limit and the original
// text is shown in its place.
const QString MarkmapService::kCutNotice = QStringLiteral(
    "⚠️ 모델의 답변이 길이 제한에서 잘려 원문을 그대로 표시합니다");

MarkmapService& MarkmapService::instance() {
    // Never destroyed: its timers must not outlive the clock they run on at process exit.
    static MarkmapService* service = [] {
        // Created and connected inside the static's initialiser, so the exit clean-up is hooked up
        // once. The first call has to come after the application object exists, or there is
        // nothing to connect to.
        auto* made = new MarkmapService();
        // A window still open at the end leaves no page behind.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             [made] { made->removeTempFilesNow(); });
        return made;
    }();
    return *service;
}

// Null while no window is registered, which is how checkMarkmapStatus knows there is nothing to
// ask.
norv::web::WebView* MarkmapService::webview() const {
    return webview_ ? webview_->view : nullptr;
}

// The text sits between two "---" lines with an instruction before and after it, which marks off
// the content from the request.
norv::llm::ChatMessages MarkmapService::restructuringMessages(const QString& text) {
    const QString human =
        QStringLiteral(
            "다음 텍스트를 마인드맵(Markmap)에 최적화된 구조화된 마크다운으로 변환해주세요:\n\n---\n") +
        text +
        QStringLiteral("\n---\n\n위 내용을 명확한 계층 구조를 가진 마인드맵용 마크다운으로 변환해주세요.\n");
    return {norv::llm::ChatMessage::system(kSystemPrompt), norv::llm::ChatMessage::human(human)};
}

QString MarkmapService::removeCodeBlocks(const QString& text) {
    // This pattern has to be applied before the plain one, which would take only the backticks of
    // "```markdown" and leave the word in the text. Multiline mode lets ^ and $ match at every
    // line, so fences within the answer are removed as well as an outer pair.
    static const QRegularExpression openingMarkdown(QStringLiteral("^```markdown\\s*\\n?"),
                                                    QRegularExpression::MultilineOption);
    static const QRegularExpression opening(QStringLiteral("^```\\s*\\n?"),
                                            QRegularExpression::MultilineOption);
    static const QRegularExpression closing(QStringLiteral("\\n?\\s*```\\s*$"),
                                            QRegularExpression::MultilineOption);
    // For an answer of "```markdown", "# A" and "```" on three lines, the first removal takes the
    // opening line, the second the backticks of the last line, and the final trim leaves "# A".
    QString result = text.trimmed();
    result.remove(openingMarkdown);
    result.remove(opening);
    result.remove(closing);
    return result.trimmed();
}

QString MarkmapService::generateMarkmapHTML(const QString& markdown, const QString& loaderScript,
                                            const QString& notice) {
    // JSON encoding supplies the quotes and escapes of a script string. The value is wrapped in an
    // array for the document, so the text starts as ["p"], and dropping the first and last
    // character below leaves "p".
    const QString localFiles = QString::fromUtf8(
        QJsonDocument(QJsonArray{norv::web::localFileUrlPrefix()}).toJson(QJsonDocument::Compact));
    // The notice is placed in the page as HTML, so it is escaped first; an empty notice leaves no
    // element behind.
    const QString noticeElement =
        notice.isEmpty() ? QString()
                         : QStringLiteral("<p class=\"notice\">%1</p>").arg(notice.toHtmlEscaped());
    // One pass, so that neither the Markdown nor the script is searched for a later placeholder.
    return kPage.arg(encodeTemplate(markdown), loaderScript, localFiles.mid(1).chopped(1), noticeElement);
}

// createTempHTMLFile writes to this folder and showWindow serves it, so both have to take the path
// from here.
QString MarkmapService::tempFolder() {
    return QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("tmp/norvendale_markmap"));
}

// Widgets need a QApplication, so a plain QCoreApplication is not enough, and the "minimal"
// platform is ruled out as well.
bool MarkmapService::isWebviewAvailable() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           QGuiApplication::platformName() != u"minimal";
}

// Falls back to the original text on any standard exception, so a mind map can be shown without
// the model's help. The reason is printed, and the caller learns of it only through the notice for
// a cut answer.
QCoro::Task<MarkmapContent> MarkmapService::processTextForMarkmapWithLLM(QString text, QString apiKey,
                                                                         QString modelName) {
    printLine(QStringLiteral("=== LLM을 사용한 Markmap 최적화 시작 ==="));
    bool cut = false;
    try {
        // Built inside the try block, so an unknown model name also leads to the fallback. The
        // temperature is 0.3 in place of the default 1.0.
        const std::unique_ptr<norv::llm::ChatModel> model =
            LLMModelService::createChatModel(apiKey, modelName, 0.3);
        auto asking = model->invoke(restructuringMessages(text));
        const norv::llm::ChatResult answer = co_await asking;
        const QString result = removeCodeBlocks(answer.text.trimmed());
        // Its length only: the answer is the user's text restructured.
        printLine(QStringLiteral("=== LLM 최적화 완료 ==="));
        printLine(QStringLiteral("원본 길이: ") + QString::number(text.size()));
        printLine(QStringLiteral("처리 후 길이: ") + QString::number(result.size()));
        co_return MarkmapContent{result, {}};
    } catch (const std::exception& error) {
        printFailure(QStringLiteral("LLM 텍스트 전처리 오류: "), std::current_exception());
        // The cast gives null for exceptions of another type, hence the null check before kind().
        // Only a cut answer sets the notice; other failures show the original text without one.
        const auto* failure = dynamic_cast<const norv::llm::ChatModelError*>(&error);
        cut = failure && failure->kind() == norv::llm::ChatModelError::Kind::Cut;
    }
    co_return MarkmapContent{text, cut ? kCutNotice : QString()};
}

QCoro::Task<void> MarkmapService::openMarkmap(QString text, QString apiKey, QString modelName) {
    // C++ allows no co_await inside a catch handler, so the exception is stored there, the window
    // is closed afterwards, and only then is the exception rethrown to the caller.
    std::exception_ptr failure;
    try {
        auto opening = openMarkmapSteps(std::move(text), std::move(apiKey), std::move(modelName));
        co_await opening;
    } catch (...) {
        printFailure(QStringLiteral("Markmap 생성 오류: "), std::current_exception());
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // This also closes a window left from an earlier call, for example when the new text is blank
    // and the steps failed before closing it themselves.
    auto closing = safeCloseWebview();
    co_await closing;
    std::rethrow_exception(failure);
}

QCoro::Task<void> MarkmapService::openMarkmapSteps(QString text, QString apiKey, QString modelName) {
    // Both checks come before the model is asked or a file is written. Text made only of
    // whitespace counts as empty.
    if (!isWebviewAvailable()) throw MarkmapError("웹뷰를 사용할 수 없습니다.");
    if (text.trimmed().isEmpty()) throw MarkmapError("마크다운 내용이 비어있습니다.");
    // Awaited before the new window exists, because closing resets the shared state and cancels
    // the timers that are set at the end of these steps.
    auto closing = safeCloseWebview();
    co_await closing;

    auto processing = processTextForMarkmapWithLLM(text, apiKey, modelName);
    const MarkmapContent content = co_await processing;
    auto reading = loaderScript();
    const QString script = co_await reading;
    const QString html = generateMarkmapHTML(content.markdown, script, content.notice);
    auto creating = createTempHTMLFile(html);
    const QString path = co_await creating;
    printLine(QStringLiteral("=== Markmap 파일 생성 완료 ==="));
    printLine(QStringLiteral("파일 경로: ") + path);

    showWindow(path);
    // The page sends its own report two seconds after loading; this check asks from outside, three
    // seconds after the window is shown. Closing the window cancels it.
    statusTimer_ = norv::Timer::singleShot(3s, [this] { checkMarkmapStatus(); });
    scheduleAutoCleanup();
}

QCoro::Task<QString> MarkmapService::loaderScript() {
    // The script is read from disk once and then kept for later mind maps. An empty result does
    // not count as loaded and is read again next time.
    if (loaderScript_.isEmpty()) {
        // The path is worked out before the job starts and captured by value, so the background
        // work touches no member of the service. An exception thrown in the job comes out of the
        // co_await.
        auto reading = norv::runInBackground([path = assetPath(QStringLiteral("markmap/markmap.js"))] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw MarkmapError("마인드맵 스크립트를 읽을 수 없습니다: " + path.toStdString());
            return QString::fromUtf8(file.readAll());
        });
        loaderScript_ = co_await reading;
    }
    co_return loaderScript_;
}

QCoro::Task<QString> MarkmapService::createTempHTMLFile(QString html) {
    // Folder, page and time stamp are captured by value before the job starts, so it uses nothing
    // of the service while it runs.
    auto writing = norv::runInBackground([folder = tempFolder(), html,
                                          stamp = norv::clock().now().toMSecsSinceEpoch()] {
        // The folder is the user's alone: answers can hold private text.
        if (!QDir().mkpath(folder) ||
            !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            throw MarkmapError("임시 폴더를 만들 수 없습니다: " + folder.toStdString());
        const QByteArray bytes = html.toUtf8();
        // Two pages within one millisecond get distinct names instead of one overwriting the other.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // With a stamp of 1700000000000 the first name is markmap_1700000000000.html, the next
            // markmap_1700000000000_1.html, up to the suffix _99.
            QString name = QStringLiteral("markmap_") + QString::number(stamp);
            if (attempt > 0) name += QLatin1Char('_') + QString::number(attempt);
            QFile file(QDir(folder).filePath(name + QStringLiteral(".html")));
            // NewOnly makes opening fail if the file exists, so testing the name and claiming it
            // are one step. The permissions limit the file to its owner from its creation.
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
                // An existing file means the name is taken and the next one is tried. Another
                // cause, such as a folder that cannot be written to, would not be cured by a new
                // name, so the loop ends and the error is thrown.
                if (file.exists()) continue;
                break;
            }
            // A short write or a failed flush removes the partial file, so no incomplete page is
            // left to be loaded.
            if (file.write(bytes) != bytes.size() || !file.flush()) {
                file.remove();
                break;
            }
            return file.fileName();
        }
        throw MarkmapError("임시 HTML 파일을 만들 수 없습니다: " + folder.toStdString());
    });
    const QString path = co_await writing;
    // Recorded only after the file was written in full; the clean-ups delete the paths in this
    // list and do not scan the folder.
    tempFiles_.append(path);
    printLine(QStringLiteral("임시 HTML 파일 생성: ") + path);
    co_return path;
}

void MarkmapService::showWindow(const QString& path) {
    // The window has no parent, so it is a top-level window, and WA_DeleteOnClose is what frees
    // it.
    auto* window = new MarkmapWindow();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("🧠 AI Response Markmap - Markmap"));
    window->resize(1200, 800);

    window->view->addUserAgentSuffix(QLatin1String(kUserAgentSuffix));
    // The handler only prints what the page reports and answers with a null value. It captures
    // nothing, so it does not depend on the window or the service.
    window->view->addHandler(QStringLiteral("markmap"), [](QJsonArray arguments) -> QCoro::Task<QJsonValue> {
        printLine(QStringLiteral("Markmap JavaScript 메시지: ") + QStringLiteral("markmap") +
                  QLatin1Char(' ') + messageBody(arguments));
        co_return QJsonValue();
    });
    // The comparison leaves the state of a newer window alone when an older one reports its
    // closing late.
    window->onClosed = [this, window] {
        printLine(QStringLiteral("Markmap 웹뷰 창이 닫혔습니다"));
        if (webview_ == window) handleWebviewClosed();
    };

    // Served under the application's own origin, so that the page's messages reach the handler and the
    // request guard keeps it offline; its address still names its file.
    norv::web::serveLocalFolder(tempFolder());
    // Loaded after the handler, the user agent suffix and the served folder are set up, because
    // the page depends on them from its start.
    window->view->loadLocalFile(path);
    // The window, its file and the open flag describe the same window; handleWebviewClosed resets
    // all three together.
    webview_ = window;
    shownFile_ = path;
    window->show();
    isWebviewOpen_ = true;
}

QCoro::Task<void> MarkmapService::checkMarkmapStatus() {
    norv::web::WebView* view = webview();
    // The window may have gone since the timer was set, in which case there is no page to ask.
    if (!view) co_return;
    auto script = view->runScript(QString::fromLatin1(kStatusScript));
    const QJsonValue status = co_await script;
    // The script returns an object, so anything else means that it gave no usable answer.
    if (!status.isObject()) {
        printLine(QStringLiteral("상태 확인 오류: ") + QStringLiteral("페이지가 응답하지 않습니다"));
        co_return;
    }
    // A missing field reads as an empty title, false or 0, so the lines below need no checks of
    // their own.
    const QJsonObject object = status.toObject();
    printLine(QStringLiteral("페이지 제목: ") + object.value(QStringLiteral("title")).toString());
    printLine(QStringLiteral("Markmap AutoLoader 로드됨: ") +
              (object.value(QStringLiteral("autoLoader")).toBool() ? QStringLiteral("true")
                                                                   : QStringLiteral("false")));
    printLine(QStringLiteral("Markmap 인스턴스 수: ") +
              QString::number(object.value(QStringLiteral("instances")).toInt()));
}

void MarkmapService::scheduleAutoCleanup() {
    // The 300 seconds count from the latest opening, so an earlier countdown is cancelled first.
    // When the time is up only the window is closed here; its files follow through
    // handleWebviewClosed.
    cleanupTimer_.cancel();
    cleanupTimer_ = norv::Timer::singleShot(300s, [this] {
        printLine(QStringLiteral("자동 정리 시간 도달 - 웹뷰와 임시 파일을 정리합니다."));
        safeCloseWebview();
    });
}

QCoro::Task<void> MarkmapService::safeCloseWebview() {
    // Returns at once when nothing is open, so callers need not check first.
    if (!webview_ || !isWebviewOpen_) co_return;
    // Cleared before the wait, so that a second call during those 800 ms returns at once instead
    // of closing the same window again.
    isWebviewOpen_ = false;
    // The window deletes itself after closing, and a QPointer then turns null, so the comparison
    // after the wait does not involve a dangling pointer.
    const QPointer<MarkmapWindow> closing = webview_;
    try {
        // Closing calls onClosed, which resets the state straight away when this is still the
        // current window. The call after the wait then repeats the reset and covers a close that
        // failed.
        closing->close();
        auto pausing = norv::delay(800ms);
        co_await pausing;
    } catch (...) {
        printFailure(QStringLiteral("웹뷰 닫기 중 오류: "), std::current_exception());
    }
    // A window opened during the wait is not this one to forget.
    if (!webview_ || webview_ == closing) handleWebviewClosed();
}

// Can run twice for one window, once from its close callback and once from safeCloseWebview, so
// each step has to bear repeating.
void MarkmapService::handleWebviewClosed() {
    isWebviewOpen_ = false;
    webview_ = nullptr;
    shownFile_.clear();
    cleanupTimer_.cancel();
    statusTimer_.cancel();
    // Drops the timers that have fired, so the list does not grow with every window. It is a list
    // because a second close within two seconds must not replace the deletion still pending from
    // the first.
    closeCleanups_.remove_if([](const norv::Timer& timer) { return !timer.isActive(); });
    // A window opened meanwhile keeps its own file; the files of the closed ones still go.
    closeCleanups_.push_back(norv::Timer::singleShot(2s, [this] { deleteTempFiles(shownFile_); }));
}

QCoro::Task<void> MarkmapService::cleanupTempFiles() {
    // With no window open, an empty path is passed, which spares no file.
    return deleteTempFiles(isWebviewOpen_ ? shownFile_ : QString());
}

void MarkmapService::removeTempFilesNow() {
    // Deletes directly instead of through background jobs, because the application is quitting and
    // may not live to see them finish. A file that cannot be removed is passed over.
    for (const QString& path : std::as_const(tempFiles_)) QFile::remove(path);
    tempFiles_.clear();
}

QCoro::Task<void> MarkmapService::deleteTempFiles(QString keep) {
    // Paths recorded while this runs belong to the next clean-up.
    QStringList paths = tempFiles_;
    // The kept path is taken out of the copy only, so it stays in tempFiles_ for a later clean-up.
    // An empty `keep` matches no recorded path.
    paths.removeAll(keep);
    for (const QString& path : paths) {
        auto deleting = norv::runInBackground([path]() -> QString {
            QFile file(path);
            // A file that is already gone is no error: the empty result just means that no
            // deletion is printed. This also covers two clean-ups that overlap.
            if (!file.exists()) return {};
            if (!file.remove()) throw MarkmapError(file.errorString().toStdString());
            return path;
        });
        // Caught for each file, so that one failed deletion does not stop the others.
        try {
            const QString deleted = co_await deleting;
            if (!deleted.isEmpty()) printLine(QStringLiteral("임시 파일 삭제: ") + deleted);
        } catch (...) {
            printFailure(QStringLiteral("임시 파일 삭제 오류: "), std::current_exception());
        }
    }
    // Removes the handled paths one by one instead of clearing the list, which would lose paths
    // added during the waits. Paths whose deletion failed are dropped too, and one that an
    // overlapping clean-up already removed is ignored.
    for (const QString& path : paths) tempFiles_.removeOne(path);
}

}  // namespace app
