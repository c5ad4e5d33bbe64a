/*
 * Measures pages and renders tiles on a worker thread. `want` replaces both queues under the mutex
 * and wakes `run`, which takes one job, does it with the lock released and passes the result to a
 * callback on that same thread. The destructor sets `stopping_`, wakes the worker and joins it, so
 * the document and whatever the callbacks use must live until then.
 */
#include "app/features/pdfviewer/views/pdf_tile_renderer.h"

#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <utility>

namespace app {

// `thread_` is declared last, so the queues, the mutex and the callbacks exist before `run`
// starts.
PdfTileRenderer::PdfTileRenderer(QPdfDocument* document, SizeDelivery measured, Delivery deliver)
    : document_(document),
      measured_(std::move(measured)),
      deliver_(std::move(deliver)),
      thread_([this] { run(); }) {}

PdfTileRenderer::~PdfTileRenderer() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        pagesWaiting_.clear();
        waiting_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void PdfTileRenderer::want(QList<int> pagesToMeasure, QList<PdfTileRequest> tiles) {
    {
        const std::lock_guard lock(mutex_);
        pagesWaiting_.assign(pagesToMeasure.begin(), pagesToMeasure.end());
        waiting_.clear();
        for (PdfTileRequest& request : tiles)
            if (!inHand_ || !(*inHand_ == request.key)) waiting_.push_back(std::move(request));
    }
    wake_.notify_all();
}

void PdfTileRenderer::run() {
    for (;;) {
        PdfTileRequest request;
        int page = -1;
        {
            std::unique_lock lock(mutex_);
            // Cleared after the delivery, so from here on `want` may queue the same tile again.
            inHand_.reset();
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty() || !pagesWaiting_.empty(); });
            if (stopping_) return;
            if (!pagesWaiting_.empty()) {
                page = pagesWaiting_.front();
                pagesWaiting_.pop_front();
            } else {
                request = std::move(waiting_.front());
                waiting_.pop_front();
                inHand_ = request.key;
            }
        }
        if (page >= 0) {
            measured_(page, document_->pagePointSize(page));
            continue;
        }
        // Only the tile's pixels are allocated: the page is scaled to its full size and clipped to the tile.
        QPdfDocumentRenderOptions options;
        options.setScaledSize(request.pageSize);
        options.setScaledClipRect(request.rect);
        QImage tile = document_->render(request.key.page, request.rect.size(), options);
        // A failed render is delivered as a white tile, so the receiver gets an image for the key
        // either way.
        if (tile.isNull()) {
            tile = QImage(request.rect.size(), QImage::Format_ARGB32_Premultiplied);
            tile.fill(Qt::white);
        }
        deliver_(request.key, tile);
    }
}

}  // namespace app
