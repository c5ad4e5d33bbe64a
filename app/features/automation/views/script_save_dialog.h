#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;
class QPushButton;

namespace app {

class MarkdownDescriptionEditor;
class SharingBox;
class TwoChoices;

// The answers of a ScriptSaveDialog, in the order the cell editor reads them.
struct ScriptSaveResult {
    QString name;                        // trimmed, never empty
    std::optional<QString> description;  // trimmed; none when blank or never edited
    bool isPublic = false;
    QString shareLevel;  // as chosen, also for a private script
    bool isUpdate = false;

    bool operator==(const ScriptSaveResult& other) const = default;
};

// Asks how the cell editor's script goes to the cloud: title, description, sharing and, for the user's own
// cloud script, whether to update it or save a new one. Saves nothing; accepted, result() holds the answers.
class ScriptSaveDialog : public QDialog {
    Q_OBJECT

public:
    ScriptSaveDialog(const QString& initialName, bool isServerScript, bool isOwner,
                     QWidget* parent = nullptr);

    std::optional<ScriptSaveResult> result() const { return result_; }

    QLineEdit* titleField() const { return title_; }
    // Null unless the update choice is offered.
    TwoChoices* updateChoice() const { return update_; }
    SharingBox* sharing() const { return sharing_; }
    MarkdownDescriptionEditor* descriptionEditor() const { return editor_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void save();

    QLineEdit* title_;
    TwoChoices* update_ = nullptr;
    SharingBox* sharing_;
    MarkdownDescriptionEditor* editor_;
    QPushButton* save_;
    QPushButton* cancel_;
    QString description_;
    std::optional<ScriptSaveResult> result_;
};

}  // namespace app
