#pragma once

#include <QList>
#include <QPdfSelection>
#include <QPdfView>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QPdfSearchModel;

namespace app {

// The renderer of the PDF viewer: the pages one under the other, zoomed in fixed steps between kMinZoom and
// kMaxZoom, with the matches of a search model painted on them and text selected by dragging (copied with
// the usual copy shortcut).
class PdfPageView : public QPdfView {
public:
    static constexpr double kMinZoom = 1.8;
    static constexpr double kMaxZoom = 2.0;
    static constexpr double kZoomStep = 0.1;
    static constexpr int kPageSpacing = 4;

    explicit PdfPageView(QWidget* parent = nullptr);

    // The document is loaded and laid out.
    bool isReady() const;
    // One zoom step up or down within the bounds; nothing before the document is ready.
    void zoomIn();
    void zoomOut();

    // Called once each time the document becomes ready.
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Device pixels per page point at the current zoom, as the base view lays the pages out.
    double scale() const;
    // The page under a viewport point and the point in page points; none between pages.
    std::optional<std::pair<int, QPointF>> pageAt(QPoint viewportPoint) const;
    void setZoom(double factor);

    std::function<void()> onReady_;
    QPointer<QPdfSearchModel> searchModel_;
    int currentMatch_ = -1;
    int selectionPage_ = -1;
    QPointF selectionStart_;
    std::optional<QPdfSelection> selection_;
};

}  // namespace app
