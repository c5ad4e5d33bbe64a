#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "app/features/automation/models/python_execution_mode.h"
#include "app/features/automation/models/script_node.h"
#include "app/features/automation/services/global_python_session.h"
#include "app/features/automation/views/new_scenario_screen/scenario_run_dialogs.h"
#include "platform/async/timer.h"

class QWidget;

namespace app {

class PythonVariablesController;

// A cell's result as the run keeps it.
struct CellResult {
    QString output;
    QString error;
};

// The nodes among `nodes` whose code `viewer` may not read, each with its author. A node that came from
// another user's template is judged and named by that template's creator (`templateCreators`: node id →
// creator), whatever owner the node itself claims.
QList<HiddenCodeNode> hiddenCodeNodes(const QList<ScriptNodePtr>& nodes, const std::optional<QString>& viewer,
                                      const QHash<QString, QString>& templateCreators);

// The root's children in link order; nodes the order leaves out (on a cycle, behind a removed node) follow
// in list order.
QList<ScriptNodePtr> getExecutionOrderedScripts(const ScriptNodePtr& root);

// How a cell runs: subprocess for graphical workloads, else inline.
PythonExecutionMode inferExecutionModeForCode(const QString& code);

// The scenario screen's run side: the run loop over the nodes in link order, cell by cell, with its
// consent, progress and results dialogs, and the results the "Results" button shows. Owned by the screen;
// dialogs and message bars go to `host`.
class ScenarioRunner : public QObject {
    Q_OBJECT
public:
    ScenarioRunner(QWidget* host, GlobalPythonSession* session, PythonVariablesController* variables);

    // The screen's interpreter path for the Run gate; none keeps Run refused.
    void setPythonPath(std::optional<QString> path) { pythonPath_ = std::move(path); }
    std::optional<QString> pythonPath() const { return pythonPath_; }
    // The creators of the templates the scenario's nodes came from (node id → creator id).
    void setTemplateCreators(QHash<QString, QString> creators) { templateCreators_ = std::move(creators); }
    QHash<QString, QString>& templateCreators() { return templateCreators_; }

    // The "Run" action. A press while a run goes on is refused.
    QCoro::Task<> executeScripts(ScriptNodePtr root);
    bool isRunning() const { return running_; }

    QCoro::Task<bool> isPythonInstalled();
    QCoro::Task<QList<CellResult>> executeCustomScript(ScriptNodePtr node);

    const QList<ScriptResultEntry>& results() const { return results_; }
    bool hasResults() const { return resultsAvailable_; }
    void clearResults();
    // The results dialog; its close button empties the results.
    void showScriptResults();

    // Pause after each cell.
    static constexpr std::chrono::milliseconds kCellPause{100};

signals:
    // The results or the running state changed (the screen shows or hides "Results").
    void changed();
    // A cell is about to run (for the progress shown while a run goes on).
    void cellStarted(const QString& label);

private:
    void showProgress(const QString& label, double progress);
    void closeProgress();
    QCoro::Task<bool> askConsent(QList<ScriptNodePtr> nodes);

    QPointer<QWidget> host_;
    GlobalPythonSession* session_;
    PythonVariablesController* variables_;
    std::optional<QString> pythonPath_;
    QHash<QString, QString> templateCreators_;
    QList<ScriptResultEntry> results_;
    bool resultsAvailable_ = false;
    bool running_ = false;
    QPointer<PackageInstallProgress> progress_;
    // The variables panel's refresh shortly after a run.
    norv::Timer variablesRefresh_;
};

}  // namespace app
