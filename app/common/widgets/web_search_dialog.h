#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "app/common/services/web_search_service.h"
#include "app/common/services/web_search_types.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QTimer;
class QToolButton;
class QVariantAnimation;

namespace norv::markdown {
class MarkdownView;
}

namespace app {

class CustomLoadingIndicator;
class WebSearchResultsModel;

// Searches the web, shows the text of any hit and lets the user choose hits to bring into the chat as web
// sources: a dark window 70 % of the opener's window wide and 80 % high. It closes handing back the
// chosen hits in the order they were ticked (the selection button), or nothing (its close button, or its
// opener dismissing it).
//
// Only the latest search and the latest page fetch show: an earlier one that ends later is dropped, and
// nothing that ends after the dialog closed or went touches it. A search turned away for sending too many
// (HTTP 429) says so; every other failure shows its own error.
class WebSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit WebSearchDialog(QWidget* opener);
    ~WebSearchDialog() override;

    // Opens the dialog over the window of `opener` and waits for it: the chosen hits, or nothing.
    static QCoro::Task<std::optional<QList<WebSearchResult>>> ask(QWidget* opener);

    // --- What tests and the opener look at ---
    const QList<WebSearchResult>& results() const { return _results; }
    const QList<WebSearchResult>& selection() const { return _selection; }
    const QSet<QString>& failedUrls() const { return _failedUrls; }
    const std::optional<WebPageContent>& viewedPage() const { return _viewedPage; }
    bool isSearching() const { return _isSearching; }
    bool isPageLoading() const { return _isPageLoading; }
    std::optional<QString> loadingUrl() const { return _loadingUrl; }
    bool isMarkdownView() const { return _isMarkdownView; }
    QLineEdit* searchField() const { return field_; }
    QPushButton* searchButton() const { return searchButton_; }
    QPushButton* selectionButton() const { return selectButton_; }
    QToolButton* closeButton() const { return close_; }
    QListView* resultsView() const { return list_; }
    QLabel* emptyText() const { return emptyText_; }
    QWidget* viewer() const { return viewer_; }
    QLabel* viewerTitle() const { return viewerTitle_; }
    QToolButton* markdownButton() const { return mdButton_; }
    QToolButton* textButton() const { return txtButton_; }
    QToolButton* closeViewerButton() const { return closeViewer_; }
    norv::markdown::MarkdownView* markdownView() const { return markdown_; }
    QTextBrowser* textView() const { return text_; }
    QWidget* markdownFailure() const { return markdownFailure_; }
    // Where a row's tick box and open icon are, in the results view's viewport.
    QRect checkBoxRect(int row) const;
    QRect openIconRect(int row) const;
    // The width the viewer is heading for (0 while no page is viewed).
    int viewerTargetWidth() const;

    // --- Operations ---
    QCoro::Task<void> _performSearch();
    QCoro::Task<void> _fetchWebContent(QString url);
    QCoro::Task<void> _openWebUrl(QString url, QWidget* context);
    void _toggleResultSelection(const WebSearchResult& result, bool ticked);
    void _handleSelection();
    void setMarkdownView(bool markdown);
    void closeViewer();

    static constexpr int kViewerAnimationMs = 300;

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildView();
    void refresh();
    void refreshViewer();
    void animateViewer();
    // The viewer's Markdown page, or the notice and the plain text when it cannot be shown.
    void _buildSafeMarkdownWrapper();

    QPointer<QWidget> opener_;
    // Shared with the operations in flight, which may outlive the dialog.
    std::shared_ptr<WebSearchService> _service;
    QList<WebSearchResult> _results;
    std::optional<WebPageContent> _viewedPage;
    bool _isSearching = false;
    bool _isPageLoading = false;
    std::optional<QString> _loadingUrl;
    bool _isMarkdownView = true;
    QSet<QString> _failedUrls;
    QList<WebSearchResult> _selection;
    // The latest search and fetch; an answer of an earlier one is dropped.
    quint64 searchGeneration_ = 0;
    quint64 fetchGeneration_ = 0;
    bool closed_ = false;
    QList<WebSearchResult> handedBack_;

    QLineEdit* field_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    CustomLoadingIndicator* searchSpinner_ = nullptr;
    QPushButton* selectButton_ = nullptr;
    QToolButton* close_ = nullptr;
    QStackedWidget* resultsPages_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QListView* list_ = nullptr;
    WebSearchResultsModel* model_ = nullptr;
    QWidget* viewer_ = nullptr;
    QLabel* viewerTitle_ = nullptr;
    QLabel* viewerUrl_ = nullptr;
    QToolButton* mdButton_ = nullptr;
    QToolButton* txtButton_ = nullptr;
    QToolButton* closeViewer_ = nullptr;
    QStackedWidget* viewerPages_ = nullptr;
    norv::markdown::MarkdownView* markdown_ = nullptr;
    QWidget* markdownFailure_ = nullptr;
    QTextBrowser* failureText_ = nullptr;
    QTextBrowser* text_ = nullptr;
    QVariantAnimation* viewerAnimation_ = nullptr;
    QTimer* spinner_ = nullptr;

    friend class WebSearchResultsModel;
    friend class WebSearchResultDelegate;
};

// The web-source search of the chat's side panels: opens the dialog over `panel` and adds each chosen
// page that is not among the chat's web pages yet (by URL) to webContentProvider, extracted anew; a page
// that cannot be extracted is left out. Returns how many pages were added.
QCoro::Task<int> searchWebSources(QWidget* panel);

}  // namespace app
