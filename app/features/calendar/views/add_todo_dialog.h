#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>
#include <optional>

#include "app/features/calendar/models/project_model.h"
#include "app/features/users/models/user_profile_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class CustomLoadingIndicator;

// "New To-do": the text of a to-do for one project, its assignee among the project's members when it has
// collaborators, and whether an appointment is made for it. The dialog writes nothing; "추가" closes it
// accepted once the text is not blank.
class AddTodoDialog : public QDialog {
    Q_OBJECT

public:
    AddTodoDialog(ProjectModel project, QString userId, QWidget* parent);

    QLineEdit* textField() const { return text_; }
    QLabel* errorText() const { return error_; }
    // None when the project has no collaborators.
    QCheckBox* assignBox() const { return assign_; }
    QComboBox* assigneeChoice() const { return assignees_; }
    CustomLoadingIndicator* assigneeLoading() const { return loading_; }
    QCheckBox* appointmentBox() const { return appointment_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* addButton() const { return add_; }

    QString text() const;
    bool makesAppointment() const;
    std::optional<QString> assigneeId() const { return assignee_; }
    // The candidates once all have been read; empty until then.
    const QList<UserProfileModel>& candidates() const { return candidates_; }

signals:
    void candidatesLoaded();

private:
    QCoro::Task<void> loadCandidates();
    void refreshAssignee();

    ProjectModel project_;
    QString userId_;
    std::optional<QString> assignee_;
    QList<UserProfileModel> candidates_;
    // The candidates' pictures by user id (an empty one while it loads).
    QHash<QString, QPixmap> pictures_;
    QLineEdit* text_;
    QLabel* error_;
    QCheckBox* assign_ = nullptr;
    QComboBox* assignees_ = nullptr;
    CustomLoadingIndicator* loading_ = nullptr;
    QCheckBox* appointment_;
    QPushButton* cancel_;
    QPushButton* add_;
};

// Opens the add-to-do dialog for `project` over `context` and adds what it gives: the to-do alone, or,
// with "일정으로 등록하기", an appointment through the new-appointment dialog and the to-do linked to it.
// Completes when all of it is done.
QCoro::Task<void> _showAddTodoDialog(QWidget* context, ProjectModel project);

}  // namespace app
