#pragma once

#include <QFrame>
#include <QString>
#include <optional>

#include "app/features/automation/views/output_line_view.h"
#include "platform/async/timer.h"
#include "platform/python/chunked_text.h"

class QLabel;
class QToolButton;

namespace app {

// A cell's result under its editor: the error when there is one (even beside output), else the output,
// in a bordered box (red or green) with a header naming the cell and a copy button. The body holds only the
// text it shows and paints only the lines in sight; streamed pieces are appended to it as they come (shown
// at most once a frame), never set anew from the whole text.
class EnhancedCodeCellOutput : public QFrame {
    Q_OBJECT
public:
    using Text = norv::python::ChunkedText;

    EnhancedCodeCellOutput(std::optional<Text> output, std::optional<Text> error, int cellNumber,
                           QWidget* parent = nullptr);

    // Draws the view from the cell's texts: anew, unless the body already holds the text to show followed by
    // nothing but white space (a streamed output as its end trims it), which then only goes.
    void setCell(std::optional<Text> output, std::optional<Text> error, int cellNumber);
    // A piece of a running process's standard output or standard error.
    void appendOutput(const QString& piece);
    void appendError(const QString& piece);

    bool hasError() const;
    bool hasOutput() const;
    // The text the body shows (and the copy button copies), put together.
    QString shownText() const;
    QString title() const;
    QToolButton* copyButton() const { return copy_; }
    OutputLineView* body() const { return body_; }

    static constexpr int kMaxHeight = 250;
    // A long text given at once goes in in pieces of at most this many characters for at most kBudget per
    // turn, with kBacklogPause between turns; pieces streamed meanwhile join it at its end.
    static constexpr qsizetype kPiece = qsizetype(1) << 16;
    static constexpr std::chrono::milliseconds kBudget{8};
    static constexpr std::chrono::milliseconds kBacklogPause{4};

private:
    void restyle();
    void showText(Text text);
    bool bodyHoldsWithBlankEnd(const Text& text) const;
    bool hasBacklog() const { return pendingChunk_ < pending_.chunks().size(); }
    void appendShown(const QString& piece);
    void flush();
    void copyShownText();

    int cellNumber_ = 0;
    bool showingError_ = false;
    // Whether the output holds more than white space; the output itself is kept only while it is shown.
    bool hasOutput_ = false;
    // The error while it is only white space: shown with what follows once that is more.
    Text blankError_;
    // A backlog of shown text not yet in the body: from character `pendingAt_` of chunk `pendingChunk_` on.
    Text pending_;
    size_t pendingChunk_ = 0;
    qsizetype pendingAt_ = 0;
    norv::Timer backlog_;
    QLabel* icon_;
    QLabel* title_;
    QToolButton* copy_;
    OutputLineView* body_;
};

}  // namespace app
