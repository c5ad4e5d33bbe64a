#pragma once

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/web/web_bridge.h"

class QWebEngineDownloadRequest;
class QWebEngineView;

namespace norv::web {

class WebPage;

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
class WebView : public QWidget {
    Q_OBJECT
public:
    // Asks the user for a folder; an empty text when none was chosen.
    using FolderPicker = std::function<QCoro::Task<QString>()>;
    using ConsoleHandler = std::function<void(const ConsoleMessage&)>;

    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    // `relativePath` below the asset folder, e.g. "excalidraw/index.html".
    void loadAsset(const QString& relativePath);
    void loadHtml(const QString& html, const QUrl& baseUrl);
    // A file inside a folder opened with serveLocalFolder, under the application origin.
    void loadLocalFile(const QString& path);
    QUrl url() const;

    // Registered handlers live as long as the view, across page loads.
    void addHandler(const QString& name, WebHandler handler);

    // Evaluates `script` in the page and answers its value: null for values that are not JSON, and when
    // the view goes away first.
    QCoro::Task<QJsonValue> runScript(const QString& script);

    void setConsoleHandler(ConsoleHandler handler);
    void setFolderPicker(FolderPicker picker);

    // Calls `shown` once the view has drawn `frames` new frames of its page into the window from now on
    // (the page's own paint is done before the view receives it). At once where the view draws no frames
    // of its own (platforms without composition).
    void afterFrames(int frames, std::function<void()> shown);

    // Drops the shared profile's HTTP cache; the pages' own storage is cleared by a script of theirs.
    void clearCache();

    QWebEngineView* engineView() const { return view_; }

signals:
    void loadFinished(bool ok);
    // The page started a download of `url`; it is saved (or given up) as told by the two signals below.
    void downloadStarted(const QUrl& url, const QString& suggestedName);
    // A download of the page was written to `path`.
    void downloadSaved(const QString& path);
    // A download did not end as a file: cancelled (no folder chosen) or failed, with the reason.
    void downloadFailed(const QString& fileName, const QString& reason);

private:
    void startDownload(QWebEngineDownloadRequest* download);
    QCoro::Task<void> finishDownload(QString stagedPath, QString suggestedName);

    QWebEngineView* view_;
    WebPage* page_;
    WebBridge* bridge_;
    FolderPicker folderPicker_;
    // Downloads are written here first: the engine wants an answer at once, the user's folder comes later.
    std::unique_ptr<QTemporaryDir> staging_;
};

}  // namespace norv::web
