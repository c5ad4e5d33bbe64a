/*
 * Prints to stderr when a window first paints, in milliseconds since the epoch, if an environment
 * variable asks for it. An event filter on the whole application waits for that paint, then
 * removes itself and reports from the event loop.
 */
#include "host/first_paint_report.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace norv::host {
namespace {

class FirstPaintWatcher : public QObject {
public:
    explicit FirstPaintWatcher(QWidget& window) : QObject(&window), window_(&window) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The paint may reach a child widget first, so any widget inside the window counts.
        if (event->type() != QEvent::Paint || !watched->isWidgetType() ||
            static_cast<QWidget*>(watched)->window() != window_)
            return false;
        qApp->removeEventFilter(this);
        // The frame reaches the screen once this round of painting ends: the report waits for it.
        QTimer::singleShot(0, this, [this] {
            std::fprintf(stderr, "first paint: %lld\n",
                         static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stderr);
            deleteLater();
        });
        return false;
    }

private:
    QPointer<QWidget> window_;
};

}  // namespace

void reportFirstPaint(QWidget& window) {
    if (qEnvironmentVariableIntValue("NORV_REPORT_FIRST_PAINT") != 1) return;
    // The window owns the watcher, which goes with it if no paint ever comes.
    new FirstPaintWatcher(window);
}

}  // namespace norv::host
