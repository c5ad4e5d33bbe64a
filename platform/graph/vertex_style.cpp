/*
 * Turns graph vertices into pixels: tag names become colours, colours become a brush, and the
 * brush fills a circle that is drawn once into an image and then copied. NoteVertexShape::render
 * fetches that image from its sprite cache, paints it, and hands the label to VertexTextRenderer
 * if the zoom is high enough. Both caches fill on demand and are emptied whole rather than entry
 * by entry. The free functions keep no state, so the same input gives the same colours, label
 * style or opacity.
 */
#include "platform/graph/vertex_style.h"

#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <QRadialGradient>
#include <QStaticText>
#include <algorithm>
#include <cmath>

namespace norv::graph {

namespace {

// Labels kept as images at most; past this many the cache starts over.
constexpr qsizetype kLabelCacheLimit = 4096;

}  // namespace

const std::array<QColor, 10> kTagPalette = {QColor::fromRgba(0xFF90CAF9), QColor::fromRgba(0xFFCE93D8),
                                            QColor::fromRgba(0xFFA5D6A7), QColor::fromRgba(0xFFFFCC80),
                                            QColor::fromRgba(0xFFFFF59D), QColor::fromRgba(0xFF448AFF),
                                            QColor::fromRgba(0xFFEF9A9A), QColor::fromRgba(0xFFF48FB1),
                                            QColor::fromRgba(0xFFB0BEC5), QColor::fromRgba(0xFFFFAB91)};

const QColor kDefaultVertexColor = QColor::fromRgba(0xFF64B5F6);

// Colours follow the order of `tags`, and a tag that yields none is skipped, so the result can be
// shorter than `tags`. With no caller colours, the tag at index 2 of `allTags` takes
// kTagPalette[2], while one at index 10 or absent from `allTags` adds nothing.
QList<QColor> vertexColors(const QStringList& tags, const QHash<QString, QColor>& tagColors,
                           const QStringList& allTags) {
    QList<QColor> colors;
    for (const QString& tag : tags) {
        const auto found = tagColors.constFind(tag);
        if (found != tagColors.constEnd()) {
            colors.append(found.value());
            continue;
        }
        const qsizetype position = allTags.indexOf(tag);
        if (position >= 0 && position < qsizetype(kTagPalette.size())) colors.append(kTagPalette[position]);
    }
    return colors;
}

// The early return for one colour also protects the division below, which would otherwise be 0 /
// 0. Three colours get their stops at 0, 0.5 and 1.
QBrush vertexBrush(const QList<QColor>& colors, QPointF centre, double radius) {
    if (colors.isEmpty()) return QBrush(kDefaultVertexColor);
    if (colors.size() == 1) return QBrush(colors.first());
    QRadialGradient gradient(centre, radius);
    for (qsizetype i = 0; i < colors.size(); ++i)
        gradient.setColorAt(double(i) / double(colors.size() - 1), colors[i]);
    return QBrush(gradient);
}

// The bounds are exclusive: a zoom of exactly 1.5 gives 12 pixels, exactly 1.1 gives 11, and
// exactly 1.0, like no zoom, gives 11 at the fainter alpha of 0.7.
LabelStyle labelStyle(std::optional<double> zoom) {
    const double z = zoom.value_or(1.0);
    QColor white(Qt::white);
    if (z > 1.5) {
        white.setAlphaF(0.9);
        return {14, white, 600};
    }
    if (z > 1.1) {
        white.setAlphaF(0.9);
        return {12, white, 600};
    }
    white.setAlphaF(z > 1.0 ? 0.9 : 0.7);
    return {11, white, 600};
}

// A valid hovered vertex takes precedence over a hovered edge. An index outside its vector counts
// as no hover, so stale indices leave the graph at full opacity. The binary search relies on the
// sorted neighbour lists.
double vertexOpacity(int vertex, const Hover& hover, const std::vector<std::vector<int>>& neighbours,
                     const std::vector<GraphEdge>& edges) {
    if (hover.vertex >= 0 && hover.vertex < int(neighbours.size())) {
        if (vertex == hover.vertex) return 1.0;
        const auto& near = neighbours[hover.vertex];
        return std::binary_search(near.begin(), near.end(), vertex) ? 1.0 : kFadedOpacity;
    }
    if (hover.edge >= 0 && hover.edge < int(edges.size())) {
        const GraphEdge& edge = edges[hover.edge];
        return vertex == edge.source || vertex == edge.target ? 1.0 : kFadedOpacity;
    }
    return 1.0;
}

void VertexTextRenderer::draw(QPainter& painter, QPointF centre, double radius, const QString& text,
                              const LabelStyle& style) {
    if (text.isEmpty()) return;
    const qreal pixelRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Entries are keyed by text alone, so images made for another style or pixel ratio must go
    // before the lookup, or a label would reappear in its old size or colour.
    if (!(style == cachedStyle_) || pixelRatio != cachedPixelRatio_ || cache_.size() > kLabelCacheLimit) {
        cache_.clear();
        cachedStyle_ = style;
        cachedPixelRatio_ = pixelRatio;
        font_ = painter.font();
        font_.setPixelSize(style.pixelSize);
        font_.setWeight(QFont::Weight(style.weight));
    }
    auto found = cache_.find(text);
    if (found == cache_.end()) {
        QStaticText laidOut(text);
        laidOut.prepare(QTransform(), font_);
        const QSizeF size = laidOut.size();
        // The image is sized in device pixels: a text 40.3 wide at ratio 2 needs ceil(80.6) = 81.
        // The minimum of 1 avoids a null image, which cannot be painted on.
        QImage image(qMax(1, int(std::ceil(size.width() * pixelRatio))),
                     qMax(1, int(std::ceil(size.height() * pixelRatio))),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(pixelRatio);
        image.fill(Qt::transparent);
        QPainter label(&image);
        label.setFont(font_);
        label.setPen(style.color);
        label.drawStaticText(QPointF(0, 0), laidOut);
        label.end();
        found = cache_.insert(text, image);
    }
    // Back in logical units, 81 pixels at ratio 2 are 40.5 wide, so half of that centres the label
    // under the circle.
    const QSizeF size = found->deviceIndependentSize();
    painter.drawImage(QPointF(centre.x() - size.width() / 2, centre.y() + radius + 2), *found);
}

void NoteVertexShape::render(QPainter& painter, QPointF topLeft, double radius, const QList<QColor>& colors,
                             const QString& label, std::optional<double> zoom) {
    const QImage& image =
        sprite(colors, radius, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    // The sprite has a margin of one unit around the circle, so it starts one unit up and left for
    // the circle itself to land on `topLeft`.
    painter.drawImage(topLeft - QPointF(1, 1), image);
    if (drawsLabel(zoom))
        textRenderer_.draw(painter, topLeft + QPointF(radius, radius), radius, label, labelStyle(zoom));
}

// The returned reference points into the hash, so use it before the next call, which may clear or
// rehash it. A radius of 5.1 rounds to 20 quarters and is drawn as 5.0; at ratio 2 the image side
// is (10 + 2) * 2 = 24 pixels.
const QImage& NoteVertexShape::sprite(const QList<QColor>& colors, double radius, qreal pixelRatio) {
    // Quarter pixels of radius are enough to tell sizes apart while zooming.
    const int quarterPixels = qMax(1, qRound(radius * 4));
    SpriteKey key{quarterPixels, pixelRatio, {}};
    key.colors.reserve(colors.size());
    for (const QColor& color : colors) key.colors.append(color.rgba());
    auto found = sprites_.find(key);
    if (found != sprites_.end()) return *found;
    // Clearing comes before the insertion, so the sprite returned below is never the one thrown
    // away.
    if (sprites_.size() > 1024) sprites_.clear();
    const double r = quarterPixels / 4.0;
    const int side = int(std::ceil((2 * r + 2) * pixelRatio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre(r + 1, r + 1);
    painter.setBrush(vertexBrush(colors, centre, r));
    painter.drawEllipse(centre, r, r);
    painter.end();
    return *sprites_.insert(key, image);
}

}  // namespace norv::graph
