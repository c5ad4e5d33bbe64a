#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <list>
#include <stdexcept>

#include "platform/async/timer.h"
#include "platform/llm/chat_message.h"

namespace norv::web {
class WebView;
}

namespace app {

class MarkmapWindow;

// Opening a mind map failed; what() is the Korean message the caller shows.
class MarkmapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a mind map shows: its Markdown, and a note for the window's bar when the Markdown is not what the
// model made of the text (empty when it is, or when the model call simply failed).
struct MarkmapContent {
    QString markdown;
    QString notice;
};

// Turns an answer into mind-map Markdown with a language model and shows it in a window of its own, from
// an HTML page written to a private temporary folder. One instance per process; at most one window.
class MarkmapService {
public:
    static MarkmapService& instance();

    MarkmapService(const MarkmapService&) = delete;
    MarkmapService& operator=(const MarkmapService&) = delete;

    // The mind-map Markdown of `text`, or `text` unchanged when the model call fails. An answer cut off at
    // its length limit would drop the end of the text: `text` is shown instead, with a notice saying so.
    QCoro::Task<MarkmapContent> processTextForMarkmapWithLLM(QString text, QString apiKey, QString modelName);
    // Closes an open window, restructures `text` and opens it in a new window. Throws MarkmapError.
    QCoro::Task<void> openMarkmap(QString text, QString apiKey, QString modelName);
    // Deletes the recorded temporary files, except the page a window still shows (its own close deletes it).
    QCoro::Task<void> cleanupTempFiles();
    // Deletes every recorded temporary file at once: the process is ending.
    void removeTempFilesNow();
    // Writes `html` as a new page file of the private temporary folder and records it. Throws MarkmapError.
    QCoro::Task<QString> createTempHTMLFile(QString html);

    // The prompt of the restructuring call.
    static norv::llm::ChatMessages restructuringMessages(const QString& text);
    // Strips the code fences a model wraps its Markdown in.
    static QString removeCodeBlocks(const QString& text);
    // Makes Markdown safe inside a <script type="text/template"> element: nothing in it can end the element
    // or switch the parser into its escaped states. The bundled mind-map script undoes exactly this.
    static QString encodeTemplate(const QString& markdown);
    // The bundled mind-map script (assets/markmap/markmap.js), read once. Throws MarkmapError.
    QCoro::Task<QString> loaderScript();
    // The page around `markdown`, with `loaderScript` (the bundled mind-map script) inlined and `notice`, if
    // any, on the header bar.
    static QString generateMarkmapHTML(const QString& markdown, const QString& loaderScript,
                                       const QString& notice = {});
    // The notice of a mind map whose model answer was cut off.
    static const QString kCutNotice;
    // The folder the pages are written to: a folder of ours inside "tmp" of $HOME.
    static QString tempFolder();
    // Whether this process can show a web-view window.
    static bool isWebviewAvailable();

    bool isWebviewOpen() const { return isWebviewOpen_; }
    // The open window's view, or null.
    norv::web::WebView* webview() const;
    const QStringList& tempFiles() const { return tempFiles_; }

private:
    MarkmapService() = default;

    QCoro::Task<void> safeCloseWebview();
    void handleWebviewClosed();
    // Deletes the recorded files except `keep`.
    QCoro::Task<void> deleteTempFiles(QString keep);
    QCoro::Task<void> checkMarkmapStatus();
    void scheduleAutoCleanup();
    void showWindow(const QString& path);
    QCoro::Task<void> openMarkmapSteps(QString text, QString apiKey, QString modelName);

    QPointer<MarkmapWindow> webview_;
    bool isWebviewOpen_ = false;
    QStringList tempFiles_;
    // The file of the open window.
    QString shownFile_;
    norv::Timer cleanupTimer_;
    norv::Timer statusTimer_;
    // One per close: each deletes the files 2 s after its close unless a window is open by then.
    std::list<norv::Timer> closeCleanups_;
    QString loaderScript_;
};

}  // namespace app
