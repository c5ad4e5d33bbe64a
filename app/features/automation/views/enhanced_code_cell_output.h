#pragma once

#include <QFrame>
#include <QString>
#include <optional>

#include "platform/async/timer.h"

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace app {

// A cell's result under its editor: the error when there is one (even beside output), else the output,
// in a bordered box (red or green) with a header naming the cell and a copy button. Streamed output is
// appended as it comes and shown at most once a frame, never set anew from the whole text.
class EnhancedCodeCellOutput : public QFrame {
    Q_OBJECT
public:
    EnhancedCodeCellOutput(std::optional<QString> output, std::optional<QString> error, int cellNumber,
                           QWidget* parent = nullptr);

    // Draws the view anew from the cell's texts.
    void setCell(std::optional<QString> output, std::optional<QString> error, int cellNumber);
    // A piece of a running process's standard output or standard error.
    void appendOutput(const QString& piece);
    void appendError(const QString& piece);

    bool hasError() const;
    bool hasOutput() const;
    // The text the body shows (and the copy button copies).
    QString shownText() const;
    QString title() const;
    QToolButton* copyButton() const { return copy_; }
    QPlainTextEdit* body() const { return body_; }

    static constexpr int kMaxHeight = 250;
    static constexpr std::chrono::milliseconds kFrame{16};
    // A backlog is inserted in pieces of at most this many characters for at most kBudget per turn.
    static constexpr qsizetype kPiece = 65536;
    static constexpr std::chrono::milliseconds kBudget{8};
    static constexpr std::chrono::milliseconds kBacklogPause{4};

private:
    void rebuild();
    void scheduleFlush();
    void flush();
    void copyShownText();

    std::optional<QString> output_;
    std::optional<QString> error_;
    int cellNumber_ = 0;
    bool showingError_ = false;
    QString pending_;
    // Where the part of `pending_` not yet shown begins.
    qsizetype pendingFrom_ = 0;
    norv::Timer frame_;
    QLabel* icon_;
    QLabel* title_;
    QToolButton* copy_;
    QPlainTextEdit* body_;
};

}  // namespace app
