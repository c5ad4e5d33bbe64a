#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/features/automation/models/automation_template_model.h"
#include "app/features/automation/services/global_python_session.h"
#include "app/features/automation/views/new_scenario_screen/scenario_runner.h"
#include "app/features/automation/views/python_variables_overlay.h"
#include "app/features/automation/views/script_tree/script_tree_view.h"

class QLabel;
class QPushButton;
class QToolButton;

class QVariantAnimation;

namespace app {

class ServerScriptBrowserPanel;

// The cell editor that the scenario screen shows in its side slot: given the node to edit (none for a new
// script), a save handler and a close handler.
using CustomScriptPanelFactory = std::function<QWidget*(
    ScriptNodePtr editingNode, std::function<void(ScriptNodePtr)> onSaved, std::function<void()> onClose)>;

// The /automation screen: script nodes on a pannable, zoomable canvas, linked in run order, with the
// session's variables over it, the cell editor's slot on the right and the script browser sliding in from
// the left; the scenario is run, saved as a template and cleared from its top bar.
class NewScenarioScreen : public QWidget {
    Q_OBJECT
public:
    explicit NewScenarioScreen(QWidget* parent = nullptr);
    ~NewScenarioScreen() override;

    // The cell editor for the side slot, registered once by whoever provides it; while none is registered
    // the screen offers no entry that opens it.
    static void setCustomScriptPanelFactory(CustomScriptPanelFactory factory);

    const ScriptNodePtr& rootNode() const { return rootNode_; }
    NodePositions& nodePositions() { return nodePositions_; }
    quint64 treeKey() const { return treeKey_; }
    bool isConnectionMode() const { return isConnectionMode_; }
    ScriptNodePtr connectionSourceNode() const { return connectionSourceNode_; }
    std::optional<QString> loadedTemplateShareLevel() const { return loadedTemplateShareLevel_; }
    double customScriptPanelWidth() const { return customScriptPanelWidth_; }
    bool isCustomScriptPanelOpen() const { return isCustomScriptPanelOpen_; }
    ScenarioRunner* runner() const { return runner_; }
    GlobalPythonSession* session() { return &session_; }
    ScriptTreeView* canvas() const { return canvas_; }
    QPushButton* addButton() const { return addButton_; }
    PythonVariablesOverlay* variablesOverlay() const { return overlay_; }
    QWidget* customScriptPanelSlot() const { return panelSlot_; }
    // The top bar's button titled `text`.
    QPushButton* barButton(const QString& text) const;

    // Actions of the screen.
    void onNodeTap(const ScriptNodePtr& node);
    void toggleConnectionMode();
    void createConnection(const ScriptNodePtr& source, const ScriptNodePtr& target);
    bool wouldCreateCycle(const ScriptNodePtr& source, const ScriptNodePtr& target) const;
    void removeNode(const ScriptNodePtr& node);
    void addServerScriptToScenario(ScriptNodePtr node);
    void onCustomScriptSaved(ScriptNodePtr node);
    void performClearScenario();
    bool canSaveTemplate() const;
    QCoro::Task<> loadTemplateWithMetadata(TemplateLoadResult result);
    QCoro::Task<> handlePythonFileDrop(QStringList droppedPaths);
    void resizeCustomScriptPanel(double movement);
    double customScriptPanelMaxWidth() const;
    void openCustomScriptPanel(ScriptNodePtr editingNode, ScriptNodePtr parent);
    void closeCustomScriptPanel();
    void toggleServerScriptBrowser();
    // Whether the browser is in sight: open, or sliding out.
    bool isServerScriptBrowserShown() const;
    QCoro::Task<> restartGlobalPythonSession();
    // The interpreter discovery of the Run gate: "python3", then "python" on PATH.
    static QCoro::Task<std::optional<QString>> autoDetectPythonPath();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Slides the browser in from the left (-350 to 0 in 300 ms, easing in and out), or back out.
    void slideServerScriptBrowser(bool in);
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildTopBar();
    void redraw();
    void layoutBody();
    void newTreeKey();
    void showAddOptions();
    void showCustomScriptCodePreview(const ScriptNodePtr& node);
    void clearScenario();
    QCoro::Task<> showTemplateSaveDialog();
    // Opens the template browser; a template it loads replaces the scenario.
    QCoro::Task<> showTemplateBrowserDialog();
    QCoro::Task<> initializePythonAndEnv();
    QList<ScriptNodePtr> getAllNonRootNodes() const;

    ScriptNodePtr rootNode_;
    NodePositions nodePositions_;
    quint64 treeKey_ = 1;
    bool isConnectionMode_ = false;
    ScriptNodePtr connectionSourceNode_;
    ScriptNodePtr selectedNode_;
    bool isCustomScriptPanelOpen_ = false;
    ScriptNodePtr editingNode_;
    ScriptNodePtr newScriptParent_;
    double customScriptPanelWidth_ = 900;
    bool isServerScriptBrowserOpen_ = false;
    std::optional<QString> loadedTemplateShareLevel_;
    bool centered_ = false;
    double slide_ = 0;
    // The browser's slide in or out under way.
    QPointer<QVariantAnimation> slideAnimation_;

    GlobalPythonSession session_;
    PythonVariablesController variablesController_;
    ScenarioRunner* runner_;

    QWidget* body_ = nullptr;
    ScriptTreeView* canvas_ = nullptr;
    QPushButton* addButton_ = nullptr;
    PythonVariablesOverlay* overlay_ = nullptr;
    QWidget* panelSlot_ = nullptr;
    QWidget* dragHandle_ = nullptr;
    QPointer<QWidget> panel_;
    QWidget* browserBarrier_ = nullptr;
    ServerScriptBrowserPanel* browser_ = nullptr;
    QPushButton* resultsButton_ = nullptr;
    QPushButton* saveTemplateButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QPushButton* connectButton_ = nullptr;
};

}  // namespace app
