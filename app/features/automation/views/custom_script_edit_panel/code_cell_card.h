#pragma once

#include <QFrame>
#include <QLabel>
#include <QPoint>

#include "app/features/automation/views/custom_script_edit_panel/code_cell.h"
#include "platform/async/timer.h"

class QToolButton;

namespace app {

class EnhancedCodeCellOutput;
class PythonCodeEditor;

// A small turning arc while a cell runs.
class RunSpinner : public QWidget {
public:
    explicit RunSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int angle_ = 0;
    norv::Timer turn_;
};

// The grip at a card's left: pressing it and letting go over another place of the list moves the cell.
class CellDragHandle : public QLabel {
    Q_OBJECT
public:
    explicit CellDragHandle(QWidget* parent = nullptr);

signals:
    void moved(QPoint globalPosition);
    void dropped(QPoint globalPosition);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// One cell's card in the editor: the header (grip, "Cell N", mode badge, last run, run control, delete), the
// code field, and the output view under it. Drawn from the cell by refresh(); typing writes the code into
// the cell at once.
class CodeCellCard : public QFrame {
    Q_OBJECT
public:
    CodeCellCard(CodeCellPtr cell, QWidget* parent = nullptr);
    ~CodeCellCard() override;

    const CodeCellPtr& cell() const { return cell_; }
    // Draws the card from its cell at position `index` (0-based).
    void refresh(int index, bool canDelete, bool hasDetachedRun);
    // A piece of a running process's output, appended to the view when it shows the cell's texts so far;
    // otherwise the view is drawn anew from the cell.
    void streamOutput(const QString& piece, bool inStep);
    void streamError(const QString& piece, bool inStep);

    PythonCodeEditor* editor() const { return editor_; }
    EnhancedCodeCellOutput* outputView() const { return output_; }
    QToolButton* modeButton() const { return mode_; }
    QToolButton* runButton() const { return run_; }
    QToolButton* stopButton() const { return stop_; }
    QToolButton* deleteButton() const { return delete_; }
    CellDragHandle* dragHandle() const { return handle_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* lastRunLabel() const { return lastRun_; }
    RunSpinner* spinner() const { return spinner_; }

signals:
    void runRequested();
    void stopRequested();
    void deleteRequested();
    void modeChosen(app::PythonExecutionMode mode);

private:
    void drawOutput(int number);

    CodeCellPtr cell_;
    int number_ = 0;
    quint64 shownRevision_ = ~quint64(0);
    CellDragHandle* handle_;
    QLabel* title_;
    QToolButton* mode_;
    QLabel* lastRun_;
    RunSpinner* spinner_;
    QToolButton* run_;
    QToolButton* stop_;
    QToolButton* delete_;
    PythonCodeEditor* editor_;
    EnhancedCodeCellOutput* output_;
};

}  // namespace app
