#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>
#include <QStringView>
#include <vector>

#include "platform/async/timer.h"

class QTextLayout;

namespace app {

// A process's output as rows: a row is a line without its line feed, and a line longer than kRowLimit
// characters is cut into several rows, so no row costs more than that to lay out. The text is held in
// chunks of about kChunk characters that rows never cross, so appending costs what the piece costs and
// never moves what came before.
class OutputLineStore {
public:
    static constexpr qsizetype kRowLimit = 2000;
    static constexpr qsizetype kChunk = qsizetype(1) << 18;

    void append(QStringView piece);
    void clear();
    // Keeps the first `size` characters, with the rows they would have had appended alone (the longest row
    // stays what it was: it only measures the horizontal range).
    void truncate(qsizetype size);

    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    QString text() const { return mid(0, size_); }
    QString mid(qsizetype from, qsizetype length) const;
    // The text from `from` on as it is held: up to `to` or the end of the chunk holding `from`.
    QStringView heldAt(qsizetype from, qsizetype to) const;
    // Whether the text holds more than white space.
    bool hasText() const { return hasText_; }

    // Never less than one: an empty text is one empty row.
    qsizetype rowCount() const { return qsizetype(starts_.size()); }
    qsizetype rowStart(qsizetype row) const { return starts_[size_t(row)]; }
    // Where the row's text ends, before its line feed.
    qsizetype rowEnd(qsizetype row) const;
    // The row's text as painted: without its line feed and a carriage return before it.
    QStringView shownRow(qsizetype row) const;
    // The row holding the character at `position` (the last row for the end of the text).
    qsizetype rowAt(qsizetype position) const;
    // The most characters a row holds.
    qsizetype longestRow() const { return longest_; }

private:
    struct Chunk {
        qsizetype begin = 0;
        QString text;
    };
    void appendToLastChunk(QStringView piece);
    const Chunk& chunkAt(qsizetype position) const;

    std::vector<Chunk> chunks_{Chunk{}};
    std::vector<qsizetype> starts_{0};
    qsizetype size_ = 0;
    qsizetype longest_ = 0;
    bool hasText_ = false;
};

// A read-only view of output lines that paints only the rows in sight, with no wrapping. Text is selected
// with the mouse (a double click takes a word) or all at once, and copied with the keys or the context
// menu. Appended rows are shown at most once a frame; while the view shows the last row it follows the end
// as rows arrive, and scrolled up, it stays.
class OutputLineView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit OutputLineView(QWidget* parent = nullptr);

    void appendText(QStringView piece);
    void setPlainText(const QString& text);
    void clear();
    // Drops what follows the first `size` characters; the rows before, the scroll place and the selection
    // within them stay.
    void truncate(qsizetype size);

    // The whole text, put together from its chunks.
    QString toPlainText() const { return store_.text(); }
    const OutputLineStore& store() const { return store_; }

    void setTextColor(const QColor& color);
    int rowHeight() const { return rowHeight_; }
    static constexpr std::chrono::milliseconds kFrame{16};
    // The first row in sight and how many rows the view has room for.
    qsizetype firstVisibleRow() const;
    int visibleRows() const;
    bool showsEnd() const;

    bool hasSelection() const { return anchor_ != cursor_; }
    QString selectedText() const;
    void selectAll();
    void select(qsizetype from, qsizetype to);
    // Puts the selection on the clipboard; nothing happens without one.
    void copy() const;
    // The text offset under `point` of the viewport.
    qsizetype positionAt(QPoint point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void layOutRow(QTextLayout& layout, qsizetype row) const;
    void measure();
    void updateScrollBars();
    void moveCursorTo(qsizetype position);
    void updateRows(qsizetype from, qsizetype to);
    void showAppended();
    void shareSelection() const;

    OutputLineStore store_;
    QColor textColor_;
    int rowHeight_ = 1;
    int charWidth_ = 1;
    // The widest row painted so far, in pixels: rows out of sight are not measured.
    int widest_ = 0;
    qsizetype anchor_ = 0;
    qsizetype cursor_ = 0;
    bool selecting_ = false;
    // Rows appended since the last frame: shown together once a frame.
    qsizetype unshownFrom_ = -1;
    // Whether the view keeps to the end: it showed the last row when it was last scrolled.
    bool following_ = true;
    norv::Timer frame_;
};

}  // namespace app
