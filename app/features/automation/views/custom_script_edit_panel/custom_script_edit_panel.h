#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/features/automation/models/script_node.h"
#include "app/features/automation/views/custom_script_edit_panel/code_cell.h"
#include "platform/python/python_session.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace app {

class CodeCellCard;
class DetachedExecution;
class EnhancedChatDrawer;

// The side panel of the scenario screen in which one custom script is written as a list of Python cells,
// run in a session of its own (or as package installs, or as processes of their own), and saved into the
// scenario's node or to the cloud library. An assistant beside it drives it through the hooks below and
// hears each run's end on executionResultStream().
class CustomScriptEditPanel : public QWidget {
    Q_OBJECT
public:
    CustomScriptEditPanel(ScriptNodePtr scriptNode, std::function<void(ScriptNodePtr)> onSave,
                          std::function<void()> onClose, QWidget* parent = nullptr);
    ~CustomScriptEditPanel() override;

    // Loads the code font and makes this panel the scenario screen's cell editor; once, at start-up.
    static void registerWithScenarioScreen();

    // What the panel holds.
    const QList<CodeCellPtr>& cells() const { return cells_; }
    bool isSessionActive() const { return isSessionActive_; }
    // Put together when asked: an error a process streamed may be long.
    std::optional<QString> lastError() const {
        return lastError_ ? std::optional(lastError_->text()) : std::nullopt;
    }
    bool isSaving() const { return isSaving_; }
    bool hasDetachedRun(const CodeCellPtr& cell) const { return detachedExecutions_.contains(cell.get()); }
    // The process id of the cell's detached run; 0 without one.
    qint64 detachedPid(const CodeCellPtr& cell) const;
    norv::python::PythonSession* session() const { return session_.get(); }

    // The assistant's hooks.
    ExecutionResultStream* executionResultStream() const { return results_; }
    QStringList getCurrentCells() const;
    void onCreateNewCell(const QString& code);
    void onUpdateCell(int index, const QString& code);
    void onExecuteCell(int index);
    QCoro::Task<QString> onExecuteCode(QString code);

    // The cell list.
    void addCell();
    void deleteCell(int index);
    // Moves the cell at `from` to the place before the cell now at `to` (the list's length: the end).
    void reorderCells(int from, int to);
    void setCellMode(int index, PythonExecutionMode mode);

    // Runs.
    QCoro::Task<bool> startSession();
    QCoro::Task<> closeSession();
    // "Restart": a new session, the detached runs stopped and every cell's results cleared. After a stop
    // of one inline run only the session is new: the other cells keep what they show, the detached runs go
    // on.
    enum class Restart { Everything, SessionOnly };
    QCoro::Task<> restartSession(Restart scope = Restart::Everything);
    QCoro::Task<> runCell(int index);
    QCoro::Task<> runAllCells();
    void stopInlineRun(int index);
    QCoro::Task<> startDetachedRun(int index);
    // Stops the cell's detached run; a run still starting is stopped once it has started. `showStopping`
    // puts "Stopping process..." in the cell (not when a new run takes its place).
    void stopDetachedRun(const CodeCellPtr& cell, bool showStopping = true);
    // Whether the cell's detached process is being started.
    bool isStartingDetachedRun(const CodeCellPtr& cell) const {
        return startingDetached_.contains(cell.get());
    }
    void stopAllDetachedRuns();

    // Saves.
    void saveToNode();
    QCoro::Task<> saveToCloud();

    // The parts, for tests and the assistant's view.
    QLineEdit* nameField() const { return name_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* sessionBadge() const { return badge_; }
    QToolButton* closeButton() const { return close_; }
    // The bottom area's button titled `text`, or busy saying `text` ("Add Cell", "Run All", "Restart", "Save
    // to Cloud", "Cancel", "Save" or "Update").
    QPushButton* button(const QString& text) const;
    CodeCellCard* card(int index) const;

    // The assistant drawer beside the cells: the header's "AI Assistant" button opens it, its own close
    // button shuts it; a drag on the handle before it sets its width within 300 and chatDrawerMaxWidth().
    bool isChatDrawerOpen() const { return _isChatDrawerOpen; }
    void toggleChatDrawer();
    double chatDrawerWidth() const { return _chatDrawerWidth; }
    // A horizontal drag on the handle by `dx` (to the right: narrower).
    void dragChatDrawerHandle(double dx);
    // The window's width x 0.35, but 450 whenever that exceeds 350.
    double chatDrawerMaxWidth() const;
    EnhancedChatDrawer* chatDrawer() const { return drawer_; }
    QToolButton* assistantButton() const { return assistant_; }
    QWidget* drawerHandle() const { return handle_; }

    // Draws the panel anew from its state.
    void redraw();

    static constexpr std::chrono::milliseconds kRunAllPause{100};

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct DetachedRun;
    struct StartingRun;

    QWidget* buildHeader();
    QWidget* buildBottom();
    CodeCellCard* cardFor(const CodeCellPtr& cell);
    int indexOf(const CodeCellPtr& cell) const;
    void raise(int cellIndex, std::optional<QString> error);
    void message(const QString& text, std::chrono::milliseconds duration, const QColor& colour);
    static norv::python::SessionOptions sessionOptions();
    void dropCellAt(const CodeCellPtr& cell, QPoint globalPosition);
    void showDropMark(QPoint globalPosition);
    int dropIndexAt(QPoint globalPosition) const;

    QCoro::Task<> runInSession(CodeCellPtr cell);
    QCoro::Task<> runPip(CodeCellPtr cell);
    QCoro::Task<> watchDetachedEnd(CodeCellPtr cell, std::shared_ptr<DetachedRun> run);
    void onDetachedPiece(const CodeCellPtr& cell, const std::shared_ptr<DetachedRun>& run, bool standardError,
                         const QString& piece);

    ScriptNodePtr scriptNode_;
    std::function<void(ScriptNodePtr)> onSave_;
    std::function<void()> onClose_;

    QList<CodeCellPtr> cells_;
    bool isSessionActive_ = false;
    std::optional<CodeCell::Text> lastError_;
    bool isSaving_ = false;
    std::unique_ptr<norv::python::PythonSession> session_;
    std::map<const CodeCell*, std::shared_ptr<DetachedRun>> detachedExecutions_;
    // Cells whose detached process is being started: the latest start of each, which alone may take the
    // cell.
    QHash<const CodeCell*, std::shared_ptr<StartingRun>> startingDetached_;
    ExecutionResultStream* results_;
    // Expires when the panel goes: a pending step that finds it expired changes nothing and raises nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool started_ = false;

    QLabel* title_ = nullptr;
    QLabel* badge_ = nullptr;
    QToolButton* close_ = nullptr;
    QToolButton* assistant_ = nullptr;
    QWidget* handle_ = nullptr;
    EnhancedChatDrawer* drawer_ = nullptr;
    bool _isChatDrawerOpen = false;
    double _chatDrawerWidth = 300;
    QLineEdit* name_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QWidget* dropMark_ = nullptr;
    QList<CodeCellCard*> cards_;
    QPushButton* saveToCloud_ = nullptr;
    QList<QPushButton*> buttons_;
};

}  // namespace app
