#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

#include "app/common/services/web_search_types.h"
#include "platform/async/timer.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace app {

// The web search results a side panel added, each ticked while in the panel's selection.
class WebResultModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { UrlRole = Qt::UserRole, TickedRole };

    using QAbstractListModel::QAbstractListModel;

    void setResults(const QList<WebSearchResult>& results, const QList<WebSearchResult>& selection);
    // Tells the views that the tick of the result with `url` changed (its row repaints).
    void tickChanged(const QString& url, bool ticked);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<WebSearchResult> results_;
    QList<bool> ticked_;
};

// Paints a result: tick box, web icon, title ("No Title") above the URL ("No URL"), and an open button;
// a ticked result is lighter with a blue border.
class WebResultDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 52;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    static QRect checkBoxRect(const QRect& row);
    static QRect openRect(const QRect& row);

Q_SIGNALS:
    void tickPressed(int row);
    void openPressed(int row);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// A collapsible side panel of the chat screen with the web-source section both such panels share: the
// web search through WebSearchDialog, whose chosen pages are extracted into webContentProvider one after
// another; the list of results added here with their selection and removal (which takes their pages out
// of the provider); and the rule that empties the list once the provider is emptied while nothing is
// being extracted. The host owns the collapsed flag: the content shows 450 ms after the panel is built or
// expanded (if still expanded then) and hides at once on collapse.
class WebSourcePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentDelayMs = 450;

    struct Texts {
        QString expandTooltip;
        QString title;
        QString addedHeading;
    };

    ~WebSourcePanel() override;

    // The host's collapsed flag changed (or not).
    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return collapsed_; }
    bool isContentShown() const { return contentShown_; }

    // --- The web-source section ---
    const QList<WebSearchResult>& addedResults() const { return added_; }
    const QList<WebSearchResult>& selection() const { return selection_; }
    bool isExtracting() const { return extracting_; }
    // "🔍 웹 소스검색": the dialog, then what it hands back.
    QCoro::Task<void> searchWebSources();
    // What follows the dialog: the results join the list (by URL), then their pages are extracted.
    QCoro::Task<void> addSearchResults(QList<WebSearchResult> results);
    QCoro::Task<void> _extractAndAddWebContents(QList<WebSearchResult> results);
    void setResultTicked(const WebSearchResult& result, bool ticked);
    // "삭제 (n)": the selected results leave the list, and their pages the provider.
    void deleteSelectedResults();
    QCoro::Task<void> _openWebUrl(QString url);

    QToolButton* expandButton() const { return expand_; }
    QToolButton* collapseButton() const { return collapse_; }
    QLabel* titleLabel() const { return title_; }
    QPushButton* searchButton() const { return search_; }
    QWidget* addedSection() const { return addedSection_; }
    QLabel* addedHeading() const { return addedHeading_; }
    QPushButton* deleteButton() const { return delete_; }
    QListView* resultsView() const { return results_; }
    WebResultModel* resultsModel() const { return model_; }
    QStackedWidget* pages() const { return pages_; }

protected:
    WebSourcePanel(const Texts& texts, bool collapsed, std::function<void()> onToggle, QWidget* parent);

    // Where a panel puts what follows the added section.
    QVBoxLayout* body() const { return body_; }
    // The added list changed (a panel may show or hide its parts).
    virtual void resultsChanged() {}
    // The added list takes the panel's remaining height rather than 150 px.
    void letAddedListFill();

private:
    void scheduleContent();
    void showPage();
    void showResults();
    void applyProviderEmptyRule(int pageCount);

    std::function<void()> onToggle_;
    bool collapsed_;
    bool contentShown_ = false;
    norv::Timer reveal_;
    QList<WebSearchResult> added_;
    QList<WebSearchResult> selection_;
    bool extracting_ = false;
    int lastPageCount_ = 0;

    QStackedWidget* pages_ = nullptr;
    QToolButton* expand_ = nullptr;
    QToolButton* collapse_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* search_ = nullptr;
    QWidget* addedSection_ = nullptr;
    QLabel* addedHeading_ = nullptr;
    QPushButton* delete_ = nullptr;
    QListView* results_ = nullptr;
    WebResultModel* model_ = nullptr;
    QVBoxLayout* shownColumn_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};

}  // namespace app
