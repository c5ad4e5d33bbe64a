#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/features/users/models/user_profile_model.h"
#include "platform/state/state.h"

class QLabel;
class QLineEdit;
class QListView;
class QStandardItemModel;
class QPushButton;
class QStackedWidget;

namespace app {

class CustomLoadingIndicator;

// Makes a project in two steps, its name ("새 프로젝트 생성") and then its collaborators among the people the
// user follows ("협업자 선택"). It writes nothing: "생성" hands the trimmed name and the ids in the order
// they were ticked to the creation action and closes.
class ProjectCreationDialog : public QDialog {
    Q_OBJECT

public:
    using CreateAction = std::function<void(QString name, QStringList collaboratorIds)>;
    static constexpr int kWidth = 400;
    static constexpr int kNameStepHeight = 200;
    static constexpr int kCollaboratorStepHeight = 400;

    ProjectCreationDialog(CreateAction onCreate, QWidget* parent);

    int step() const { return step_; }
    QString titleText() const;
    QLineEdit* nameField() const { return name_; }
    QLineEdit* searchField() const { return search_; }
    QListView* candidateList() const { return list_; }
    QLabel* summary() const { return summary_; }
    QLabel* errorText() const { return error_; }
    CustomLoadingIndicator* loading() const { return loading_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* mainButton() const { return main_; }
    QPushButton* closeButton() const { return close_; }
    const QStringList& chosenIds() const { return chosen_; }
    // The user names listed now, in order.
    QStringList listedNames() const;

    void _goToNextStep();
    void _toggleCollaborator(const QString& id);
    void _createProject();

private:
    void showStep(int step);
    void refreshList();
    void refreshTicks();

    CreateAction onCreate_;
    int step_ = 0;
    QString query_;
    QStringList chosen_;
    norv::AsyncValue<QList<UserProfileModel>> follows_;
    norv::ProviderSubscription followSubscription_;
    QLabel* title_;
    QPushButton* close_;
    QStackedWidget* steps_;
    QLineEdit* name_;
    QLineEdit* search_;
    QListView* list_;
    QStandardItemModel* model_;
    QHash<QString, QPixmap> pictures_;
    CustomLoadingIndicator* loading_;
    QLabel* error_;
    QLabel* summary_;
    QPushButton* cancel_;
    QPushButton* back_;
    QPushButton* main_;
};

}  // namespace app
