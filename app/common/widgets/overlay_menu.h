#pragma once

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/common/theme.h"
#include "app/common/widgets/overlay_layer.h"

class QPushButton;

namespace app {

struct OverlayMenuEntry {
    QString text;
    QColor color;
    QIcon icon;
    std::function<void()> action;
};

// The panel of a context menu: near-black with rounded corners, one row per entry, top to bottom. Choosing
// an entry runs its action, then emits `chosen`.
class OverlayMenu : public QFrame {
    Q_OBJECT

public:
    OverlayMenu(const QList<OverlayMenuEntry>& entries, QWidget* parent,
                int iconSize = theme::size::menuIcon);

    // The row showing `text`, or null.
    QPushButton* entry(const QString& text) const;

Q_SIGNALS:
    void chosen();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Opens `entries` as a context menu over the window of `over`: the panel's top-left corner at `anchor` +
// `offset` (window coordinates), its size limited to the room right of and below the anchor (window width
// - x - 10 wide, window height - y high). A press outside the panel, or choosing an entry (after its action
// ran), dismisses the layer.
OverlayLayer* showOverlayMenu(QWidget* over, QPoint anchor, QPoint offset,
                              const QList<OverlayMenuEntry>& entries);

}  // namespace app
