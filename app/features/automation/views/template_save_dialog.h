#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>
#include <optional>

#include "app/features/automation/models/automation_template_model.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class MarkdownDescriptionEditor;
class SharingBox;

// Saves the scenario's nodes as a new template: title, description and sharing are asked for, the node and
// link counts shown. Accepted after a successful save; result() then holds the stored template.
class TemplateSaveDialog : public QDialog {
    Q_OBJECT

public:
    explicit TemplateSaveDialog(QList<ScriptNodePtr> nodes, QWidget* parent = nullptr);

    std::optional<AutomationTemplateModel> result() const { return result_; }
    // The sum of every node's next ids.
    static qsizetype connectionCount(const QList<ScriptNodePtr>& nodes);

    QLineEdit* titleField() const { return title_; }
    // The title check's message; empty while it passes.
    QLabel* titleError() const { return titleError_; }
    SharingBox* sharing() const { return sharing_; }
    MarkdownDescriptionEditor* descriptionEditor() const { return editor_; }
    QLabel* nodesLine() const { return nodesLine_; }
    QLabel* connectionsLine() const { return connectionsLine_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

    QCoro::Task<void> saveTemplate();
    // Escape, like Cancel, does nothing while the save runs.
    void reject() override;
    bool isSaving() const { return saving_; }

private:
    void setSaving(bool saving);

    QList<ScriptNodePtr> nodes_;
    QLineEdit* title_;
    QLabel* titleError_;
    SharingBox* sharing_;
    MarkdownDescriptionEditor* editor_;
    QLabel* nodesLine_;
    QLabel* connectionsLine_;
    QPushButton* save_;
    QPushButton* cancel_;
    std::optional<QString> description_;
    std::optional<AutomationTemplateModel> result_;
    bool saving_ = false;
};

}  // namespace app
