/*
 * Turns a space's stored sources into rows and paints them in a list, either as roomy cards or as
 * compact items. StoredSourceRow::source builds a source row from file data, setRows swaps the
 * whole list into the model, and the delegate reads a row back through the model's roles rather
 * than touching the row itself. Row kind drives the height, the painting and the clicks, so a new
 * kind has to be handled in data, rowHeight, paint and the mouse and tooltip handlers together.
 * The open button's rectangle comes from one function shared by painting and hit testing. A click
 * there leaves the delegate as openRequested with a row number; opening the source is left to
 * whoever receives it.
 */
#include "app/features/command/views/spaces/stored_source_list.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "app/common/theme.h"
#include "app/features/command/views/spaces/space_file_open.h"
#include "platform/backend/backend_error.h"

namespace app {

namespace {

using SourceKind = StoredSourceRow::Kind;
using SourceStyle = StoredSourceDelegate::Style;

constexpr QColor kYouTubeRed{0xFF, 0x00, 0x00};
constexpr QColor kStoredSourceCard{0x2C, 0x2C, 0x2C};

// Changes the painter's pen and brush without putting them back, so the caller has to save and
// restore around it. The body takes the full width and the middle 70% of the height: a 36 by 36
// box gives a 36 by 25.2 body with a play triangle 12.6 high.
void drawStoredVideoMark(QPainter& painter, const QRectF& box) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(kYouTubeRed);
    const QRectF body(box.left(), box.center().y() - box.height() * 0.35, box.width(), box.height() * 0.7);
    painter.drawRoundedRect(body, body.height() * 0.3, body.height() * 0.3);
    QPainterPath play;
    const QPointF c = body.center();
    const double h = body.height() * 0.25;
    play.moveTo(c.x() - h * 0.8, c.y() - h);
    play.lineTo(c.x() + h, c.y());
    play.lineTo(c.x() - h * 0.8, c.y() + h);
    play.closeSubpath();
    painter.setBrush(theme::color::white);
    painter.drawPath(play);
}

// `text` in at most `lines` lines of `width`, the last cut with an ellipsis.
QStringList wrappedSourceLines(const QString& text, const QFontMetrics& metrics, int width, int lines) {
    // Line breaks and runs of blanks collapse to single spaces first, so a title with newlines
    // wraps like plain text.
    QStringList out;
    QString rest = text.simplified();
    while (!rest.isEmpty() && out.size() < lines) {
        // The last permitted line takes everything that is left and lets elidedText cut it; text
        // that already fits passes through unchanged.
        if (out.size() == lines - 1 || metrics.horizontalAdvance(rest) <= width) {
            out.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Starting at one character guarantees progress: even when the width is too small for a
        // single glyph, the rest gets shorter and the loop ends.
        int fit = 1;
        while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width) ++fit;
        // Looks one character past the fit, so a space right after the last fitting word counts as
        // a break. With "hello world" and room for five characters, the space is found at index 5
        // and "hello" stays whole. Without a space the word is cut where the width ends.
        const int space = rest.left(fit + 1).lastIndexOf(u' ');
        if (space > 0) fit = space;
        out.append(rest.left(fit));
        rest = rest.mid(fit).trimmed();
    }
    return out;
}

}  // namespace

// Whether the file has a URL decides between video and file. The text and colour fields keep their
// defaults, since they serve headings and messages.
StoredSourceRow StoredSourceRow::source(const QString& spaceId, const QString& storageId,
                                        const SpaceFileInfo& file) {
    StoredSourceRow row;
    row.kind = file.hasUrl() ? SourceKind::video : SourceKind::file;
    row.spaceId = spaceId;
    row.storageId = storageId;
    row.file = file;
    return row;
}

// The conditional applies to the whole && chain, so a missing URL, an absent title and an empty
// title each fall back to the file name.
QString StoredSourceRow::videoTitle(const SpaceFileInfo& file) {
    return file.hasUrl() && file.title && !file.title->isEmpty() ? *file.title : file.fileName;
}

// The swap has to sit between the two reset calls: attached views then drop their old indexes and
// read the new rows afresh.
void StoredSourceModel::setRows(QList<StoredSourceRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// A flat list: a valid parent is a row, and rows have no children.
int StoredSourceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant StoredSourceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const StoredSourceRow& row = rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            switch (row.kind) {
                case SourceKind::file:
                    return row.file.fileName;
                case SourceKind::video:
                    return StoredSourceRow::videoTitle(row.file);
                default:
                    return row.text;
            }
        // Builds the smaller line under the title: a type label for a file, the author for a video
        // that has one. An empty result becomes a null QVariant, which paint reads as an empty
        // string and then leaves out the line and its gap.
        case SecondLineRole: {
            QString line;
            if (row.kind == SourceKind::file)
                line = spaceFileTypeOf(row.file.fileExt).label + QStringLiteral(" 파일");
            else if (row.kind == SourceKind::video && row.file.author && !row.file.author->isEmpty())
                line = QStringLiteral("by ") + *row.file.author;
            // Runs after the line is built and also when it is empty, so a video without an author
            // still gets the chance to show its failure.
            if (row.kind == SourceKind::file || row.kind == SourceKind::video)
                line = row.file.markedIfFailed(line);
            return line.isEmpty() ? QVariant() : QVariant(line);
        }
        case FailedRole:
            return (row.kind == SourceKind::file || row.kind == SourceKind::video) && row.file.failed();
        case KindRole:
            // Travels as a plain int; the delegate casts it back to the enum, so the order of the
            // enum's values matters only within the running program.
            return int(row.kind);
        case ColorRole:
            return row.color;
        case ExtensionRole:
            return row.file.fileExt;
        default:
            return {};
    }
}

StoredSourceDelegate::StoredSourceDelegate(Style style, QObject* parent)
    : QStyledItemDelegate(parent), style_(style) {}

// Fixed heights that include the margins paint trims off. A card file row of 68 leaves a 60 pixel
// panel, a compact one of 48 leaves 44. Videos get more because their title may take two lines.
// The final return covers a value outside the enum, which the cast from int could yield.
int StoredSourceDelegate::rowHeight(Style style, SourceKind kind) {
    switch (kind) {
        case SourceKind::file:
            return style == SourceStyle::card ? 68 : 48;
        case SourceKind::video:
            return style == SourceStyle::card ? 84 : 62;
        case SourceKind::heading:
            return 36;
        case SourceKind::message:
        case SourceKind::loading:
            return 28;
    }
    return 28;
}

QSize StoredSourceDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {option.rect.width(),
            rowHeight(style_, SourceKind(index.data(StoredSourceModel::KindRole).toInt()))};
}

// Expects the full item rectangle, not the inset panel that paint draws; passing the same
// rectangle in paint, editorEvent and helpEvent keeps the clickable area on the drawn button. For
// an item 300 wide starting at 0, right() is 299, so the card button begins at 299 - 16 - 72 = 211
// and the compact icon at 299 - 6 - 26 = 267.
QRect StoredSourceDelegate::openRect(const QRect& row) const {
    if (style_ == SourceStyle::card) return QRect(row.right() - 16 - 72, row.center().y() - 15, 72, 30);
    return QRect(row.right() - 6 - 26, row.center().y() - 13, 26, 26);
}

// Headings, messages and spinners are finished early, each branch restoring the painter before it
// returns; what remains is the shared layout for files and videos. A new early return needs its
// own restore, or the painter's state leaks into the next item.
void StoredSourceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto kind = SourceKind(index.data(StoredSourceModel::KindRole).toInt());
    const QString first = index.data(Qt::DisplayRole).toString();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QFont font = option.font;
    if (kind == SourceKind::heading) {
        const QRect bar = option.rect.adjusted(4, 4, -4, -2);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::color::grey800);
        painter->drawRoundedRect(bar, 6, 6);
        font.setBold(true);
        font.setPixelSize(13);
        painter->setFont(font);
        painter->setPen(theme::color::white);
        const QRect text = bar.adjusted(10, 0, -10, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(first, Qt::ElideRight, text.width()));
        painter->restore();
        return;
    }
    if (kind == SourceKind::message) {
        font.setPixelSize(12);
        painter->setFont(font);
        const QColor color = index.data(StoredSourceModel::ColorRole).value<QColor>();
        // A row that sets no colour carries an invalid QColor, which selects the grey default.
        painter->setPen(color.isValid() ? color : theme::color::grey500);
        const QRect text = option.rect.adjusted(12, 0, -12, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(first, Qt::ElideRight, text.width()));
        painter->restore();
        return;
    }
    if (kind == SourceKind::loading) {
        const QRectF ring(option.rect.left() + 14, option.rect.center().y() - 7, 14, 14);
        painter->setPen(QPen(theme::color::lightBlue, 2));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This
        // one starts at the top and runs 270 degrees, leaving the upper right quarter open;
        // nothing here advances it, so the ring stands still.
        painter->drawArc(ring, 90 * 16, 270 * 16);
        painter->restore();
        return;
    }

    const bool card = style_ == SourceStyle::card;
    const QRect row = card ? option.rect.adjusted(0, 4, 0, -4) : option.rect.adjusted(4, 2, -4, -2);
    painter->setPen(Qt::NoPen);
    painter->setBrush(card ? kStoredSourceCard : theme::color::grey900);
    painter->drawRoundedRect(row, 8, 8);

    const int box = card ? 40 : 28;
    const QRectF icon(row.left() + (card ? 12 : 8), row.center().y() - box / 2.0, box, box);
    if (kind == SourceKind::video) {
        drawStoredVideoMark(*painter, icon.adjusted(2, 2, -2, -2));
    } else {
        const SpaceFileType fileType =
            spaceFileTypeOf(index.data(StoredSourceModel::ExtensionRole).toString());
        QColor fill = fileType.color;
        // An alpha of 40 out of 255 leaves a faint tint of the type's colour behind the icon.
        fill.setAlpha(40);
        painter->setBrush(fill);
        painter->drawRoundedRect(icon, 6, 6);
        spaceFileTypeIcon(fileType).paint(painter, icon.adjusted(6, 6, -6, -6).toRect());
    }

    const QRect open = openRect(option.rect);
    const int textLeft = int(icon.right()) + 12;
    // Text runs from 12 pixels after the icon to 10 before the button. For a card 300 wide the
    // icon ends at 52, so text starts at 64 and is 211 - 10 - 64 = 137 wide.
    const QRect textArea(textLeft, row.top() + 8, open.left() - 10 - textLeft, row.height() - 16);
    QFont title = font;
    title.setPixelSize(card ? 14 : 13);
    title.setBold(true);
    const QFontMetrics titleMetrics(title);
    // Only a video title may wrap; a file name stays on one elided line, which its lower row
    // height relies on.
    const QStringList titleLines =
        kind == SourceKind::video
            ? wrappedSourceLines(first, titleMetrics, textArea.width(), 2)
            : QStringList{titleMetrics.elidedText(first, Qt::ElideRight, textArea.width())};
    QFont small = font;
    small.setPixelSize(card ? 12 : 11);
    const QFontMetrics smallMetrics(small);
    const QString second = index.data(StoredSourceModel::SecondLineRole).toString();
    // Adds up the same steps the drawing below takes, so the block is centred vertically. Two
    // title lines of 17 plus a gap of 4 and a second line of 14 make 52, and drawing starts 26
    // above the centre. A spacing changed here must change there too.
    const int height = int(titleLines.size()) * titleMetrics.lineSpacing() +
                       (second.isEmpty() ? 0 : 4 + smallMetrics.height());
    int y = textArea.center().y() - height / 2;
    painter->setFont(title);
    painter->setPen(theme::color::white);
    for (const QString& line : titleLines) {
        painter->drawText(QRect(textLeft, y, textArea.width(), titleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, line);
        y += titleMetrics.lineSpacing();
    }
    if (!second.isEmpty()) {
        painter->setFont(small);
        painter->setPen(index.data(StoredSourceModel::FailedRole).toBool() ? theme::color::orange
                                                                           : theme::color::grey500);
        painter->drawText(QRect(textLeft, y + 4, textArea.width(), smallMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(second, Qt::ElideRight, textArea.width()));
    }

    const QColor accent = kind == SourceKind::video ? kYouTubeRed : theme::color::lightBlue;
    if (card) {
        painter->setPen(QPen(accent, 1));
        painter->setBrush(Qt::NoBrush);
        // The half-pixel inset puts the one-pixel outline on pixel centres, so antialiasing does
        // not smear its straight edges over two pixels.
        painter->drawRoundedRect(QRectF(open).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        QFont button = font;
        button.setPixelSize(12);
        painter->setFont(button);
        painter->setPen(accent);
        painter->drawText(open, Qt::AlignCenter, QStringLiteral("↗ 열기"));
    } else {
        // An arrow leaving a box: open elsewhere.
        const QRectF glyph = QRectF(open).adjusted(6, 6, -6, -6);
        painter->setPen(QPen(accent, 1.6));
        painter->setBrush(Qt::NoBrush);
        // The path starts at the middle of the top edge and stops at the middle of the right edge,
        // leaving the upper right corner open for the arrow.
        painter->drawPolyline(QPolygonF({{glyph.center().x(), glyph.top()},
                                         {glyph.left(), glyph.top()},
                                         {glyph.left(), glyph.bottom()},
                                         {glyph.right(), glyph.bottom()},
                                         {glyph.right(), glyph.center().y()}}));
        painter->drawLine(QPointF(glyph.center().x() + 1, glyph.center().y() - 1), glyph.topRight());
        painter->drawPolyline(QPolygonF(
            {{glyph.right() - 4, glyph.top()}, glyph.topRight(), {glyph.right(), glyph.top() + 4}}));
    }
    painter->restore();
}

bool StoredSourceDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                       const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto kind = SourceKind(index.data(StoredSourceModel::KindRole).toInt());
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool onButton = openRect(option.rect).contains(mouse->position().toPoint());
        const bool onCard = style_ == SourceStyle::card && kind == SourceKind::video;
        // Headings, messages and spinners fall through to the base class even when the pointer is
        // where a button would be. Returning true marks the release as handled, so the base class
        // does not process it as well.
        if ((kind == SourceKind::file || kind == SourceKind::video) && (onButton || onCard)) {
            Q_EMIT openRequested(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool StoredSourceDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto kind = SourceKind(index.data(StoredSourceModel::KindRole).toInt());
    // The compact icon has no label, so it needs a tooltip; the card's button already shows the
    // word. Elsewhere the base class handles the help event.
    if (style_ == SourceStyle::compact && (kind == SourceKind::file || kind == SourceKind::video) &&
        openRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("열기"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool isMissingSpace(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so no error has to be answered before the try.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const norv::backend::BackendError& backend) {
        // PostgREST reports this code when a request for a single object does not match exactly
        // one row. Other backend codes and other exception types give false, so a failed
        // connection is not mistaken for a missing space.
        return backend.code == QLatin1String("PGRST116");
    } catch (...) {
        return false;
    }
}

}  // namespace app
