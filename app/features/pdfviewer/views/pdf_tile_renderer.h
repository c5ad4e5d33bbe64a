#pragma once

#include <QHashFunctions>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class QPdfDocument;

namespace app {

// One square of a rendered page: its place in the page's grid at one resolution.
struct PdfTileKey {
    int page = 0;
    // Device pixels per 1,000 page points: tiles of another zoom or screen never mix.
    int resolution = 0;
    int column = 0;
    int row = 0;
    friend bool operator==(const PdfTileKey&, const PdfTileKey&) = default;
};

inline size_t qHash(const PdfTileKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.page, key.resolution, key.column, key.row);
}

struct PdfTileRequest {
    PdfTileKey key;
    // The whole page's size in device pixels and the tile's part of it.
    QSize pageSize;
    QRect rect;
};

// Measures pages and renders tiles of one document on a thread of its own, one at a time, in the order last
// wanted (pages to measure first): the GUI thread never waits for the engine, and tiles that scrolled away
// before their turn are never drawn. The deliveries run on the renderer's thread.
class PdfTileRenderer {
public:
    using Delivery = std::function<void(const PdfTileKey&, const QImage&)>;
    using SizeDelivery = std::function<void(int page, QSizeF size)>;

    PdfTileRenderer(QPdfDocument* document, SizeDelivery measured, Delivery deliver);
    // Drops what is waiting and waits for the one tile in hand.
    ~PdfTileRenderer();
    PdfTileRenderer(const PdfTileRenderer&) = delete;
    PdfTileRenderer& operator=(const PdfTileRenderer&) = delete;

    // Replaces the waiting pages and tiles with these (the tile in hand is not asked for again).
    void want(QList<int> pagesToMeasure, QList<PdfTileRequest> tiles);

private:
    void run();

    QPdfDocument* document_;
    SizeDelivery measured_;
    Delivery deliver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<int> pagesWaiting_;
    std::deque<PdfTileRequest> waiting_;
    std::optional<PdfTileKey> inHand_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace app
