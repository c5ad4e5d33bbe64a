#pragma once

#include <QListView>
#include <QScrollBar>
#include <QStyle>

namespace app {

// The width a card grid lays its cells out in: the list view keeps room for a vertical scroll bar shown as
// needed even while none is shown, and wraps a row whose cells go beyond it.
inline int cardGridWidth(const QListView* view) {
    int width = view->maximumViewportSize().width();
    if (view->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
        width -= view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view->verticalScrollBar());
    return std::max(1, width);
}

}  // namespace app
