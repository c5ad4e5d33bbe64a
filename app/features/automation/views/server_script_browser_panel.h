#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "app/features/automation/models/custom_script_model.h"
#include "app/features/automation/models/script_node.h"
#include "app/features/automation/view_models/custom_script_view_model.h"
#include "app/features/automation/views/creator_profiles.h"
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
    explicit ScriptCardModel(QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QList<CustomScriptModel>& scripts() const { return scripts_; }
    void setScripts(QList<CustomScriptModel> scripts);
    // Replaces the script with the same id, if shown.
    void replace(const CustomScriptModel& script);
    void remove(const QString& scriptId);
    // The owners' profiles and avatars the cards show, watched once per owner.
    CreatorProfiles* profiles() const { return profiles_; }

    std::optional<QString> viewer;

private:
    QList<CustomScriptModel> scripts_;
    CreatorProfiles* profiles_;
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

    QLabel* headerIcon() const { return headerIcon_; }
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
    QLabel* headerIcon_;
    QLineEdit* search_;
    QStackedWidget* pages_;
    QLabel* errorText_;
    QPushButton* retry_;
    QListView* grid_;
    ScriptCardModel* model_;
    QList<CustomScriptModel> full_;
};

}  // namespace app
