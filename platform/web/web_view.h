#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <stdexcept>

class QWebEngineView;

namespace norv::web {

// A named handler the page may call: it gets the call's arguments and answers the page.
using WebHandler = std::function<QCoro::Task<QJsonValue>(QJsonArray arguments)>;

// A script of a page that gave no answer: the page's process had ended or ended meanwhile, or the page did
// not answer in time. The text says which (in Korean, as it may be shown).
class ScriptFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long the answer of a page's script is waited for unless the caller says otherwise.
inline constexpr std::chrono::milliseconds kScriptAnswerLimit{15000};

// One console line of the page: a warning or an error (informational lines are not forwarded).
struct ConsoleMessage {
    enum class Level { Info, Warning, Error };
    Level level = Level::Info;
    QString message;
    int line = 0;
    QString source;
};

// The most characters of a page's console message that are forwarded.
inline constexpr qsizetype kConsoleLineLength = 200;

// A page's console message as it is forwarded: its first line, cut after kConsoleLineLength characters.
QString consoleLine(const QString& message);

// An embedded web view for bundled pages: loads a page of the application assets under the secure
// application origin (or HTML text with a base URL), offers the page named handlers, evaluates scripts
// and answers their values, forwards its console warnings and errors, and saves the page's downloads into
// a folder the user picks. Every request to another origin is blocked.
//
// The web engine is a library of its own (platform/web/engine), loaded with the first view that is made:
// a program that shows no web page never maps it (tens of MiB of its tables and relocations).
class WebView : public QWidget {
    Q_OBJECT
public:
    // Asks the user for a folder; an empty text when none was chosen.
    using FolderPicker = std::function<QCoro::Task<QString>()>;
    using ConsoleHandler = std::function<void(const ConsoleMessage&)>;

    // A view of the engine, the engine's library loaded first when it is not yet. Where the library cannot
    // be loaded, a view that shows nothing: every load finishes failed, scripts answer null.
    static WebView* create(QWidget* parent = nullptr);

    // `relativePath` below the asset folder, e.g. "excalidraw/index.html".
    virtual void loadAsset(const QString& relativePath) = 0;
    virtual void loadHtml(const QString& html, const QUrl& baseUrl) = 0;
    // A file inside a folder opened with serveLocalFolder, under the application origin.
    virtual void loadLocalFile(const QString& path) = 0;
    virtual QUrl url() const = 0;

    // Registered handlers live as long as the view, across page loads.
    virtual void addHandler(const QString& name, WebHandler handler) = 0;

    // Evaluates `script` in the page and answers its value: null for values that are not JSON, and when
    // the view goes away first. Throws ScriptFailure at once when the page's process has ended (before or
    // while the script runs), and when no answer came within `limit`.
    virtual QCoro::Task<QJsonValue> evaluateScript(const QString& script,
                                                   std::chrono::milliseconds limit = kScriptAnswerLimit) = 0;
    // The same, null where that fails.
    QCoro::Task<QJsonValue> runScript(const QString& script);
    // The process that renders the page has ended since the page was last loaded.
    virtual bool pageProcessEnded() const = 0;

    virtual void setConsoleHandler(ConsoleHandler handler) = 0;
    virtual void setFolderPicker(FolderPicker picker) = 0;

    // Calls `shown` once the view has drawn `frames` new frames of its page into the window from now on
    // (the page's own paint is done before the view receives it). At once where the view draws no frames
    // of its own (platforms without composition).
    virtual void afterFrames(int frames, std::function<void()> shown) = 0;

    // Drops the shared profile's HTTP cache; the pages' own storage is cleared by a script of theirs.
    virtual void clearCache() = 0;
    // Adds `suffix` to the user agent the pages of every view send, once.
    virtual void addUserAgentSuffix(const QString& suffix) = 0;

    // The engine's own view; null where the engine could not be loaded.
    virtual QWebEngineView* engineView() const = 0;

signals:
    void loadFinished(bool ok);
    // The process that renders the page ended (it crashed or was killed): the page shows nothing more.
    void renderProcessEnded();
    // The page started a download of `url`; it is saved (or given up) as told by the two signals below.
    void downloadStarted(const QUrl& url, const QString& suggestedName);
    // A download of the page was written to `path`.
    void downloadSaved(const QString& path);
    // A download did not end as a file: cancelled (no folder chosen) or failed, with the reason.
    void downloadFailed(const QString& fileName, const QString& reason);

protected:
    using QWidget::QWidget;
};

}  // namespace norv::web
