#pragma once

#include <QAbstractScrollArea>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPdfSelection>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/features/pdfviewer/views/pdf_tile_renderer.h"

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QPdfDocument;
class QPdfSearchModel;

namespace app {

// The renderer of the PDF viewer: the pages one under the other, zoomed in fixed steps between kMinZoom and
// kMaxZoom, with the matches of a search model painted on them and text selected by dragging (copied with
// the usual copy shortcut).
//
// Only what the viewport shows is drawn: pages are cut in tiles of kTileSize device pixels, rendered on a
// thread of their own at the view's resolution and kept in a cache of kCacheBytes that drops the least
// recently drawn; a page of any size costs the tiles on screen. Pages are measured as they come on screen
// (until then each is taken to be the size of the first), on the same thread, and how their heights differ
// from the guess is kept in a Fenwick tree: placing a page, finding the one under a point and painting cost
// the pages on screen and the logarithm of their number, however many the document has.
class PdfPageView : public QAbstractScrollArea {
public:
    static constexpr double kMinZoom = 1.8;
    static constexpr double kMaxZoom = 2.0;
    static constexpr double kZoomStep = 0.1;
    static constexpr int kPageSpacing = 4;
    static constexpr int kDocumentMargin = 6;
    static constexpr int kTileSize = 512;
    static constexpr qint64 kCacheBytes = qint64(64) << 20;

    explicit PdfPageView(QWidget* parent = nullptr);
    ~PdfPageView() override;

    // Shows `document` (not owned; null for none) of `pageCount` pages, the first of which are known to have
    // `firstPageSizes` in points; calls the ready callback when there is one.
    void setDocument(QPdfDocument* document, int pageCount, QList<QSizeF> firstPageSizes);
    QPdfDocument* document() const { return document_; }
    // A document is shown and laid out.
    bool isReady() const;
    double zoomFactor() const { return zoom_; }
    // One zoom step up or down within the bounds; nothing before the document is ready.
    void zoomIn();
    void zoomOut();

    // Called once each time a document becomes ready.
    void setOnReady(std::function<void()> onReady) { onReady_ = std::move(onReady); }

    void setSearchModel(QPdfSearchModel* model);
    // Shows match `index` of the search model (scrolled into view, drawn stronger than the others); -1: none.
    void setCurrentMatch(int index);
    int currentMatch() const { return currentMatch_; }

    // Selects the text of `page` between two points given in page points (1/72 inch from the top left).
    void selectText(int page, QPointF from, QPointF to);
    QString selectedText() const;
    void clearSelection();
    // Puts the selected text on the clipboard; nothing without a selection.
    void copySelection();

    // Where `page` is drawn, in viewport coordinates; empty before the document is ready.
    QRect pageRect(int page) const;

    // What the tiles hold: bytes in the cache, the largest tile rendered so far (device pixels), the pages
    // the last paint looked at and what it lacked (pages not yet measured and tiles not yet rendered).
    qint64 cachedBytes() const { return cache_.totalCost() * qint64(1024); }
    int missingLastPainted() const { return missingLastPainted_; }
    QSize largestTile() const { return largestTile_; }
    int pagesLastPainted() const { return pagesLastPainted_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Pixels per page point at the current zoom.
    double scale() const;
    int pageCount() const { return pageCount_; }
    // The page's size in points: measured, or until then the first page's.
    QSizeF pointSize(int page) const { return measuredSizes_.value(page, guessedSize_); }
    // The sum of the heights of the pages before `page`, in points.
    double heightBefore(int page) const;
    void setPageSize(int page, QSizeF size);
    // The top of `page` in document pixels (from the top of the first margin).
    double pageTop(int page) const;
    QSizeF pageSize(int page) const;
    double documentHeight() const;
    double documentWidth() const;
    // Document pixels per step of the vertical scroll bar (more than one only past its range).
    double scrollUnit() const;
    double scrollTop() const;
    // The first page whose bottom is below document pixel `y`.
    int pageAtOrBelow(double y) const;
    // Where `page` is drawn in viewport coordinates, unrounded.
    QRectF pageArea(int page) const;
    // The page under a viewport point and the point in page points; none between pages.
    std::optional<std::pair<int, QPointF>> pageAt(QPoint viewportPoint) const;
    void setZoom(double factor);
    void updateScrollBars();
    // Draws the tiles of `page` that meet `visible`, asking the renderer for those not cached.
    void paintTiles(QPainter& painter, int page, const QRectF& area, const QRectF& visible,
                    QList<PdfTileRequest>& wanted);
    void takeTile(int generation, const PdfTileKey& key, const QImage& tile);
    void takePageSize(int generation, int page, QSizeF size);

    QPdfDocument* document_ = nullptr;
    int pageCount_ = 0;
    QSizeF guessedSize_;
    QHash<int, QSizeF> measuredSizes_;
    // How much taller than the guess the measured pages are, in points, as a Fenwick tree (entry i holds
    // the sum of a run of pages ending at page i - 1): all zero at first, so nothing is built per page.
    std::vector<double> heightTree_;
    double widestPage_ = 0;
    double zoom_ = kMinZoom;
    std::unique_ptr<PdfTileRenderer> renderer_;
    int generation_ = 0;
    // Tiles by key; the cost is in KiB.
    QCache<PdfTileKey, QImage> cache_;
    QSize largestTile_;
    int pagesLastPainted_ = 0;
    int missingLastPainted_ = 0;

    std::function<void()> onReady_;
    QPointer<QPdfSearchModel> searchModel_;
    int currentMatch_ = -1;
    int selectionPage_ = -1;
    QPointF selectionStart_;
    std::optional<QPdfSelection> selection_;
};

}  // namespace app
