#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <functional>

#include "tests/support/wait.h"

namespace norv::test {

// A PNG of `size` filled with `color`, as a server or a bucket would hold it.
inline QByteArray pngPicture(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Whether the picture holds more than one flat colour (a window the X server has not painted yet does not).
inline bool showsSomething(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            if (image.pixel(x, y) != first) return true;
        }
    }
    return false;
}

// Whether `a` is `b` give or take `tolerance` in each of red, green and blue.
inline bool near(QColor a, QColor b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many pixels of `area` of the picture `predicate` accepts.
template <typename Predicate>
int countIn(const QImage& image, QRect area, Predicate predicate) {
    int count = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) count += predicate(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

// Where `widget` (or `part` of it) lies on `picture`, a picture of `root`, which may be taken at a higher
// pixel density than the widgets' own.
inline QRect areaOn(const QImage& picture, const QWidget& root, const QWidget* widget, QRect part = {}) {
    if (part.isNull()) part = widget->rect();
    const qreal scale = picture.width() / qreal(root.width());
    return QRect(widget->mapTo(&root, part.topLeft()) * scale, part.size() * scale);
}

// What `root` shows once it has painted: drawn until two pictures in a row are the same and `drawn`
// accepts the picture (a busy machine may take a while). Gives the last grab when that never
// happens, for the test to fail on.
inline QImage settledPicture(QWidget& root,
                             const std::function<bool(const QImage&)>& drawn = showsSomething) {
    QImage previous;
    QImage current;
    // A loaded machine can take long to map and paint a window: a picture is taken only once it stands.
    const bool settled = waitUntil(
        [&] {
            previous = current;
            // Read from the window's own widgets: a picture of the screen could catch the window mid-resize
            // or under another one on a loaded display.
            current = root.grab().toImage();
            return !previous.isNull() && current == previous && drawn(current);
        },
        60000);
    EXPECT_TRUE(settled) << "the window was not drawn";
    return current;
}

// The PNG bytes of a picture of `size` filled with `color`, as a server would send a picture.
inline QByteArray pngBytes(QSize size = QSize(8, 8), QColor color = Qt::green) {
    return pngPicture(size, color);
}

}  // namespace norv::test
