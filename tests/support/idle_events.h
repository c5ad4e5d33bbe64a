#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QStringList>

#include "tests/support/wait.h"

namespace norv::test {

// Counts the work events (queued calls, paints, layout requests, timer ticks) delivered to `root` or to any
// object below it while it lives. A view shown idle settles: some turn of the event loop delivers none.
class IdleEvents : public QObject {
public:
    explicit IdleEvents(QObject* root) : root_(root) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~IdleEvents() override { QCoreApplication::instance()->removeEventFilter(this); }

    // The events since the last call, one "type receiver-class" line each.
    QStringList take() {
        QStringList taken;
        taken.swap(seen_);
        return taken;
    }

    // Runs the event loop until one pass over everything posted delivers no work event below the root;
    // false when every pass till the hang guard delivered some (a view that keeps itself busy).
    bool settle() {
        take();
        return waitUntil([this] {
            take();
            flushEvents();
            return seen_.isEmpty();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MetaCall:
            case QEvent::Timer:
            case QEvent::Paint:
            case QEvent::UpdateRequest:
            case QEvent::UpdateLater:
            case QEvent::LayoutRequest:
                if (isBelowRoot(watched))
                    seen_.append(QString::number(int(event->type())) + QLatin1Char(' ') +
                                 QString::fromLatin1(watched->metaObject()->className()));
                break;
            default:
                break;
        }
        return false;
    }

private:
    bool isBelowRoot(const QObject* object) const {
        for (; object; object = object->parent())
            if (object == root_) return true;
        return false;
    }

    QObject* root_;
    QStringList seen_;
};

}  // namespace norv::test
