#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QListView>
#include <QModelIndex>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QTextLayout>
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

// The text in at most `lines` lines of `width`, the last cut with an ellipsis when the text goes on.
inline QStringList wrappedLines(const QString& text, const QFont& font, int width, int lines) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList shown;
    while (shown.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const QString part = text.mid(line.textStart(), line.textLength());
        if (shown.size() == lines - 1 && line.textStart() + line.textLength() < text.size())
            shown.append(QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(),
                                                       Qt::ElideRight, width));
        else
            shown.append(part.trimmed());
    }
    layout.endLayout();
    return shown;
}

}  // namespace app
