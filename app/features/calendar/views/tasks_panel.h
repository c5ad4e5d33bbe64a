#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include "app/features/calendar/models/project_model.h"
#include "app/features/calendar/views/tasks_panel_data.h"
#include "platform/state/state.h"

class QDialog;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QVariantAnimation;

namespace app {

class CustomLoadingIndicator;
class MiniMonth;
class ProjectCardModel;
class ProjectCardView;

// The Tasks panel beside the calendar: the projects in progress with their to-dos ("진행중"), and the
// completed entries by date under a small month ("완료"). Every write goes through the project commands;
// the panel redraws from the project list.
class TasksPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kScrollMs = 500;

    explicit TasksPanel(QWidget* parent = nullptr);
    ~TasksPanel() override;

    int currentTab() const;
    void selectTab(int tab);
    QPushButton* tabButton(int tab) const;
    ProjectCardView* cardView() const { return cards_; }
    ProjectCardModel* cardModel() const { return cardModel_; }
    QLabel* errorText() const { return error_; }
    CustomLoadingIndicator* loading() const { return loading_; }
    // The "완료" tab.
    MiniMonth* miniMonth() const { return miniMonth_; }
    QLabel* monthTitle() const { return monthTitle_; }
    QPushButton* previousMonth() const { return previous_; }
    QPushButton* nextMonth() const { return next_; }
    QListView* completedList() const { return completed_; }
    const QList<tasks::CompletedGroup>& completedGroups() const { return groups_; }
    // The row of each date group's header in the completed list, by its date key.
    const QHash<QString, int>& dateGroupKeys() const { return _dateGroupKeys; }
    const QSet<QString>& pendingProjectIds() const { return _pendingProjectIds; }

    // The actions of the cards and entries.
    QCoro::Task<void> createProject(QString name, QStringList collaboratorIds);
    QCoro::Task<void> completeBySwipe(QString projectId);
    QCoro::Task<void> deleteBySwipe(ProjectModel project);
    void replay(const ProjectModel& project);
    // A tap on a day of the mini month: the list scrolls to that day's group, if there is one.
    void dateTapped(const QDate& date);

signals:
    // A dialog the panel opened (tests answer it as a user would).
    void dialogOpened(QDialog* dialog);
    // An action started by the panel has ended.
    void actionFinished();
    // The completed list's scroll to a group has ended.
    void scrolledToGroup(const QString& key);

private:
    void refresh();
    void refreshCompleted();
    void refreshMonthTitle();
    QCoro::Task<bool> askDelete(QString title);
    QCoro::Task<void> openProjectCreation();

    norv::AsyncValue<QList<ProjectModel>> projects_;
    norv::ProviderSubscription subscription_;
    QSet<QString> _pendingProjectIds;
    QHash<QString, int> _dateGroupKeys;
    QList<tasks::CompletedGroup> groups_;
    QSet<QString> expandedCompleted_;

    QPushButton* tabs_[2];
    QStackedWidget* pages_;
    QStackedWidget* progressState_;
    CustomLoadingIndicator* loading_;
    QLabel* error_;
    ProjectCardModel* cardModel_;
    ProjectCardView* cards_;
    MiniMonth* miniMonth_;
    QLabel* monthTitle_;
    QPushButton* previous_;
    QPushButton* next_;
    QStackedWidget* completedState_;
    QLabel* completedError_;
    QListView* completed_;
    QStandardItemModel* completedModel_;
    QVariantAnimation* scroll_ = nullptr;
};

}  // namespace app
