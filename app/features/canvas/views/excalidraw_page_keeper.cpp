#include "app/features/canvas/views/excalidraw_page_keeper.h"

#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include "app/common/assets.h"
#include "platform/web/app_scheme.h"
#include "platform/web/web_window.h"

namespace app {

namespace {

bool keeping = false;
// Pages in a row that may fail before the keeper stops loading new ones.
constexpr int kMostFailures = 3;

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
    page_ = new norv::web::WebView(parent_);
    page_->hide();
    // Near the size it will be shown at. The engine keeps a hidden page at a small size of its own and takes
    // the real one once the page is shown: the load script centres the drawing again then.
    page_->resize(parent_->window()->size());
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
    QWebEnginePage* engine = page_->engineView()->page();
    connect(engine, &QWebEnginePage::renderProcessTerminated, this, replace);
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

bool ExcalidrawPageKeeper::hasReadyPage() const {
    return page_ && ready_ && folder_ == norv::web::assetFolder();
}

}  // namespace app
