#include "app/features/canvas/views/excalidraw_page_keeper.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <optional>

#include "app/common/assets.h"
#include "app/features/canvas/views/excalidraw_screen.h"
#include "platform/web/app_scheme.h"
#include "platform/web/web_window.h"

namespace app {

namespace {

bool keeping = false;
// Pages in a row that may fail before the keeper stops loading new ones.
constexpr int kMostFailures = 3;

// Swallows the hide and show events of one widget and its descendants while it lives.
class VisibilityFreeze : public QObject {
public:
    explicit VisibilityFreeze(QWidget* widget) : widget_(widget) { qApp->installEventFilter(this); }
    ~VisibilityFreeze() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Hide && event->type() != QEvent::Show) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget && (widget == widget_ || widget_->isAncestorOf(widget));
    }

private:
    QWidget* widget_;
};

}  // namespace

ExcalidrawPageKeeper::ExcalidrawPageKeeper(QWidget* parent) : QObject(parent), parent_(parent) {}

ExcalidrawPageKeeper::~ExcalidrawPageKeeper() {
    delete page_.data();
}

void ExcalidrawPageKeeper::setEnabled(bool enabled) {
    keeping = enabled;
}

bool ExcalidrawPageKeeper::isEnabled() {
    return keeping;
}

void ExcalidrawPageKeeper::prepare() {
    // A hidden page in a window that is not composed for web views would make the window switch its
    // composition under the loading page.
    if (!norv::web::isComposedForWebViews(parent_->window())) return;
    if (norv::web::assetFolder().isEmpty()) norv::web::setAssetFolder(assetPath(QString()));
    if (page_ && folder_ == norv::web::assetFolder()) return;
    delete page_.data();
    ready_ = false;
    folder_ = norv::web::assetFolder();
    // The page is kept shown, at the size it will be shown at, but outside the window's area: a hidden
    // page would be rendered from nothing once shown (the engine drops a hidden page's layers and raster,
    // and takes its real size only then). Its editor is idle meanwhile and draws no frames.
    QWidget* window = parent_->window();
    page_ = norv::web::WebView::create(window);
    // A pane not shown yet has not been laid out: it takes the size of the part of the window it shows in.
    QWidget* area = parent_;
    while (!area->isVisible() && area->parentWidget()) area = area->parentWidget();
    const QSize size = ExcalidrawScreen::pageSizeIn(area->size());
    page_->setGeometry(QRect(QPoint(-size.width() - 64, 0), size));
    page_->lower();
    // Out of the keyboard's reach meanwhile: no tabbing into a page nobody sees.
    page_->setEnabled(false);
    page_->show();
    // The page says so once its editor exists; the screen that takes the page answers its later calls.
    page_->addHandler(QStringLiteral("onExcalidrawReady"),
                      [self = QPointer<ExcalidrawPageKeeper>(this),
                       page = QPointer<norv::web::WebView>(page_)](QJsonArray) -> QCoro::Task<QJsonValue> {
                          if (self && page && self->page_ == page && !self->ready_) {
                              self->ready_ = true;
                              self->failures_ = 0;
                              emit self->pageReady();
                          }
                          co_return true;
                      });
    // A page whose load failed or whose page process ended would never start its editor: a fresh one
    // takes its place, a few times in a row at most.
    const auto replace = [self = QPointer<ExcalidrawPageKeeper>(this),
                          page = QPointer<norv::web::WebView>(page_)] {
        if (!self || !page || self->page_ != page) return;
        page->deleteLater();
        self->page_ = nullptr;
        self->ready_ = false;
        if (++self->failures_ <= kMostFailures) self->prepare();
    };
    connect(page_, &norv::web::WebView::renderProcessEnded, this, replace);
    connect(page_, &norv::web::WebView::loadFinished, this, [replace](bool ok) {
        if (!ok) replace();
    });
    page_->loadAsset(QStringLiteral("excalidraw/index.html"));
}

KeptExcalidrawPage ExcalidrawPageKeeper::take() {
    if (!page_ || folder_ != norv::web::assetFolder()) return {};
    const KeptExcalidrawPage kept{page_, ready_};
    page_ = nullptr;
    ready_ = false;
    return kept;
}

void ExcalidrawPageKeeper::adopt(norv::web::WebView* page, QWidget* parent) {
    // Within its window the page moves without the engine being told it was hidden, so that it keeps
    // what it rendered; into another window it is hidden and shown again as widgets are.
    std::optional<VisibilityFreeze> freeze;
    if (page->window() == parent->window()) freeze.emplace(page);
    page->setParent(parent);
    page->setEnabled(true);
    page->show();
}

bool ExcalidrawPageKeeper::hasReadyPage() const {
    return page_ && ready_ && folder_ == norv::web::assetFolder();
}

}  // namespace app
