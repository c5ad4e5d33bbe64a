/*
 * Shows a Markdown outline as a mind map in a web view, lets the user edit it as text and exports
 * it as a standalone HTML page. The constructor builds the widgets and starts reading the page
 * template in the background; drawMap then loads that template into a new web view.
 * _markmapMarkdown holds the current outline and is the hand-over point between the answer, the
 * editor, the page and the export. An outline set while the page is loading waits there and is
 * sent by script after the load. refresh derives what is visible from the mode, the template and
 * the view, so it follows changes to them.
 */
#include "app/features/command/views/command_screen/mindmap_panel.h"

#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/common/assets.h"
#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/services/markmap_service.h"
#include "app/common/theme.h"
#include "app/common/widgets/plain_label.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/views/command_screen/chat_room_sidebar.h"
#include "platform/async/background.h"
#include "platform/async/clock.h"
#include "platform/state/errors.h"
#include "platform/web/app_scheme.h"
#include "platform/web/web_view.h"

namespace app {

namespace {

constexpr QColor kMindmapOrange{0xFF, 0x98, 0x00};
constexpr QColor kMindmapModeOn = theme::color::blue;
constexpr QColor kMindmapModeGround{0xE3, 0xF2, 0xFD};
constexpr QColor kMindmapModeOff = theme::color::grey600;

const QString kMindmapEditorHint = QStringLiteral(
    "마크다운 형식으로 마인드맵 내용을 편집하세요...\n\n예시:\n# 메인 토픽\n## 서브 토픽 1\n### 세부 사항\n"
    "## 서브 토픽 2");

QIcon mindmapZoomIcon(const QColor& color, bool plus) {
    return icons::drawn(color, [plus](QPainter& p) {
        p.drawEllipse(QRectF(3, 3, 13, 13));
        p.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
        p.drawLine(QPointF(6.5, 9.5), QPointF(12.5, 9.5));
        // The horizontal stroke alone reads as a minus; this one crosses it at (9.5, 9.5), the
        // centre of the circle, to make a plus.
        if (plus) p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 12.5));
    });
}

QIcon mindmapSaveIcon(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(12, 3), QPointF(12, 15));
        p.drawPolyline(QPolygonF{QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)});
        p.drawPolyline(QPolygonF{QPointF(4, 16), QPointF(4, 20), QPointF(20, 20), QPointF(20, 16)});
    });
}

QIcon mindmapCloseIcon(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    });
}

QToolButton* mindmapHeaderButton(QWidget* parent, const QIcon& icon, const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// One part of the view/edit switch.
QToolButton* mindmapModePart(QWidget* parent, const QString& label) {
    auto* part = new QToolButton(parent);
    part->setText(label);
    part->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    part->setIconSize(QSize(14, 14));
    part->setCursor(Qt::PointingHandCursor);
    return part;
}

// What a page script answered: empty when it went through, else why not.
QString mindmapScriptFailure(const QJsonValue& answer) {
    // An answer that is not an object, such as null, means that the script's own return value did
    // not arrive. It counts as a failure, although there is no error text to show.
    if (!answer.isObject()) return QStringLiteral("페이지가 응답하지 않습니다");
    const QJsonObject object = answer.toObject();
    // A missing "ok" reads as false, so {error: "..."} falls through to its text, and an object
    // with neither key gives the unknown-error wording.
    if (object.value(QStringLiteral("ok")).toBool()) return {};
    return object.value(QStringLiteral("error")).toString(QStringLiteral("알 수 없는 오류"));
}

QString mindmapFlagText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Style of the exported page, put inline by exportHtml so that the file needs no stylesheet beside
// it. The fixed 78vh height of .canvas matters: the 100% heights of the map and its SVG resolve
// against it.
const char kMindmapExportStyle[] = R"CSS(
  *, *::before, *::after { box-sizing: border-box; }
  html, body { height: 100%; margin: 0; }
  body {
    font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Noto Sans CJK KR", "Helvetica Neue", Arial, sans-serif;
    color: #000; background: #fff; color-scheme: light;
    -webkit-font-smoothing: antialiased; -moz-osx-font-smoothing: grayscale;
  }
  @media (prefers-color-scheme: dark) { html, body { color: #000; background: #fff; } }
  .nav { position: sticky; top: 0; z-index: 10; background: #fff; border-bottom: 1px solid rgba(0,0,0,0.08); }
  .nav-inner { max-width: 1320px; margin: 0 auto; padding: 14px 28px; display: flex; align-items: center;
    justify-content: space-between; }
  .brand { font-weight: 700; letter-spacing: -0.02em; }
  .dot { color: #06c; }
  .meta { font-size: 14px; }
  .hero { max-width: 1320px; margin: 0 auto; padding: 48px 28px 20px; }
  .hero h1 { font-size: 44px; font-weight: 700; line-height: 1.1; margin: 0 0 12px; }
  .hero p { font-size: 16px; margin: 0; }
  .stage { max-width: 1320px; margin: 0 auto; padding: 0 28px 40px; }
  .canvas { height: 78vh; background: #fff; border-radius: 22px; border: 1px solid rgba(0,0,0,0.08);
    box-shadow: 0 1px 2px rgba(0,0,0,0.06), 0 12px 40px rgba(0,0,0,0.08); overflow: hidden; }
  .canvas .markmap, .canvas .markmap > svg { width: 100%; height: 100%; }
  .footer { max-width: 1320px; margin: 0 auto; padding: 0 28px 36px; font-size: 13px; }
)CSS";

}  // namespace

MindmapPanel::MindmapPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("mindmapPanel"));
    setAttribute(Qt::WA_StyledBackground);
    // The rule is bound to the object name, so the border does not spread to the child widgets, as
    // a rule without a selector would.
    setStyleSheet(
        QStringLiteral("#mindmapPanel { background: white; border-top: 1px solid #E0E0E0; border-left: 1px "
                       "solid #E0E0E0; }"));
    auto* column = new QVBoxLayout(this);
    // The one-pixel margins at the left and top keep the children from covering the panel's
    // border, which is drawn on those two sides.
    column->setContentsMargins(1, 1, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(40);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(6);
    icon_ = plainLabel(header);
    title_ = plainLabel(header);
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    title_->setFont(titleFont);
    viewMode_ = mindmapModePart(header, QStringLiteral("뷰"));
    editMode_ = mindmapModePart(header, QStringLiteral("편집"));
    // Each part of the switch acts when the other mode is on, so clicking the part that is already
    // current does nothing instead of toggling away from it.
    connect(viewMode_, &QToolButton::clicked, this, [this] {
        if (_isMarkdownEditorMode) _toggleMarkdownEditorMode();
    });
    connect(editMode_, &QToolButton::clicked, this, [this] {
        if (!_isMarkdownEditorMode) _toggleMarkdownEditorMode();
    });
    zoomIn_ =
        mindmapHeaderButton(header, mindmapZoomIcon(theme::color::grey700, true), QStringLiteral("확대"));
    zoomOut_ =
        mindmapHeaderButton(header, mindmapZoomIcon(theme::color::grey700, false), QStringLiteral("축소"));
    save_ =
        mindmapHeaderButton(header, mindmapSaveIcon(theme::color::grey700), QStringLiteral("HTML로 저장"));
    close_ = mindmapHeaderButton(header, mindmapCloseIcon(theme::color::grey700), QStringLiteral("닫기"));
    connect(zoomIn_, &QToolButton::clicked, this, [this] { _zoomIn(); });
    connect(zoomOut_, &QToolButton::clicked, this, [this] { _zoomOut(); });
    connect(save_, &QToolButton::clicked, this, [this] { _saveMarkmapAsHtml(); });
    // The flag is cleared directly rather than through _toggleMarkdownEditorMode, which would draw
    // a new map and start the timer that sends the editor's text. A recording timer still pending
    // does no harm, as its callback returns outside editor mode. The panel does not hide itself
    // here; that happens when setPanelShown(false) is called.
    connect(close_, &QToolButton::clicked, this, [this] {
        // One change: the panel goes and the editor mode with it; the editor's text is not sent.
        _isMarkdownEditorMode = false;
        emit closeRequested();
    });
    auto* modeSwitch = new QFrame(header);
    modeSwitch->setObjectName(QStringLiteral("mindmapModeSwitch"));
    modeSwitch->setStyleSheet(
        QStringLiteral("#mindmapModeSwitch { border: 1px solid #E0E0E0; border-radius: 6px; }"));
    auto* parts = new QHBoxLayout(modeSwitch);
    parts->setContentsMargins(1, 1, 1, 1);
    parts->setSpacing(0);
    parts->addWidget(viewMode_);
    parts->addWidget(editMode_);
    row->addWidget(icon_);
    row->addWidget(title_);
    row->addSpacing(8);
    row->addWidget(modeSwitch);
    row->addStretch(1);
    row->addWidget(zoomIn_);
    row->addWidget(zoomOut_);
    row->addWidget(save_);
    row->addWidget(close_);
    column->addWidget(header);

    body_ = new QStackedWidget(this);
    editorPage_ = new QWidget(body_);
    auto* editorColumn = new QVBoxLayout(editorPage_);
    editorColumn->setContentsMargins(12, 8, 12, 12);
    auto* editorHeader = new QHBoxLayout;
    editorHeader->addWidget(plainLabel(QStringLiteral("마크다운 편집"), editorPage_));
    editorHeader->addStretch(1);
    length_ = plainLabel(editorPage_);
    length_->setStyleSheet(QStringLiteral("color: #757575;"));
    editorHeader->addWidget(length_);
    editorColumn->addLayout(editorHeader);
    _markdownEditorController = new QPlainTextEdit(editorPage_);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(13);
    _markdownEditorController->setFont(mono);
    _markdownEditorController->setPlaceholderText(kMindmapEditorHint);
    _markdownEditorController->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _markdownEditorController->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid #E0E0E0; border-radius: 6px; }"));
    editorColumn->addWidget(_markdownEditorController, 1);
    // This fires for typing and also for the setPlainText call made on entering the editor. It
    // updates the length label and restarts the wait before the text is recorded.
    connect(_markdownEditorController, &QPlainTextEdit::textChanged, this, [this] {
        refresh();
        _startMarkdownUpdateTimer();
    });
    loading_ = plainLabel(QStringLiteral("마인드맵을 로딩하는 중..."), body_);
    loading_->setAlignment(Qt::AlignCenter);
    mapPage_ = new QWidget(body_);
    auto* mapLayout = new QVBoxLayout(mapPage_);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    body_->addWidget(editorPage_);
    body_->addWidget(loading_);
    body_->addWidget(mapPage_);
    column->addWidget(body_, 1);
    // This comes after the last widget is made because refresh dereferences the labels, the
    // buttons, the editor and the stack. There is no template yet, so it selects the loading text.
    refresh();

    // The template is read once, when the screen starts.
    _loadMarkmapHtmlContent();
}

MindmapPanel::~MindmapPanel() = default;

norv::web::WebView* MindmapPanel::shownWebView() const {
    return body_->currentWidget() == mapPage_ ? mapView_.data() : nullptr;
}

// A repeated call with the same value returns early, so it does not reload the page. Hiding leaves
// the web view in place; the next showing in map mode replaces it. A panel hidden while still in
// editor mode comes back in the editor, without drawing a map.
void MindmapPanel::setPanelShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    setVisible(shown);
    if (shown && !_isMarkdownEditorMode) drawMap();
    refresh();
}

// No controller means that no map was drawn yet or that the last script failed. In both cases the
// outline waits in _markmapMarkdown until drawMap makes a new view and its page has loaded.
QCoro::Task<void> MindmapPanel::showOutline(QString markdown) {
    if (!_webViewController) {
        // The page gets it once it has loaded.
        _markmapMarkdown = markdown;
        co_return;
    }
    auto sending = _setMarkmapContent(markdown);
    co_await sending;
}

// Recomputes the header and the visible page from the fields and changes none of the panel's
// state, so it can be called after a change without regard to how often.
void MindmapPanel::refresh() {
    const bool editing = _isMarkdownEditorMode;
    icon_->setPixmap(
        (editing ? room_icons::edit(theme::color::blue) : icons::tree(theme::color::blue)).pixmap(16, 16));
    title_->setText(editing ? QStringLiteral("마크다운 편집기") : QStringLiteral("마인드맵"));
    for (QToolButton* part : {viewMode_, editMode_}) {
        // True for the part that matches the mode: while viewing, editing is false, and for
        // viewMode_ the inner comparison is false too, so false == false marks it as current.
        const bool current = (part == editMode_) == editing;
        const QColor color = current ? kMindmapModeOn : kMindmapModeOff;
        part->setIcon(part == editMode_ ? room_icons::edit(color) : icons::tree(color));
        part->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: 5px; padding: 2px 8px; color: %1; "
                           "background: %2; }")
                .arg(color.name(), current ? kMindmapModeGround.name() : QStringLiteral("transparent")));
    }
    for (QToolButton* button : {zoomIn_, zoomOut_, save_}) button->setVisible(!editing);
    // size() counts UTF-16 units of the untrimmed text, so spaces and line breaks count, and an
    // emoji outside the basic plane counts as two.
    length_->setText(QString::number(_markdownEditorController->toPlainText().size()) +
                     QStringLiteral(" 글자"));
    // The editor comes first, then the loading text while there is no template. With a template
    // but no view made so far, the current page stays, until drawMap ends with another refresh.
    if (editing) {
        body_->setCurrentWidget(editorPage_);
    } else if (!_markmapHtmlContent) {
        body_->setCurrentWidget(loading_);
    } else if (mapView_) {
        body_->setCurrentWidget(mapPage_);
    }
}

// Without a template this just brings up the loading text; _loadMarkmapHtmlContent calls it again
// once the file has been read, if the panel is then shown in map mode.
void MindmapPanel::drawMap() {
    if (!_markmapHtmlContent) {
        refresh();
        return;
    }
    auto* view = norv::web::WebView::create(mapPage_);
    // The controller is the view's as soon as it exists; its handlers are only heard of.
    _webViewController = view;
    view->addHandler(QStringLiteral("onMarkmapReady"), [](QJsonArray) -> QCoro::Task<QJsonValue> {
        printLine(QStringLiteral("마인드맵 렌더링 완료 알림 받음"));
        co_return QJsonValue(true);
    });
    view->addHandler(QStringLiteral("onMarkmapPageReady"), [](QJsonArray) -> QCoro::Task<QJsonValue> {
        printLine(QStringLiteral("마인드맵 페이지 준비 완료"));
        co_return QJsonValue(true);
    });
    view->setConsoleHandler([](const norv::web::ConsoleMessage& message) {
        printLine(QStringLiteral("Markmap Console: ") + message.message);
    });
    // Reset before the new page starts loading, so that _setMarkmapContent keeps an outline
    // instead of running a script in an unfinished page.
    pageLoaded_ = false;
    // A replaced view lives on until its deferred deletion and may still report a load, so signals
    // from a view other than mapView_ are dropped. pageLoaded_ is set even when no outline is
    // waiting, which lets a later showOutline send directly.
    connect(view, &norv::web::WebView::loadFinished, this, [this, view](bool) {
        if (view != mapView_) return;
        pageLoaded_ = true;
        if (!_markmapMarkdown || !_webViewController) return;
        // The outline is read when the timer fires, not when it starts, so one that arrives during
        // the two seconds is the one sent. The panel may have been hidden meanwhile, hence the
        // second look at shown_.
        pageLoadedTimer_ = norv::Timer::singleShot(kSendDelay, [this] {
            if (shown_ && _markmapMarkdown) _setMarkmapContent(*_markmapMarkdown);
        });
    });
    if (mapView_) mapView_->deleteLater();
    // This has to happen before loadHtml, because the loadFinished handler compares its view with
    // mapView_ and would otherwise ignore the new page.
    mapView_ = view;
    mapPage_->layout()->addWidget(view);
    view->loadHtml(*_markmapHtmlContent, norv::web::appUrl(QStringLiteral("markmap/")));
    refresh();
}

// The panel can be destroyed while the file is being read, so self is checked before a member is
// touched. The background function uses just its own copy of the path. An error thrown there comes
// out of co_await; it is printed, the template stays unset and the loading text remains.
QCoro::Task<void> MindmapPanel::_loadMarkmapHtmlContent() {
    QPointer<MindmapPanel> self(this);
    auto reading = norv::runInBackground([path = assetPath(QStringLiteral("markmap/index.html"))] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
        return QString::fromUtf8(file.readAll());
    });
    try {
        QString html = co_await reading;
        if (!self) co_return;
        _markmapHtmlContent = std::move(html);
    } catch (...) {
        printFailure(QStringLiteral("마인드맵 HTML 로드 실패: "), std::current_exception());
        co_return;
    }
    // If the panel was shown during the read, its drawMap found no template and stopped, so the
    // map is drawn now.
    if (shown_ && !_isMarkdownEditorMode) drawMap();
    refresh();
}

QString MindmapPanel::templateLiteralText(const QString& text) {
    QString escaped = text;
    // The backslash must be replaced first. A dollar sign becomes backslash-dollar; were
    // backslashes handled last, that new backslash would be doubled and the dollar would be live
    // again. Escaping the dollar stops ${...} from being evaluated, escaping the backtick keeps
    // the literal open, and an escaped carriage return survives where a raw one would be read as a
    // line feed.
    escaped.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'`', QStringLiteral("\\`"))
        .replace(u'$', QStringLiteral("\\$"))
        .replace(u'\n', QStringLiteral("\\n"))
        .replace(u'\r', QStringLiteral("\\r"));
    return escaped;
}

// Ends in one of three ways: kept because there is no view, the panel is hidden or the editor is
// open; kept because the page is still loading; or sent to the page. As long as the panel
// survives, the text ends up in _markmapMarkdown each time.
QCoro::Task<void> MindmapPanel::_setMarkmapContent(QString text) {
    QPointer<MindmapPanel> self(this);
    if (!_webViewController || !shown_ || _isMarkdownEditorMode) {
        printLine(QStringLiteral("마인드맵 콘텐츠 설정 건너뜀 - WebView 컨트롤러: ") +
                  mindmapFlagText(bool(_webViewController)) + QStringLiteral(", 마인드맵 표시: ") +
                  mindmapFlagText(shown_) + QStringLiteral(", 편집기 모드: ") +
                  mindmapFlagText(_isMarkdownEditorMode));
        _markmapMarkdown = text;
        co_return;
    }
    // pageLoaded_ describes mapView_, so it is consulted only when the controller is that same
    // view.
    if (!pageLoaded_ && _webViewController == mapView_) {
        // A page still loading would drop the script; it is sent the outline once it has loaded.
        printLine(QStringLiteral("마인드맵 페이지 로딩 중 - 로딩 후 콘텐츠를 설정합니다"));
        _markmapMarkdown = text;
        co_return;
    }
    const QString escaped = templateLiteralText(text);
    printLine(QStringLiteral("마인드맵 콘텐츠 설정 중: ") + escaped.left(100) + QStringLiteral("..."));
    // The function wrapper gives runScript a value to return, and its catch turns an exception
    // into {error: text}. A page without setMarkmapContent logs to its console but still answers
    // ok. The outline goes in with a single arg call, so a "%1" inside the outline itself stays
    // plain text.
    const QString script = QStringLiteral(
                               "(() => { try {\n"
                               "  if (typeof window.setMarkmapContent === 'function') {\n"
                               "    window.setMarkmapContent(`%1`);\n"
                               "  } else {\n"
                               "    console.error('setMarkmapContent function not found');\n"
                               "  }\n"
                               "  return {ok: true};\n"
                               "} catch (e) { return {error: String(e)}; } })()")
                               .arg(escaped);
    // The view is remembered because drawMap can install another one while the script runs; the
    // comparison after the answer needs the one that was asked.
    QPointer<norv::web::WebView> view = _webViewController;
    auto running = view->runScript(script);
    const QJsonValue answer = co_await running;
    if (!self) co_return;
    // Once the controller is forgotten, zooming does nothing and new outlines are just stored,
    // until drawMap creates the next view. The text is stored below despite the failure, so that
    // view receives it.
    if (const QString failure = mindmapScriptFailure(answer); !failure.isEmpty()) {
        printLine(QStringLiteral("마인드맵 콘텐츠 설정 오류: ") + failure);
        // Only the view that failed is forgotten: a newer one keeps its controller.
        if (_webViewController == view) _webViewController = nullptr;
    }
    _markmapMarkdown = text;
}

void MindmapPanel::_toggleMarkdownEditorMode() {
    const bool wasEditing = _isMarkdownEditorMode;
    // The flag flips before setPlainText, because that call emits textChanged and the handler
    // starts the recording timer only in editor mode.
    _isMarkdownEditorMode = !_isMarkdownEditorMode;
    // With no outline yet, entering the editor leaves its text as it was and no timer runs until
    // the first edit. On leaving, the pending recording can be stopped without losing text, since
    // the timer below reads the editor itself.
    if (_isMarkdownEditorMode && _markmapMarkdown) {
        _markdownEditorController->setPlainText(*_markmapMarkdown);
        _startMarkdownUpdateTimer();
    } else {
        _stopMarkdownUpdateTimer();
    }
    if (!_isMarkdownEditorMode && shown_) drawMap();
    refresh();
    // drawMap has just begun a new page load. If the page is still loading 100 ms later, the
    // edited text is stored and goes out two seconds after the load; if it has already loaded, the
    // text is sent at once.
    if (wasEditing && !_isMarkdownEditorMode)
        leaveEditorTimer_ =
            norv::Timer::singleShot(kLeaveEditorDelay, [this] { _updateMarkmapFromMarkdown(); });
}

void MindmapPanel::_startMarkdownUpdateTimer() {
    // Cancelling first makes each edit restart the wait: edits at 0 s and 1.5 s lead to one
    // recording at 3.5 s. It also means that a call outside editor mode leaves nothing pending.
    _markdownUpdateTimer.cancel();
    if (!_isMarkdownEditorMode) return;
    _markdownUpdateTimer = norv::Timer::singleShot(kEditorDelay, [this] {
        if (!_isMarkdownEditorMode) return;
        printLine(QStringLiteral("🔄 타이머에서 자동 업데이트 시도 (편집기 모드)"));
        // This records the outline without sending it, as the map is not on show while editing. An
        // emptied editor is recorded as well, giving an empty outline rather than none.
        _markmapMarkdown = _markdownEditorController->toPlainText().trimmed();
    });
}

void MindmapPanel::_stopMarkdownUpdateTimer() {
    _markdownUpdateTimer.cancel();
    _markdownUpdateTimer = {};
}

QCoro::Task<void> MindmapPanel::_updateMarkmapFromMarkdown() {
    const QString text = _markdownEditorController->toPlainText().trimmed();
    printLine(QStringLiteral("🔄 마크다운 업데이트 시도: ") + QString::number(text.size()) +
              QStringLiteral(" 글자"));
    // The comparison is merely printed. Equal text is still passed on, because the view made on
    // leaving the editor has not received it.
    printLine(QStringLiteral("🔍 현재 마인드맵 콘텐츠와 비교: ") +
              (_markmapMarkdown == text ? QStringLiteral("동일") : QStringLiteral("다름")));
    // An empty editor returns here and leaves _markmapMarkdown as it stands.
    if (text.isEmpty()) {
        printLine(QStringLiteral("⚠️ 빈 마크다운 텍스트, 업데이트 건너뜀"));
        co_return;
    }
    QPointer<MindmapPanel> self(this);
    printLine(QStringLiteral("✅ 마인드맵 콘텐츠 업데이트 진행..."));
    auto sending = _setMarkmapContent(text);
    co_await sending;
    if (self) printLine(QStringLiteral("✅ 마인드맵 콘텐츠 업데이트 완료"));
}

// Tries three ways in order and stops at the first that applies. The map instance's scale is
// multiplied by 1.15 or 0.87 and held between 0.1 and 4, so 3.8 zoomed in gives 4, not 4.37. Next
// comes the SVG's view box, then a synthetic wheel event. With no SVG at all the answer is still
// ok, with way "none".
QString MindmapPanel::zoomScript(bool in) {
    // The view box is resized around its centre, and a smaller box means a larger drawing: "0 0
    // 200 100" zoomed in by 0.85 becomes "15 7.5 170 85", still centred on (100, 50). The raw
    // string needs its JS delimiter because a console text contains a closing parenthesis followed
    // by a quote.
    const QString script = QStringLiteral(R"JS((() => { try {
  const zoomIn = %1;
  const loader = window.markmap && window.markmap.autoLoader;
  const first = loader && loader.instances && loader.instances.length > 0 ? loader.instances[0] : null;
  if (first && first.zoom) {
    const scale = zoomIn ? Math.min(first.zoom.scale * 1.15, 4) : Math.max(first.zoom.scale * 0.87, 0.1);
    first.zoom.scaleTo(scale);
    console.log(zoomIn ? "마인드맵 확대:" : "마인드맵 축소:", scale);
    return {ok: true, way: "instance", scale: scale};
  }
  const svg = document.querySelector("svg");
  const box = svg ? svg.getAttribute("viewBox") : null;
  const numbers = typeof box === "string" ? box.trim().split(/\s+/).map(Number) : [];
  if (numbers.length === 4 && numbers.every((n) => Number.isFinite(n))) {
    const [x, y, w, h] = numbers;
    const factor = zoomIn ? 0.85 : 1.15;
    const w2 = w * factor, h2 = h * factor;
    svg.setAttribute("viewBox", [x + w / 2 - w2 / 2, y + h / 2 - h2 / 2, w2, h2].join(" "));
    console.log(zoomIn ? "ViewBox 확대:" : "ViewBox 축소:", factor);
    return {ok: true, way: "viewBox"};
  }
  if (svg) {
    svg.dispatchEvent(new WheelEvent("wheel", {deltaY: zoomIn ? -20 : 20, ctrlKey: true, bubbles: true,
                                               cancelable: true}));
    console.log(zoomIn ? "세밀한 SVG 줌 이벤트 (확대)" : "세밀한 SVG 줌 이벤트 (축소)");
    return {ok: true, way: "wheel"};
  }
  return {ok: true, way: "none"};
} catch (e) { return {error: String(e)}; } })())JS");
    return script.arg(in ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<void> MindmapPanel::_zoomIn() {
    return zoom(true);
}

QCoro::Task<void> MindmapPanel::_zoomOut() {
    return zoom(false);
}

// No member is used after the await, so no check that the panel still exists is needed. Unlike in
// _setMarkmapContent, a failure is just printed and the controller is kept.
QCoro::Task<void> MindmapPanel::zoom(bool in) {
    if (!_webViewController || _isMarkdownEditorMode) co_return;
    auto running = _webViewController->runScript(zoomScript(in));
    const QJsonValue answer = co_await running;
    if (const QString failure = mindmapScriptFailure(answer); !failure.isEmpty())
        printLine((in ? QStringLiteral("확대 오류: ") : QStringLiteral("축소 오류: ")) + failure);
}

// The name is precise to the minute, so two exports within the same minute suggest the same name.
QString MindmapPanel::exportFileName(const QDateTime& now) {
    return QStringLiteral("mindmap_") + now.toString(QStringLiteral("yyyyMMdd_HHmm")) +
           QStringLiteral(".html");
}

QString MindmapPanel::exportHtml(const QString& markdown, const QString& loaderScript, const QDateTime& now) {
    const QString date = now.toString(QStringLiteral("yyyy-MM-dd"));
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString html;
    // Room for both large inputs plus 4096 characters for the style and markup, which avoids
    // repeated growth; it is not a limit.
    html.reserve(markdown.size() + loaderScript.size() + 4096);
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"UTF-8\">\n");
    html += QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n");
    html += QStringLiteral("<title>Norvendale Mindmap - ") + date + QStringLiteral("</title>\n");
    html += QStringLiteral("<meta name=\"description\" content=\"Norvendale로 생성된 마인드맵\">\n");
    html += QStringLiteral("<style>") + QString::fromUtf8(kMindmapExportStyle) +
            QStringLiteral("</style>\n</head>\n");
    html += QStringLiteral(
        "<body>\n<header class=\"nav\"><div class=\"nav-inner\">"
        "<span class=\"brand\">Norvendale<span class=\"dot\">•</span></span>"
        "<span class=\"meta\">Mindmap export</span></div></header>\n");
    html += QStringLiteral("<section class=\"hero\"><h1>Norvendale Mindmap</h1><p>생성일: ") + stamp +
            QStringLiteral("</p></section>\n");
    html += QStringLiteral(
        "<main class=\"stage\" aria-label=\"Mindmap canvas\"><div class=\"canvas\" id=\"markmap-canvas\">"
        "<div class=\"markmap\"><script type=\"text/template\">\n");
    // Escaped as the window's pages are, so no outline can end the element; the script undoes it.
    html += MarkmapService::encodeTemplate(markdown);
    html += QStringLiteral("\n</script></div></div></main>\n");
    html += QStringLiteral("<footer class=\"footer\">Norvendale에서 생성됨</footer>\n");
    // These settings must stand before the loader script, which runs as soon as the parser reaches
    // it and looks for them in window.markmap.
    html += QStringLiteral(
        "<script>window.markmap = { autoLoader: { toolbar: false, manual: false } };</script>\n");
    // The pinned bundled script, not a network copy: the page opens offline and always the same.
    html += QStringLiteral("<script>") + loaderScript + QStringLiteral("</script>\n</body>\n</html>\n");
    return html;
}

// Exports the recorded outline, not the editor's live text; the save button is hidden while
// editing. Later failures, from the path picker to the file write, end in the one catch below.
QCoro::Task<void> MindmapPanel::_saveMarkmapAsHtml() {
    QPointer<MindmapPanel> self(this);
    if (!_markmapMarkdown || _markmapMarkdown->isEmpty()) {
        showSnackBar(this, QStringLiteral("저장할 마인드맵 내용이 없습니다."), kMindmapOrange,
                     std::chrono::seconds(4));
        co_return;
    }
    // Copied because the outline can change during the awaits below; the file holds what was
    // current when saving began.
    const QString markdown = *_markmapMarkdown;
    try {
        // Taken once, so the suggested file name and the dates in the page agree even if the
        // dialog stays open for minutes.
        const QDateTime now = norv::clock().now().toLocalTime();
        const QString title = QStringLiteral("마인드맵 HTML 파일 저장");
        QString path;
        if (savePathPicker_) {
            auto picking = savePathPicker_(title, exportFileName(now));
            path = co_await picking;
        } else {
            path = QFileDialog::getSaveFileName(this, title, exportFileName(now),
                                                QStringLiteral("HTML (*.html)"));
        }
        // An empty path means the user cancelled, which ends without a message. The panel is
        // checked as well, since it can be destroyed while a path is being chosen.
        if (path.isEmpty() || !self) co_return;
        auto reading = MarkmapService::instance().loaderScript();
        const QString script = co_await reading;
        // The page is assembled here, before the background work starts; the worker receives its
        // own path and bytes and does not touch the panel.
        auto writing = norv::runInBackground([path, bytes = exportHtml(markdown, script, now).toUtf8()] {
            QSaveFile file(path);
            // QSaveFile writes to a temporary file and puts it in place on commit. A failed open,
            // a short write or a failed commit therefore throws with an existing file at that path
            // left as it was.
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
                throw std::runtime_error(file.errorString().toStdString());
            return true;
        });
        co_await writing;
        // If the panel went away during the write, the file is still saved, but neither the
        // message nor the log line appears.
        if (!self) co_return;
        showSnackBar(this, QStringLiteral("마인드맵이 성공적으로 저장되었습니다:\n") + path,
                     theme::color::green, std::chrono::seconds(3));
        printLine(QStringLiteral("마인드맵 HTML 파일 저장 완료: ") + path);
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("HTML 저장 오류: ") + error);
        // The error is printed in either case; the snack bar needs the panel as its parent, so it
        // is shown only if the panel still exists.
        if (self)
            showSnackBar(this, QStringLiteral("파일 저장 중 오류 발생: ") + error, theme::color::red,
                         theme::size::snackBarDuration);
    }
}

}  // namespace app
