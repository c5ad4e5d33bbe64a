#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QPoint>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "app/features/calendar/models/project_model.h"
#include "app/features/users/models/user_profile_model.h"

namespace app {

// The cards of the "진행중" tab: "새 프로젝트 추가" first, then one card per project in progress. A card's
// statuses of linked appointments and the profiles of its people are read once per user or appointment id
// each time a list arrives, never while painting.
class ProjectCardModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct Card {
        ProjectModel project;
        QList<TodoModel> todos;  // the to-dos the card lists
        bool expanded = false;
    };

    explicit ProjectCardModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // A new list (already filtered and ordered); expanded cards stay expanded.
    void setProjects(const QList<ProjectModel>& projects, const QString& userId);
    // Row 0 is the new-project card.
    const Card* card(int row) const;
    void toggleExpanded(int row);

    QString userId() const { return userId_; }
    std::optional<UserProfileModel> profile(const QString& userId) const;
    std::optional<QString> status(const QString& appointmentId) const;
    QPixmap picture(const QString& userId) const { return pictures_.value(userId); }

    // Painting state of the view.
    std::optional<QString> hoveredTodo;
    std::optional<QString> draggedTodo;
    int swipeRow = -1;
    int swipeOffset = 0;
    void changed(int row);

signals:
    // A status or profile read of one list has ended.
    void detailsRead();

private:
    QCoro::Task<void> readDetails(quint64 generation, QStringList userIds, QStringList appointmentIds);

    QString userId_;
    QList<Card> cards_;
    QSet<QString> expanded_;
    QHash<QString, UserProfileModel> profiles_;
    QHash<QString, QString> statuses_;
    QHash<QString, QPixmap> pictures_;
    quint64 generation_ = 0;
};

// Where the parts of a card lie, for painting and for hits.
struct CardGeometry {
    QRect card;
    QRect title;  // the part whose tap expands and collapses
    QList<QRect> collaborators;
    QRect progress;
    struct Row {
        QString todoId;
        QRect row;
        QRect checkbox;
        QRect text;
        QRect close;
    };
    QList<Row> rows;
    QRect addTodo;
    QRect done;  // empty when there is no "완료" button
    static CardGeometry of(const ProjectCardModel::Card& card, const QRect& rect, bool hasInfo);
};

// The list of project cards: taps, hover delete, swipes and to-do drags.
class ProjectCardView : public QListView {
    Q_OBJECT

public:
    static constexpr int kDragCardWidth = 250;
    // How far a card must be swiped, as a share of its width, to act.
    static constexpr double kSwipeShare = 0.35;

    explicit ProjectCardView(ProjectCardModel* model, QWidget* parent = nullptr);

    ProjectCardModel* cards() const { return model_; }
    // The geometry of the card in `row` as it is laid out now.
    CardGeometry geometry(int row) const;
    // The drag picture of a to-do.
    static QPixmap dragPicture(const QString& content);

signals:
    void newProjectTapped();
    void addTodoTapped(const ProjectModel& project);
    void todoToggled(const QString& projectId, const QString& todoId);
    void todoDeleted(const QString& todoId);
    void completeTapped(const QString& projectId);
    // A card swiped far enough: to the right completes, to the left deletes (after asking).
    void swipedToComplete(const QString& projectId);
    void swipedToDelete(const ProjectModel& project);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void startTodoDrag(const ProjectModel& project, const TodoModel& todo, const QRect& rowRect);
    void setHovered(std::optional<QString> todoId);

    ProjectCardModel* model_;
    QPoint pressPos_;
    int pressRow_ = -1;
    bool swiping_ = false;
    bool dragged_ = false;
};

}  // namespace app
