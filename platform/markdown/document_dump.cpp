/*
 * Writes a QTextDocument out as indented plain text by walking it from its root frame. Child
 * frames are entered by recursion, tables are gone through cell by cell, and the walk ends at
 * blocks and their runs of text. The walkers append to one shared string, indented by two spaces
 * per step of depth, while the format helpers turn the properties of a format into key and value
 * pairs.
 */
#include "platform/markdown/document_dump.h"

#include <QBrush>
#include <QStringList>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLength>
#include <QTextTable>
#include <QTextTableCell>

namespace norv::markdown {

namespace {

// QVariant's own toString() gives nothing for brushes and lengths, so these are spelled out here.
// A brush is shown by its colour alone, without its pattern.
QString valueText(const QVariant& value) {
    switch (value.userType()) {
        case QMetaType::QBrush:
            return value.value<QBrush>().color().name(QColor::HexArgb);
        case QMetaType::QColor:
            return value.value<QColor>().name(QColor::HexArgb);
        case QMetaType::QStringList:
            return value.toStringList().join(u',');
        default:
            break;
    }
    if (value.canConvert<QTextLength>()) {
        const QTextLength length = value.value<QTextLength>();
        // The type's number, then the raw value: a width of 100 percent reads "2:100".
        return QStringLiteral("%1:%2").arg(int(length.type())).arg(length.rawValue());
    }
    if (value.canConvert<QList<QTextLength>>()) {
        QStringList parts;
        for (const QTextLength& length : value.value<QList<QTextLength>>())
            parts << QStringLiteral("%1:%2").arg(int(length.type())).arg(length.rawValue());
        return parts.join(u',');
    }
    return value.toString();
}

QString formatText(const QTextFormat& format) {
    QStringList parts;
    // The map is sorted by property key, so the order in which properties were set does not show.
    const QMap<int, QVariant> properties = format.properties();
    // The object index is a number the document hands out as objects such as frames are created:
    // it depends on the order of insertion, not on what is shown.
    for (auto it = properties.begin(); it != properties.end(); ++it)
        if (it.key() != QTextFormat::ObjectIndex)
            parts << QString::number(it.key(), 16) + u'=' + valueText(it.value());
    return parts.join(u' ');
}

void dumpBlock(QString& out, const QTextBlock& block, int depth) {
    out += QString(depth * 2, u' ') + u"block {"_qs + formatText(block.blockFormat()) + u"} {"_qs +
           formatText(block.charFormat()) + u"}\n"_qs;
    QTextCharFormat runFormat;
    QString run;
    bool open = false;
    // `open` tells a started run from none, so a block without fragments writes no run line.
    auto flush = [&] {
        if (open) out += QString(depth * 2 + 2, u' ') + u'[' + formatText(runFormat) + u"] "_qs + run + u'\n';
        run.clear();
        open = false;
    };
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // Fragments "ab" and "c" of one format come out as a single run "abc".
        if (!open || fragment.charFormat() != runFormat) {
            flush();
            runFormat = fragment.charFormat();
            open = true;
        }
        run += fragment.text();
    }
    flush();
}

void dumpFrame(QString& out, const QTextFrame& frame, int depth) {
    for (auto it = frame.begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            const auto* table = qobject_cast<QTextTable*>(child);
            out += QString(depth * 2, u' ') +
                   (table ? QStringLiteral("table %1x%2 ").arg(table->rows()).arg(table->columns())
                          : QStringLiteral("frame ")) +
                   u'{' + formatText(child->frameFormat()) + u"}\n"_qs;
            if (!table) {
                dumpFrame(out, *child, depth + 1);
                continue;
            }
            for (int r = 0; r < table->rows(); ++r) {
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    // cellAt() returns a merged cell for every place it covers. It is written at
                    // its top left only: for a cell at 0,0 spanning two columns, the visit to 0,1
                    // finds column 0 and moves on.
                    if (cell.row() != r || cell.column() != c) continue;
                    out += QString(depth * 2 + 2, u' ') +
                           QStringLiteral("cell %1,%2 span %3x%4 {")
                               .arg(r)
                               .arg(c)
                               .arg(cell.rowSpan())
                               .arg(cell.columnSpan()) +
                           formatText(cell.format()) + u"}\n"_qs;
                    for (auto inner = cell.begin(); !inner.atEnd(); ++inner)
                        if (inner.currentBlock().isValid()) dumpBlock(out, inner.currentBlock(), depth + 2);
                }
            }
        } else if (it.currentBlock().isValid()) {
            dumpBlock(out, it.currentBlock(), depth);
        }
    }
}

}  // namespace

// The root frame gets no line of its own; its children start at depth 0.
QString documentDump(const QTextDocument& document) {
    QString out;
    dumpFrame(out, *document.rootFrame(), 0);
    return out;
}

}  // namespace norv::markdown
