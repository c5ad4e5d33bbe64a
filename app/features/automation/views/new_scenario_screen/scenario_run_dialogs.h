#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "app/features/automation/models/script_node.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace app {

// One line of the run's results: a cell or a node's summary.
struct ScriptResultEntry {
    QString scriptName;
    QString output;
    QString error;
};

// A node whose code the user may not read, with the author named to the user.
struct HiddenCodeNode {
    ScriptNodePtr node;
    QString author;
};

// Asks before a run executes code hidden from the user. Only "Run" accepts.
class HiddenCodeConsentDialog : public QDialog {
    Q_OBJECT
public:
    HiddenCodeConsentDialog(const QList<HiddenCodeNode>& nodes, QWidget* parent);

    QLabel* listing() const { return listing_; }
    QPushButton* runButton() const { return run_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLabel* listing_;
    QPushButton* run_;
    QPushButton* cancel_;
};

// The modal progress of one cell: "Installing " + label + "...", a bar and "Executing...". Neither a tap
// outside nor Escape closes it; the run does.
class PackageInstallProgress : public QDialog {
    Q_OBJECT
public:
    PackageInstallProgress(const QString& label, double progress, QWidget* parent);

    QString title() const;
    int progressPercent() const;
    void reject() override {}

private:
    QLabel* title_;
    QProgressBar* bar_;
};

// The results of a run, one expandable row per entry with its output (green) and error (red) below it.
class ScriptResultsDialog : public QDialog {
    Q_OBJECT
public:
    ScriptResultsDialog(const QList<ScriptResultEntry>& entries, QWidget* parent);

    QTreeView* list() const { return list_; }
    QStandardItemModel* model() const { return model_; }
    QPushButton* closeButton() const { return close_; }

signals:
    // The close button was pressed (not a dismissal from outside).
    void closedByButton();

private:
    QTreeView* list_;
    QStandardItemModel* model_;
    QPushButton* close_;
};

}  // namespace app
