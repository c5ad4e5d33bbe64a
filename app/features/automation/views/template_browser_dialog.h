#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>
#include <optional>

#include "app/features/automation/models/automation_template_model.h"
#include "app/features/automation/view_models/template_notifiers.h"
#include "app/features/automation/views/creator_profiles.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/state.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace app {

// The templates of one tab, one row per card.
class TemplateCardModel : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int kTemplateRole = Qt::UserRole + 1;

    TemplateCardModel(CreatorProfiles* profiles, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QList<AutomationTemplateModel>& templates() const { return templates_; }
    // A list that continues the shown one ("Load More") adds rows, so the grid keeps its place; any other
    // list replaces the rows.
    void setTemplates(const QList<AutomationTemplateModel>& templates);
    const CreatorProfiles* profiles() const { return profiles_; }

    std::optional<QString> viewer;

private:
    CreatorProfiles* profiles_;
    QList<AutomationTemplateModel> templates_;
};

// The modal dialog in which a template is found and loaded into the scenario screen: public, own and
// popular templates in three tabs of painted cards, a name search, "Load More" paging of the public list,
// the preview, likes, deletes of own templates. A successful load accepts the dialog with loadResult().
class TemplateBrowserDialog : public QDialog {
    Q_OBJECT

public:
    enum Tab { PublicTab = 0, MineTab = 1, PopularTab = 2 };

    explicit TemplateBrowserDialog(QWidget* parent = nullptr);

    // The loaded template and its nodes; none unless a load closed the dialog.
    const std::optional<TemplateLoadResult>& loadResult() const { return loadResult_; }

    // floor((width + 16) / 316), within 1..4.
    static int columnsFor(int availableWidth);
    // 85 % of the window within 800..1200 wide and 600..1000 high.
    static QSize sizeFor(const QSize& window);

    QLineEdit* searchField() const { return search_; }
    QTabBar* tabs() const { return tabs_; }
    TemplateCardModel* cards(Tab tab) const { return pages_[tab].model; }
    QListView* grid(Tab tab) const { return pages_[tab].grid; }
    // "loading", "error", "empty" or "grid".
    QString shownState(Tab tab) const;
    QLabel* errorText(Tab tab) const { return pages_[tab].errorText; }
    QPushButton* retryButton(Tab tab) const { return pages_[tab].retry; }
    QPushButton* loadMoreButton() const { return loadMore_; }

    // The current tab's search with the field's trimmed text (blank: none); the popular tab has none.
    QCoro::Task<void> _performSearch();
    // The next page of the public list, for the search in the field.
    QCoro::Task<void> loadMore();
    QCoro::Task<void> _showTemplatePreview(AutomationTemplateModel model);
    QCoro::Task<void> _loadTemplate(AutomationTemplateModel model);
    QCoro::Task<void> _toggleTemplateLike(AutomationTemplateModel model);
    QCoro::Task<void> _deleteTemplate(AutomationTemplateModel model);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The grids' cells follow their width.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Enter runs the search only; it presses no button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Page {
        QStackedWidget* stack = nullptr;
        QLabel* errorText = nullptr;
        QPushButton* retry = nullptr;
        TemplateCardModel* model = nullptr;
        QListView* grid = nullptr;
    };

    QWidget* buildPage(Tab tab);
    // The card grid of a tab, with "Load More" below it on the public tab.
    QWidget* _buildTemplateGrid(Tab tab);
    void showPublic(const TemplateListState& state);
    void showMine(const TemplateListState& state);
    void showPopular(const norv::AsyncValue<QList<AutomationTemplateModel>>& popular);
    void showList(Tab tab, const QList<AutomationTemplateModel>& templates);
    void showError(Tab tab, const QString& error);
    void retry(Tab tab);
    void layOutGrids();
    std::optional<QString> searchText() const;
    // Where message bars go: the window the dialog was opened over.
    QWidget* messageArea();

    QLineEdit* search_;
    QTabBar* tabs_;
    QStackedWidget* tabPages_;
    Page pages_[3];
    QPushButton* loadMore_ = nullptr;
    CreatorProfiles* profiles_;
    std::optional<TemplateLoadResult> loadResult_;
};

}  // namespace app
