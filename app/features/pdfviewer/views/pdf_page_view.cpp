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

#include "app/common/theme.h"
#include "platform/state/errors.h"
#include "platform/system/clipboard.h"

namespace app {

namespace {

const QColor kPdfMatchColor{0xFF, 0xEB, 0x3B, 110};
const QColor kPdfCurrentMatchColor{0xFF, 0x98, 0x00, 150};

QCoro::Task<void> copySelectedPdfText(QString text) {
    try {
        auto copying = norv::Clipboard().setText(text);
        co_await copying;
    } catch (...) {
        qWarning().noquote() << "The selected PDF text could not be copied:"
                             << norv::describeError(std::current_exception());
    }
}

}  // namespace

PdfPageView::PdfPageView(QWidget* parent) : QPdfView(parent) {
    setPageMode(PageMode::MultiPage);
    setZoomMode(ZoomMode::Custom);
    setPageSpacing(kPageSpacing);
    setZoomFactor(kMinZoom);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    connect(this, &QPdfView::documentChanged, this, [this](QPdfDocument* document) {
        clearSelection();
        if (!document) return;
        // Connected after the base view's own handler, so the pages are laid out when this runs.
        connect(document, &QPdfDocument::statusChanged, this, [this](QPdfDocument::Status status) {
            if (status == QPdfDocument::Status::Ready && onReady_) onReady_();
        });
    });
}

bool PdfPageView::isReady() const {
    return document() && document()->status() == QPdfDocument::Status::Ready;
}

void PdfPageView::zoomIn() {
    if (isReady()) setZoom(zoomFactor() + kZoomStep);
}

void PdfPageView::zoomOut() {
    if (isReady()) setZoom(zoomFactor() - kZoomStep);
}

void PdfPageView::setZoom(double factor) {
    // Whole steps, so that repeated steps do not drift off the bounds.
    const double stepped = std::round(factor / kZoomStep) * kZoomStep;
    setZoomFactor(std::clamp(stepped, kMinZoom, kMaxZoom));
    viewport()->update();
}

void PdfPageView::setSearchModel(QPdfSearchModel* model) {
    searchModel_ = model;
    currentMatch_ = -1;
    if (!model) return;
    const auto repaint = [this] { viewport()->update(); };
    connect(model, &QAbstractItemModel::modelReset, this, repaint);
    connect(model, &QAbstractItemModel::rowsInserted, this, repaint);
    connect(model, &QAbstractItemModel::rowsRemoved, this, repaint);
    connect(model, &QAbstractItemModel::dataChanged, this, repaint);
}

void PdfPageView::setCurrentMatch(int index) {
    currentMatch_ = index;
    if (index >= 0 && searchModel_) {
        const QPdfLink match = searchModel_->resultAtIndex(index);
        const QRect page = pageRect(match.page());
        if (match.isValid() && !page.isEmpty()) {
            const QList<QRectF> rects = match.rectangles();
            const double top = rects.isEmpty() ? 0 : rects.first().top() * scale();
            // Brings the match near the top of the viewport, with a little room above it.
            verticalScrollBar()->setValue(verticalScrollBar()->value() + page.top() + int(top) -
                                          viewport()->height() / 4);
        }
    }
    viewport()->update();
}

void PdfPageView::selectText(int page, QPointF from, QPointF to) {
    if (!isReady() || page < 0 || page >= document()->pageCount()) return;
    QPdfSelection selection = document()->getSelection(page, from, to);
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

double PdfPageView::scale() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 72.0;
    return dpi / 72.0 * zoomFactor();
}

QRect PdfPageView::pageRect(int page) const {
    if (!isReady() || page < 0 || page >= document()->pageCount()) return {};
    // The base view stacks the pages from the top margin, each centred across the wider of the widest page
    // and the viewport.
    const double factor = scale();
    int widest = 0;
    int top = documentMargins().top();
    int pageTop = 0;
    QSize size;
    for (int i = 0; i < document()->pageCount(); ++i) {
        const QSize pageSize = (document()->pagePointSize(i) * factor).toSize();
        widest = std::max(widest, pageSize.width());
        if (i == page) {
            pageTop = top;
            size = pageSize;
        }
        top += pageSize.height() + pageSpacing();
    }
    widest += documentMargins().left() + documentMargins().right();
    const int left = (std::max(widest, viewport()->width()) - size.width()) / 2;
    return QRect(QPoint(left, pageTop), size)
        .translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

std::optional<std::pair<int, QPointF>> PdfPageView::pageAt(QPoint viewportPoint) const {
    if (!isReady()) return std::nullopt;
    for (int page = 0; page < document()->pageCount(); ++page) {
        const QRect rect = pageRect(page);
        if (rect.contains(viewportPoint))
            return std::make_pair(page, QPointF(viewportPoint - rect.topLeft()) / scale());
    }
    return std::nullopt;
}

void PdfPageView::paintEvent(QPaintEvent* event) {
    QPdfView::paintEvent(event);
    if (!isReady()) return;
    QPainter painter(viewport());
    painter.setPen(Qt::NoPen);
    const double factor = scale();
    const QRect visible = viewport()->rect();
    const QPdfLink current =
        searchModel_ && currentMatch_ >= 0 ? searchModel_->resultAtIndex(currentMatch_) : QPdfLink();
    for (int page = 0; page < document()->pageCount(); ++page) {
        const QRect rect = pageRect(page);
        if (!rect.intersects(visible)) continue;
        QTransform toView;
        toView.translate(rect.left(), rect.top());
        toView.scale(factor, factor);
        if (searchModel_) {
            const QList<QPdfLink> matches = searchModel_->resultsOnPage(page);
            for (const QPdfLink& match : matches) {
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
}

void PdfPageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QPdfView::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    clearSelection();
    if (const auto at = pageAt(event->position().toPoint())) {
        selectionPage_ = at->first;
        selectionStart_ = at->second;
    }
}

void PdfPageView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || selectionPage_ < 0) return QPdfView::mouseMoveEvent(event);
    // A drag selects within the page it started on; past its edges the point is held to the page.
    const QRect rect = pageRect(selectionPage_);
    const QPoint inside(std::clamp(event->position().toPoint().x(), rect.left(), rect.right()),
                        std::clamp(event->position().toPoint().y(), rect.top(), rect.bottom()));
    selectText(selectionPage_, selectionStart_, QPointF(inside - rect.topLeft()) / scale());
}

void PdfPageView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    QPdfView::keyPressEvent(event);
}

}  // namespace app
