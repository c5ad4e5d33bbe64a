#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "platform/async/timer.h"
#include "platform/web/web_view.h"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

namespace app {

// The chat screen's mind map: a web view that draws a Markdown outline with the bundled mind-map page, a
// Markdown editor to change the outline, zoom buttons and an export of the outline as a page of its own.
// The screen shows and hides it (setPanelShown); every time the map is drawn again, after the editor or
// after the panel was hidden, a new web view loads the page, and the outline reaches it once it loaded.
class MindmapPanel : public QFrame {
    Q_OBJECT
public:
    // Asks for the path to save an export to, with the panel's title and the suggested file name; an empty
    // text when the user cancelled.
    using SavePathPicker = std::function<QCoro::Task<QString>(QString title, QString suggestedName)>;

    // How long after the page finished loading the waiting outline is sent, and after the last edit the
    // editor's text is recorded.
    static constexpr std::chrono::milliseconds kSendDelay{2000};
    static constexpr std::chrono::milliseconds kEditorDelay{2000};
    static constexpr std::chrono::milliseconds kLeaveEditorDelay{100};

    explicit MindmapPanel(QWidget* parent = nullptr);
    ~MindmapPanel() override;

    // The screen's _showMindmapPanel: shown in map mode, a new web view loads the page.
    void setPanelShown(bool shown);
    bool isPanelShown() const { return shown_; }
    // An answer's outline handed over: kept for the page when there is no web view yet, sent otherwise.
    QCoro::Task<void> showOutline(QString markdown);
    void setSavePathPicker(SavePathPicker picker) { savePathPicker_ = std::move(picker); }

    // --- What tests look at ---
    bool isMarkdownEditorMode() const { return _isMarkdownEditorMode; }
    const std::optional<QString>& markmapMarkdown() const { return _markmapMarkdown; }
    const std::optional<QString>& markmapHtmlContent() const { return _markmapHtmlContent; }
    // The controller of the map's web view: the latest view made, until a script sent to it failed.
    norv::web::WebView* webViewController() const { return _webViewController; }
    // The view the map page shows now (null while loading the template or in the editor).
    norv::web::WebView* shownWebView() const;
    bool isMarkdownUpdatePending() const { return _markdownUpdateTimer.isActive(); }
    QPlainTextEdit* editor() const { return _markdownEditorController; }
    QLabel* titleLabel() const { return title_; }
    QLabel* lengthLabel() const { return length_; }
    QLabel* loadingLabel() const { return loading_; }
    QToolButton* viewModeButton() const { return viewMode_; }
    QToolButton* editModeButton() const { return editMode_; }
    QToolButton* zoomInButton() const { return zoomIn_; }
    QToolButton* zoomOutButton() const { return zoomOut_; }
    QToolButton* saveButton() const { return save_; }
    QToolButton* closeButton() const { return close_; }

    // --- The panel's steps ---
    QCoro::Task<void> _loadMarkmapHtmlContent();
    QCoro::Task<void> _setMarkmapContent(QString text);
    void _toggleMarkdownEditorMode();
    void _startMarkdownUpdateTimer();
    void _stopMarkdownUpdateTimer();
    QCoro::Task<void> _updateMarkmapFromMarkdown();
    QCoro::Task<void> _zoomIn();
    QCoro::Task<void> _zoomOut();
    QCoro::Task<void> _saveMarkmapAsHtml();

    // An outline escaped for the inside of a JavaScript template literal.
    static QString templateLiteralText(const QString& text);
    // The script that zooms the map in or out: through the first instance, the SVG's view box, or a wheel
    // event; it answers {ok: true} or {error: text}.
    static QString zoomScript(bool in);
    // The suggested name of an export made at `now`, e.g. mindmap_20250307_0905.html.
    static QString exportFileName(const QDateTime& now);
    // The exported page of `markdown`, made at `now`, with the bundled mind-map script inlined.
    static QString exportHtml(const QString& markdown, const QString& loaderScript, const QDateTime& now);

signals:
    // The close button: the screen hides the panel.
    void closeRequested();

private:
    void refresh();
    // Draws map mode anew: a new web view over the template, or the loading text without one.
    void drawMap();
    QCoro::Task<void> zoom(bool in);

    bool shown_ = false;
    bool _isMarkdownEditorMode = false;
    std::optional<QString> _markmapHtmlContent;
    QPointer<norv::web::WebView> _webViewController;
    std::optional<QString> _markmapMarkdown;
    norv::Timer _markdownUpdateTimer;
    norv::Timer pageLoadedTimer_;
    norv::Timer leaveEditorTimer_;
    SavePathPicker savePathPicker_;

    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* viewMode_ = nullptr;
    QToolButton* editMode_ = nullptr;
    QToolButton* zoomIn_ = nullptr;
    QToolButton* zoomOut_ = nullptr;
    QToolButton* save_ = nullptr;
    QToolButton* close_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* editorPage_ = nullptr;
    QLabel* length_ = nullptr;
    QPlainTextEdit* _markdownEditorController = nullptr;
    QLabel* loading_ = nullptr;
    QWidget* mapPage_ = nullptr;
    QPointer<norv::web::WebView> mapView_;
    // Whether the page of mapView_ has finished loading.
    bool pageLoaded_ = false;
};

}  // namespace app
