#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "app/features/automation/models/custom_script_model.h"
#include "app/features/automation/models/script_node.h"
#include "app/features/automation/view_models/custom_script_view_model.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/state.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace app {

// The scripts on screen, one row per card.
class ScriptCardModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QList<CustomScriptModel>& scripts() const { return scripts_; }
    void setScripts(QList<CustomScriptModel> scripts);
    // Replaces the script with the same id, if shown.
    void replace(const CustomScriptModel& script);
    void remove(const QString& scriptId);
    // The owner profiles the cards show, fetched once per owner.
    void setProfile(const QString& ownerId, const norv::AsyncValue<UserProfileModel>& profile);
    std::optional<norv::AsyncValue<UserProfileModel>> profile(const QString& ownerId) const;

    std::optional<QString> viewer;

private:
    QList<CustomScriptModel> scripts_;
    QHash<QString, norv::AsyncValue<UserProfileModel>> profiles_;
};

// The floating panel of the scenario screen listing the user's and everybody's public stored scripts as a
// grid of painted cards: filter by name, preview, like, delete own scripts, add a script as a new node.
class ServerScriptBrowserPanel : public QFrame {
    Q_OBJECT

public:
    using OnAdd = std::function<void(ScriptNodePtr node)>;

    explicit ServerScriptBrowserPanel(OnAdd onAdd, QWidget* parent = nullptr);

    // Places the panel over its parent at the animation's value.
    void setSlide(double value);

    QLineEdit* searchField() const { return search_; }
    QListView* grid() const { return grid_; }
    ScriptCardModel* cards() const { return model_; }
    // "loading", "error", "empty" or "grid".
    QString shownState() const;
    QLabel* errorText() const { return errorText_; }
    QPushButton* retryButton() const { return retry_; }
    // Columns by the panel's width: 1 below 500 px, 2 below 700 px, 3 from 700 px.
    static int columnsFor(int width);

    QCoro::Task<void> load();
    QCoro::Task<void> toggleLike(QString scriptId);
    QCoro::Task<void> deleteScript(QString scriptId);
    QCoro::Task<void> addScript(CustomScriptModel script);
    void preview(const CustomScriptModel& script);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The grid's cells follow its viewport's width.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFilter();
    void takeOver(const CustomScriptListState& state);
    void watchOwners();
    void layOutGrid();

    OnAdd onAdd_;
    QLineEdit* search_;
    QStackedWidget* pages_;
    QLabel* errorText_;
    QPushButton* retry_;
    QListView* grid_;
    ScriptCardModel* model_;
    QList<CustomScriptModel> full_;
    QSet<QString> watchedOwners_;
};

}  // namespace app
