#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

#include "platform/graph/graph_data.h"

class QPainter;

namespace norv::graph {

// Colours of tags that the caller gives none, by the tag's position among all tags of the graph.
extern const std::array<QColor, 10> kTagPalette;
// The colour of a vertex without tag colours.
extern const QColor kDefaultVertexColor;
// Opacity of the vertices away from the one under the pointer.
inline constexpr double kFadedOpacity = 0.15;

// One colour per tag: the caller's colour, else the palette's by the tag's position in `allTags` (none past
// the palette's end). Empty when no tag yields a colour.
QList<QColor> vertexColors(const QStringList& tags, const QHash<QString, QColor>& tagColors,
                           const QStringList& allTags);
// A radial gradient through `colors` from the centre out (one colour: plain), or the default colour.
QBrush vertexBrush(const QList<QColor>& colors, QPointF centre, double radius);

struct LabelStyle {
    int pixelSize = 11;
    QColor color;
    int weight = 600;
    bool operator==(const LabelStyle&) const = default;
};
// The label's look at camera zoom `zoom` (none: as at 1.0).
LabelStyle labelStyle(std::optional<double> zoom);

// What the pointer rests on: a vertex, an edge, or nothing (-1).
struct Hover {
    int vertex = -1;
    int edge = -1;
};
// 1, or kFadedOpacity for a vertex that is neither the hovered vertex nor its neighbour, nor an end of
// the hovered edge. `neighbours` are sorted per vertex.
double vertexOpacity(int vertex, const Hover& hover, const std::vector<std::vector<int>>& neighbours,
                     const std::vector<GraphEdge>& edges);

// Draws labels below their vertices; keeps each label drawn as an image, so that a frame neither lays
// out nor rasterises text again.
class VertexTextRenderer {
public:
    void draw(QPainter& painter, QPointF centre, double radius, const QString& text, const LabelStyle& style);

private:
    QHash<QString, QImage> cache_;
    LabelStyle cachedStyle_;
    qreal cachedPixelRatio_ = 0;
    QFont font_;
};

// A filled circle with its label, which it leaves out below the label zoom threshold. Circles are drawn
// once per colour set and size and then copied: thousands of gradient fills a frame cost far more.
class NoteVertexShape {
public:
    explicit NoteVertexShape(double labelZoomThreshold = 0.65) : labelZoomThreshold_(labelZoomThreshold) {}

    bool drawsLabel(std::optional<double> zoom) const { return zoom.value_or(1.0) >= labelZoomThreshold_; }
    // `topLeft` and `radius` are on screen (zoomed); `colors` as vertexBrush takes them; `zoom` is the
    // camera's, none when not drawn yet.
    void render(QPainter& painter, QPointF topLeft, double radius, const QList<QColor>& colors,
                const QString& label, std::optional<double> zoom);
    // The circle as `render` draws it, a pixel of room around it, at `pixelRatio`; kept for reuse.
    const QImage& sprite(const QList<QColor>& colors, double radius, qreal pixelRatio);

private:
    struct SpriteKey {
        int quarterPixels;
        qreal pixelRatio;
        QList<QRgb> colors;
        bool operator==(const SpriteKey&) const = default;
        friend size_t qHash(const SpriteKey& key, size_t seed = 0) {
            return qHashMulti(seed, key.quarterPixels, key.pixelRatio, key.colors);
        }
    };

    double labelZoomThreshold_;
    VertexTextRenderer textRenderer_;
    QHash<SpriteKey, QImage> sprites_;
};

}  // namespace norv::graph
