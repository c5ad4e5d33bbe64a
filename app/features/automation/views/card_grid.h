#pragma once

#include <QList>
#include <QListView>
#include <QModelIndex>
#include <QScrollBar>
#include <QStyle>
#include <QVariant>

namespace app {

// The width a card grid lays its cells out in: the list view keeps room for a vertical scroll bar shown as
// needed even while none is shown, and wraps a row whose cells go beyond it.
inline int cardGridWidth(const QListView* view) {
    int width = view->maximumViewportSize().width();
    if (view->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
        width -= view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view->verticalScrollBar());
    return std::max(1, width);
}

// What a card model gives for a row of `rows`: the row's name to display, the row itself under `rowRole`.
template <typename Row>
QVariant cardData(const QList<Row>& rows, const QModelIndex& index, int role, int rowRole) {
    if (!index.isValid() || index.row() >= rows.size()) return {};
    const Row& row = rows.at(index.row());
    if (role == Qt::DisplayRole) return row.name;
    if (role == rowRole) return QVariant::fromValue(row);
    return {};
}

}  // namespace app
