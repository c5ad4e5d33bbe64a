/*
 * Shows one canvas as a title over a body in which the web page, a loading overlay and a message
 * banner are stacked by hand. The behaviour lives in a state object: its changed signal runs
 * rebuild, which copies the state into the widgets, creates the web view once the state can fill
 * one, and ends in placeLayers. Saves, clean-ups and new records are passed straight to the state.
 * The state is built after the widgets, since rebuild needs them, and is released rather than
 * destroyed with the screen.
 */
#include "app/features/canvas/views/excalidraw_screen.h"

#include <QEvent>
#include <QLabel>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>

#include "app/features/canvas/views/excalidraw_loading_widget.h"
#include "app/features/canvas/views/excalidraw_screen_state.h"
#include "platform/web/web_view.h"

namespace app {

namespace {

constexpr int kBannerMargin = 20;

void styleTitle(QLabel* title) {
    title->setObjectName(QStringLiteral("excalidrawTitle"));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setContentsMargins(16, 12, 16, 12);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    title->setFont(titleFont);
    // As high for a Latin title as for a Korean one: the page below keeps its size whatever the title.
    title->setText(QStringLiteral("캔버스 Canvas"));
    title->setMinimumHeight(title->sizeHint().height());
    // The sample text was needed only for measuring; the minimum height stays after it is gone.
    title->clear();
}

}  // namespace

ExcalidrawScreen::ExcalidrawScreen(CanvasModel canvas, std::function<void(CanvasModel)> onCanvasUpdated,
                                   QWidget* parent, KeptExcalidrawPage keptPage)
    : QWidget(parent),
      title_(new QLabel(this)),
      body_(new QWidget(this)),
      overlay_(new QWidget(body_)),
      loading_(new ExcalidrawLoadingWidget(overlay_)),
      banner_(new QLabel(body_)) {
    styleTitle(title_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(title_);
    column->addWidget(body_, 1);

    overlay_->setObjectName(QStringLiteral("excalidrawLoadingOverlay"));
    overlay_->setAttribute(Qt::WA_StyledBackground);
    overlay_->setStyleSheet(
        QStringLiteral("#excalidrawLoadingOverlay { background: rgba(255, 255, 255, 242); }"));
    auto* centre = new QVBoxLayout(overlay_);
    centre->addWidget(loading_, 0, Qt::AlignCenter);

    banner_->setObjectName(QStringLiteral("excalidrawMessageBanner"));
    banner_->setWordWrap(true);
    banner_->setStyleSheet(
        QStringLiteral("#excalidrawMessageBanner { color: white; background: rgba(0, 0, 0, 222);"
                       " border-radius: 8px; padding: 16px; }"));
    // The layers inside body_ are in no layout of its own, so its resize events are what keeps
    // them fitted.
    body_->installEventFilter(this);

    state_ = std::make_unique<ExcalidrawScreenState>(this, std::move(canvas), std::move(onCanvasUpdated),
                                                     keptPage);
    // A message the state sets while being constructed is emitted before this connection exists;
    // the rebuild at the end shows it.
    connect(state_.get(), &ExcalidrawScreenState::changed, this, &ExcalidrawScreen::rebuild);
    if (norv::web::WebView* page = state_->keptPage()) {
        ExcalidrawPageKeeper::adopt(page, body_);
        page->setObjectName(state_->webViewKey().toString(QUuid::WithoutBraces));
        state_->adoptReadyPage();
    }
    rebuild();
}

// With a title 48 pixels high, a screen of 800 x 600 gives 800 x 552; a screen lower than its
// title gives height 0, not a negative one.
QSize ExcalidrawScreen::pageSizeIn(QSize screenSize) {
    QLabel title;
    styleTitle(&title);
    return QSize(screenSize.width(), std::max(0, screenSize.height() - title.minimumHeight()));
}

ExcalidrawScreen::~ExcalidrawScreen() {
    // The state finishes talking to the page after the screen is gone and then deletes itself.
    ExcalidrawScreenState* state = state_.release();
    // state_ is already null, so a late changed signal must not reach rebuild. dispose then takes
    // the web view out of body_ before QWidget's destructor deletes the children.
    disconnect(state, nullptr, this, nullptr);
    state->dispose();
}

QCoro::Task<bool> ExcalidrawScreen::saveCurrentDiagram() {
    return state_->saveCurrentDiagram();
}

QCoro::Task<void> ExcalidrawScreen::fullCleanup() {
    return state_->fullCleanup();
}

void ExcalidrawScreen::setCanvas(CanvasModel canvas) {
    state_->didUpdateCanvas(std::move(canvas));
}

const CanvasModel& ExcalidrawScreen::canvas() const {
    return state_->canvas();
}

void ExcalidrawScreen::setFolderPicker(std::function<QCoro::Task<QString>()> picker) {
    state_->setFolderPicker(std::move(picker));
}

void ExcalidrawScreen::rebuild() {
    const ExcalidrawScreenState& state = *state_;
    title_->setText(state.canvas().title);
    // The delay and the page text end in either order and each signals changed; whichever comes
    // second gets here. attachWebView sets webView(), so later runs skip this.
    if (!state.webView() && state.isEnvironmentReady() && state.htmlContent()) {
        auto* view = norv::web::WebView::create(body_);
        view->setObjectName(state.webViewKey().toString(QUuid::WithoutBraces));
        view->show();
        view->lower();
        state_->attachWebView(view);
    }
    overlay_->setVisible(!state.isContentLoaded());
    banner_->setText(state.statusMessage().value_or(QString()));
    banner_->setVisible(state.statusMessage().has_value());
    placeLayers();
}

void ExcalidrawScreen::placeLayers() {
    const QRect area = body_->rect();
    if (norv::web::WebView* view = state_->webView()) {
        view->setGeometry(area);
        view->lower();
    }
    overlay_->setGeometry(area);
    overlay_->raise();
    if (banner_->isVisible()) {
        // In an area of 800 x 600 the banner is 760 wide; at a height of 60 its top is at 600 - 20
        // - 60 = 520.
        const int width = std::max(0, area.width() - 2 * kBannerMargin);
        const int height = banner_->heightForWidth(width) > 0 ? banner_->heightForWidth(width)
                                                              : banner_->sizeHint().height();
        banner_->setGeometry(kBannerMargin, area.height() - kBannerMargin - height, width, height);
        banner_->raise();
    }
}

bool ExcalidrawScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::Resize) placeLayers();
    return QWidget::eventFilter(watched, event);
}

}  // namespace app
