/*
 * Lays out, paints and scrolls a PDF as one tall column of pages, and handles zooming, search
 * highlights and text selection. Three units meet here: page points, logical viewport pixels
 * (points times scale()) and device pixels (those times the device pixel ratio), the last used for
 * tiles alone. Painting draws what is cached and hands the renderer a list of what is lacking;
 * sizes and tiles come back later through takePageSize() and takeTile(), which each trigger
 * another paint until nothing is missing. A change of layout must refresh the scroll bar ranges
 * before a new scroll value is set.
 */
#include "app/features/pdfviewer/views/pdf_page_view.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfLink>
#include <QPdfSearchModel>
#include <QPolygonF>
#include <QRectF>
#include <QScreen>
#include <QScrollBar>
#include <QSize>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <exception>
#include <ranges>

#include "app/common/theme.h"
#include "platform/state/errors.h"
#include "platform/system/clipboard.h"

namespace app {

namespace {

// Both colours are translucent because matches are painted over the tiles, and the text has to
// show through.
const QColor kPdfMatchColor{0xFF, 0xEB, 0x3B, 110};
const QColor kPdfCurrentMatchColor{0xFF, 0x98, 0x00, 150};

// The scroll bars count in ints: a document taller than this scrolls in steps of more than a pixel.
constexpr double kScrollRange = 1e9;
// Page sides are held within these points: no page is empty, and no sum of them overflows.
constexpr double kSmallestSide = 1;
constexpr double kLargestSide = 1e6;

// The caller drops the returned task, so a failure has to be caught and logged here. The text is
// taken by value to outlive the caller during the co_await.
QCoro::Task<void> copySelectedPdfText(QString text) {
    try {
        auto copying = norv::Clipboard().setText(text);
        co_await copying;
    } catch (...) {
        qWarning().noquote() << "The selected PDF text could not be copied:"
                             << norv::describeError(std::current_exception());
    }
}

// Sides that are NaN or infinite become 1, as std::clamp would let NaN through; 0 also becomes 1,
// and 2e7 becomes 1e6.
QSizeF heldPageSize(QSizeF size) {
    const auto hold = [](double side) {
        return std::isfinite(side) ? std::clamp(side, kSmallestSide, kLargestSide) : kSmallestSide;
    };
    return {hold(size.width()), hold(size.height())};
}

// `area` in whole pixels, its top held within the int range.
QRect wholeRect(const QRectF& area) {
    // Converting a double beyond the int range is undefined, and a page far down a long document
    // can lie there. With top and height each held to 1e9, even their sum of 2e9 still fits an
    // int.
    const double held = std::clamp(area.top(), -kScrollRange, kScrollRange);
    return QRect(QPoint(int(std::floor(area.left())), int(std::floor(held))),
                 QSize(int(std::lround(std::min(area.width(), kScrollRange))),
                       int(std::lround(std::min(area.height(), kScrollRange)))));
}

}  // namespace

PdfPageView::PdfPageView(QWidget* parent) : QAbstractScrollArea(parent) {
    // The limit is in KiB, like the costs in takeTile(): 64 MiB gives 65536. A full 512 x 512 tile
    // at 4 bytes a pixel costs 1024, so about 64 of them fit.
    cache_.setMaxCost(int(kCacheBytes / 1024));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(false);
}

PdfPageView::~PdfPageView() {
    // The renderer's last tile is delivered to this view: it stops before the view goes.
    renderer_.reset();
}

void PdfPageView::setDocument(QPdfDocument* document, int pageCount, QList<QSizeF> firstPageSizes) {
    // The old renderer goes first, while the document it was built on is still the current one.
    renderer_.reset();
    cache_.clear();
    clearSelection();
    currentMatch_ = -1;
    document_ = document;
    pageCount_ = 0;
    measuredSizes_.clear();
    // A tree of one entry stands for no pages: pageAtOrBelow() then answers 0 and reads nothing
    // past the end.
    heightTree_.assign(1, 0.0);
    widestPage_ = 0;
    // Without a first page size there is nothing to guess the others from, so such a document is
    // treated as none.
    if (document && pageCount > 0 && !firstPageSizes.isEmpty()) {
        pageCount_ = pageCount;
        // The guess, the page count and the zeroed tree must be in place before setPageSize(),
        // which reads the old size through pointSize() and updates the tree.
        guessedSize_ = heldPageSize(firstPageSizes.first());
        widestPage_ = guessedSize_.width();
        heightTree_.assign(size_t(pageCount) + 1, 0.0);
        for (qsizetype page = 0; page < firstPageSizes.size() && page < pageCount; ++page)
            setPageSize(int(page), heldPageSize(firstPageSizes[page]));
        // Tiles and sizes of an earlier document still on their way are told apart by the generation.
        const int generation = ++generation_;
        // Both callbacks only queue a call to this view, so the cache and the size tree are
        // changed on the view's own thread, not on the renderer's.
        renderer_ = std::make_unique<PdfTileRenderer>(
            document,
            [this, generation](int page, QSizeF size) {
                QMetaObject::invokeMethod(
                    this, [this, generation, page, size] { takePageSize(generation, page, size); },
                    Qt::QueuedConnection);
            },
            [this, generation](const PdfTileKey& key, const QImage& tile) {
                QMetaObject::invokeMethod(
                    this, [this, generation, key, tile] { takeTile(generation, key, tile); },
                    Qt::QueuedConnection);
            });
    } else {
        document_ = nullptr;
    }
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    // Comes last, so that the callback finds the layout and the scroll position already set.
    if (isReady() && onReady_) onReady_();
}

double PdfPageView::heightBefore(int page) const {
    double sum = double(page) * guessedSize_.height();
    // Each round clears the lowest set bit of i. For page 6 it adds entry 6 (pages 4 and 5) and
    // entry 4 (pages 0 to 3), which corrects the guess of six equal heights.
    for (size_t i = size_t(page); i > 0; i &= i - 1) sum += heightTree_[i];
    return sum;
}

void PdfPageView::setPageSize(int page, QSizeF size) {
    // The change is taken against the size in use so far, before the insert replaces it, so
    // measuring a page twice does not count it twice.
    const double change = size.height() - pointSize(page).height();
    measuredSizes_.insert(page, size);
    widestPage_ = std::max(widestPage_, size.width());
    // Each round adds the lowest set bit of i to reach the next entry that covers the page: in a
    // document of ten pages, page 2 updates entries 3, 4 and 8.
    for (size_t i = size_t(page) + 1; i < heightTree_.size(); i += i & (~i + 1)) heightTree_[i] += change;
}

void PdfPageView::takePageSize(int generation, int page, QSizeF size) {
    if (!renderer_ || generation != generation_ || page < 0 || page >= pageCount()) return;
    const QSizeF held = heldPageSize(size);
    // The layout does not move, but the entry still marks the page as measured; without it
    // paintEvent() would go on asking for the size and not for tiles.
    if (held == pointSize(page)) {
        measuredSizes_.insert(page, held);
    } else {
        // The page at the top of the viewport stays where it is.
        const int anchor = std::min(pageAtOrBelow(scrollTop()), pageCount() - 1);
        const double intoAnchor = scrollTop() - pageTop(anchor);
        setPageSize(page, held);
        updateScrollBars();
        verticalScrollBar()->setValue(int(std::lround((pageTop(anchor) + intoAnchor) / scrollUnit())));
    }
    viewport()->update();
}

bool PdfPageView::isReady() const {
    return document_ && pageCount_ > 0;
}

void PdfPageView::zoomIn() {
    if (isReady()) setZoom(zoom_ + kZoomStep);
}

void PdfPageView::zoomOut() {
    if (isReady()) setZoom(zoom_ - kZoomStep);
}

void PdfPageView::setZoom(double factor) {
    // Whole steps, so that repeated steps do not drift off the bounds.
    const double stepped = std::round(factor / kZoomStep) * kZoomStep;
    const double zoom = std::clamp(stepped, kMinZoom, kMaxZoom);
    // At a bound the clamp gives the old value back: 2.0 + 0.1 is held to 2.0, and the cached
    // tiles stay.
    if (zoom == zoom_) return;
    // The point at the top of the viewport stays there.
    const double top = scrollTop() / scale();
    zoom_ = zoom;
    // Tile keys include the resolution, so tiles of the old zoom would not match at the new one
    // and would only take up room.
    cache_.clear();
    updateScrollBars();
    verticalScrollBar()->setValue(int(std::lround(top * scale() / scrollUnit())));
    viewport()->update();
}

// Logical pixels per point: 96 dpi at zoom 1.8 gives 96 / 72 * 1.8 = 2.4. The device pixel ratio
// is left out here and applied in paintTiles().
double PdfPageView::scale() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 72.0;
    return dpi / 72.0 * zoom_;
}

// Margin and spacing are fixed pixels and do not grow with the zoom. With pages of 800 points at
// scale 2.4, page 2 starts at 6 + 1600 * 2.4 + 2 * 4 = 3854.
double PdfPageView::pageTop(int page) const {
    return kDocumentMargin + heightBefore(page) * scale() + double(page) * kPageSpacing;
}

QSizeF PdfPageView::pageSize(int page) const {
    return pointSize(page) * scale();
}

double PdfPageView::documentHeight() const {
    if (pageCount_ == 0) return 0;
    return 2.0 * kDocumentMargin + heightBefore(pageCount()) * scale() +
           double(pageCount() - 1) * kPageSpacing;
}

double PdfPageView::documentWidth() const {
    return 2.0 * kDocumentMargin + widestPage_ * scale();
}

// A document of 4e9 pixels scrolls 4 pixels a step, which keeps the range at 1e9 steps; up to 1e9
// pixels a step is one pixel.
double PdfPageView::scrollUnit() const {
    return std::max(1.0, documentHeight() / kScrollRange);
}

double PdfPageView::scrollTop() const {
    return verticalScrollBar()->value() * scrollUnit();
}

void PdfPageView::updateScrollBars() {
    const QSize shown = viewport()->size();
    const double unit = scrollUnit();
    // Rounded up, so that the end of the document can be reached. The steps below are at least 1,
    // because in a very tall document 20 / unit can fall to 0.
    verticalScrollBar()->setRange(0, int(std::ceil(std::max(0.0, documentHeight() - shown.height()) / unit)));
    verticalScrollBar()->setPageStep(std::max(1, int(shown.height() / unit)));
    verticalScrollBar()->setSingleStep(std::max(1, int(20 / unit)));
    horizontalScrollBar()->setRange(0, int(std::ceil(std::max(0.0, documentWidth() - shown.width()))));
    horizontalScrollBar()->setPageStep(shown.width());
    horizontalScrollBar()->setSingleStep(20);
}

int PdfPageView::pageAtOrBelow(double y) const {
    // Down the tree: the most pages whose bottoms are all above `y`, found a power of two at a time.
    const double factor = scale();
    size_t before = 0;
    double height = 0;
    size_t step = 1;
    while (step * 2 < heightTree_.size()) step *= 2;
    // With ten pages the steps are 8, 4, 2, 1. If the first five end above `y`, 8 is refused, 4
    // taken, 6 refused and 5 taken, so the answer is page 5. When all pages end above `y` the
    // answer is pageCount(), which callers must check for.
    for (; step > 0; step /= 2) {
        const size_t next = before + step;
        if (next >= heightTree_.size()) continue;
        // The bottom of page next - 1, without the spacing after it, so a point in a gap counts
        // towards the page below. `height` collects only the corrections to the guess, as the
        // guessed heights are added here.
        const double bottom = kDocumentMargin +
                              (double(next) * guessedSize_.height() + height + heightTree_[next]) * factor +
                              double(next - 1) * kPageSpacing;
        if (bottom < y) {
            before = next;
            height += heightTree_[next];
        }
    }
    return int(before);
}

QRectF PdfPageView::pageArea(int page) const {
    // Each page is centred across the wider of the widest page and the viewport.
    const QSizeF size = pageSize(page);
    const double left = (std::max(documentWidth(), double(viewport()->width())) - size.width()) / 2;
    return QRectF(QPointF(left - horizontalScrollBar()->value(), pageTop(page) - scrollTop()), size);
}

QRect PdfPageView::pageRect(int page) const {
    if (!isReady() || page < 0 || page >= pageCount()) return {};
    return wholeRect(pageArea(page));
}

std::optional<std::pair<int, QPointF>> PdfPageView::pageAt(QPoint viewportPoint) const {
    if (!isReady()) return std::nullopt;
    const int page = pageAtOrBelow(viewportPoint.y() + scrollTop());
    if (page >= pageCount()) return std::nullopt;
    const QRectF area = pageArea(page);
    // A point in a margin or a gap still gets a page from pageAtOrBelow(); this test turns it
    // away.
    if (!area.contains(viewportPoint)) return std::nullopt;
    return std::make_pair(page, (QPointF(viewportPoint) - area.topLeft()) / scale());
}

void PdfPageView::setSearchModel(QPdfSearchModel* model) {
    searchModel_ = model;
    currentMatch_ = -1;
    if (!model) return;
    // Results can arrive after the model is set, so each change in its rows repaints the
    // highlights.
    const auto repaint = [this] { viewport()->update(); };
    connect(model, &QAbstractItemModel::modelReset, this, repaint);
    connect(model, &QAbstractItemModel::rowsInserted, this, repaint);
    connect(model, &QAbstractItemModel::rowsRemoved, this, repaint);
    connect(model, &QAbstractItemModel::dataChanged, this, repaint);
}

void PdfPageView::setCurrentMatch(int index) {
    currentMatch_ = index;
    if (index >= 0 && searchModel_ && isReady()) {
        const QPdfLink match = searchModel_->resultAtIndex(index);
        if (match.isValid() && match.page() >= 0 && match.page() < pageCount()) {
            const QList<QRectF> rects = match.rectangles();
            const double top = rects.isEmpty() ? 0 : rects.first().top() * scale();
            // Brings the match near the top of the viewport, with a little room above it.
            const double target = pageTop(match.page()) + top - viewport()->height() / 4;
            verticalScrollBar()->setValue(int(std::lround(target / scrollUnit())));
        }
    }
    viewport()->update();
}

void PdfPageView::selectText(int page, QPointF from, QPointF to) {
    if (!isReady() || page < 0 || page >= pageCount()) return;
    QPdfSelection selection = document_->getSelection(page, from, to);
    // Set even when the points enclose no text, so that a drag crossing an empty area can go on:
    // mouseMoveEvent() stops without a page.
    selectionPage_ = page;
    if (selection.isValid())
        selection_ = std::move(selection);
    else
        selection_.reset();
    viewport()->update();
}

QString PdfPageView::selectedText() const {
    return selection_ ? selection_->text() : QString();
}

void PdfPageView::clearSelection() {
    selection_.reset();
    selectionPage_ = -1;
    viewport()->update();
}

void PdfPageView::copySelection() {
    const QString text = selectedText();
    if (!text.isEmpty()) copySelectedPdfText(text);
}

void PdfPageView::paintTiles(QPainter& painter, int page, const QRectF& area, const QRectF& visible,
                             QList<PdfTileRequest>& wanted) {
    const double ratio = viewport()->devicePixelRatioF();
    const double pixels = scale() * ratio;
    const QSizeF points = pointSize(page);
    // A page of 612 x 792 points at 2.4 pixels per point becomes 1469 x 1901 pixels: columns 0 to
    // 2 and rows 0 to 3, the last tile being only 445 x 365.
    const QSize pageSize(std::max(1, int(std::lround(points.width() * pixels))),
                         std::max(1, int(std::lround(points.height() * pixels))));
    // The part of the page on screen, in the page's device pixels.
    const QRectF shown = (visible & area).translated(-area.topLeft());
    if (shown.isEmpty()) return;
    const int lastColumn = (pageSize.width() - 1) / kTileSize;
    const int lastRow = (pageSize.height() - 1) / kTileSize;
    // `shown` is in logical pixels, so the ratio takes it to device pixels before the division
    // into tiles. The clamps keep rounding at the edges from naming a tile outside the page.
    const int firstColumn = std::clamp(int(shown.left() * ratio) / kTileSize, 0, lastColumn);
    const int endColumn = std::clamp(int(std::ceil(shown.right() * ratio)) / kTileSize, 0, lastColumn);
    const int firstRow = std::clamp(int(shown.top() * ratio) / kTileSize, 0, lastRow);
    const int endRow = std::clamp(int(std::ceil(shown.bottom() * ratio)) / kTileSize, 0, lastRow);
    // The scale goes into the key as an integer, 2.4 becoming 2400, so that tiny floating-point
    // differences do not cause cache misses.
    const int resolution = int(std::lround(pixels * 1000));
    for (int row = firstRow; row <= endRow; ++row) {
        for (int column = firstColumn; column <= endColumn; ++column) {
            const PdfTileKey key{page, resolution, column, row};
            const QRect rect(column * kTileSize, row * kTileSize,
                             std::min(kTileSize, pageSize.width() - column * kTileSize),
                             std::min(kTileSize, pageSize.height() - row * kTileSize));
            // Looking a tile up also marks it as recently used. It is drawn at its device size
            // divided by the ratio, so neighbouring tiles meet without scaling.
            if (const QImage* tile = cache_.object(key))
                painter.drawImage(
                    QRectF(area.topLeft() + QPointF(rect.topLeft()) / ratio, QSizeF(rect.size()) / ratio),
                    *tile);
            else
                wanted.append({key, pageSize, rect});
        }
    }
}

void PdfPageView::takeTile(int generation, const PdfTileKey& key, const QImage& tile) {
    if (!renderer_ || generation != generation_) return;  // a tile of a document no longer shown
    largestTile_ = largestTile_.expandedTo(tile.size());
    // At least 1, so that even the smallest tile counts towards the limit.
    const int cost = int(std::max<qint64>(1, tile.sizeInBytes() / 1024));
    // The cache owns the copy and deletes it when it is evicted.
    cache_.insert(key, new QImage(tile), cost);
    viewport()->update();
}

void PdfPageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().brush(QPalette::Dark));
    pagesLastPainted_ = 0;
    missingLastPainted_ = 0;
    if (!isReady()) return;
    const double factor = scale();
    const QRectF visible = viewport()->rect();
    const QPdfLink current =
        searchModel_ && currentMatch_ >= 0 ? searchModel_->resultAtIndex(currentMatch_) : QPdfLink();
    QList<int> toMeasure;
    QList<PdfTileRequest> wanted;
    for (int page = pageAtOrBelow(scrollTop()); page < pageCount(); ++page) {
        const QRectF area = pageArea(page);
        if (area.top() >= visible.bottom()) break;
        ++pagesLastPainted_;
        // Pages stay white where tiles are still missing. Cutting the area to the viewport keeps
        // the filled rectangle small even for a huge page.
        painter.fillRect(area & visible, Qt::white);
        // A page still of the guessed size is measured before its tiles are cut.
        if (measuredSizes_.contains(page))
            paintTiles(painter, page, area, visible, wanted);
        else
            toMeasure.append(page);
        painter.setPen(Qt::NoPen);
        // Matches and selections come in page points. At scale 2.4 with the page at (30, -200),
        // the point (100, 50) is drawn at (270, -80).
        QTransform toView;
        toView.translate(area.left(), area.top());
        toView.scale(factor, factor);
        if (searchModel_) {
            const QList<QPdfLink> matches = searchModel_->resultsOnPage(page);
            for (const QPdfLink& match : matches) {
                // The links of a page are compared with the current one by page and rectangles, as
                // the loop has no index into the whole result list.
                const bool isCurrent = current.isValid() && current.page() == match.page() &&
                                       current.rectangles() == match.rectangles();
                painter.setBrush(isCurrent ? kPdfCurrentMatchColor : kPdfMatchColor);
                for (const QRectF& box : match.rectangles()) painter.drawRect(toView.mapRect(box));
            }
        }
        if (selection_ && page == selectionPage_) {
            painter.setBrush(theme::color::selection);
            for (const QPolygonF& bound : selection_->bounds()) painter.drawPolygon(toView.map(bound));
        }
    }
    missingLastPainted_ = int(toMeasure.size() + wanted.size());
    // The renderer exists whenever isReady() holds, since setDocument() sets both up together. An
    // unmeasured page asks only for its size here; the paint after takePageSize() asks for its
    // tiles.
    renderer_->want(std::move(toMeasure), std::move(wanted));
}

void PdfPageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// The offsets are not used, as they count scroll steps, which can be more than a pixel each; the
// paint places everything anew from scrollTop().
void PdfPageView::scrollContentsBy(int, int) {
    viewport()->update();
}

void PdfPageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    // Also resets selectionPage_ to -1, so a press outside the pages starts no drag selection.
    clearSelection();
    if (const auto at = pageAt(event->position().toPoint())) {
        selectionPage_ = at->first;
        selectionStart_ = at->second;
    }
}

void PdfPageView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || selectionPage_ < 0)
        return QAbstractScrollArea::mouseMoveEvent(event);
    // A drag selects within the page it started on; past its edges the point is held to the page.
    const QRect rect = pageRect(selectionPage_);
    // right() and bottom() of a QRect are its last pixels inside, so the held point stays on the
    // page. With the page's left edge at 30 and scale 2.4, x = 270 becomes 100 points.
    const QPoint inside(std::clamp(event->position().toPoint().x(), rect.left(), rect.right()),
                        std::clamp(event->position().toPoint().y(), rect.top(), rect.bottom()));
    selectText(selectionPage_, selectionStart_, QPointF(inside - rect.topLeft()) / scale());
}

void PdfPageView::keyPressEvent(QKeyEvent* event) {
    // The copy shortcut is consumed here even when nothing is selected; other keys go on to the
    // scroll area.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace app
