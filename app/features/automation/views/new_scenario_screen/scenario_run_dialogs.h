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
class QModelIndex;

namespace app {

class OutputLineView;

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

// The results of a run, one expandable row per entry with its output (green) and error (red) below it. The
// rows hold the first lines of each text; the part chosen is shown whole below them in a view that paints
// only the lines in sight, so a large output never stalls the window. A press outside the dialog dismisses
// it, as Escape does.
class ScriptResultsDialog : public QDialog {
    Q_OBJECT
public:
    ScriptResultsDialog(const QList<ScriptResultEntry>& entries, QWidget* parent);
    ~ScriptResultsDialog() override;

    QTreeView* list() const { return list_; }
    QStandardItemModel* model() const { return model_; }
    QPushButton* closeButton() const { return close_; }
    // The whole text of the part chosen in the list.
    OutputLineView* detail() const { return detail_; }

    // What a row shows of a part's text: its first lines, at most this many characters.
    static constexpr qsizetype kPreview = 300;
    // The role holding a part's whole text.
    static constexpr int kTextRole = Qt::UserRole + 1;

signals:
    // The close button was pressed (not a dismissal from outside).
    void closedByButton();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPart(const QModelIndex& index);

    QTreeView* list_;
    QStandardItemModel* model_;
    OutputLineView* detail_;
    QPushButton* close_;
};

}  // namespace app
