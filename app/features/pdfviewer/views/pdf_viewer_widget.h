#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPdfDocument;
class QPdfSearchModel;
class QStackedLayout;
class QTemporaryDir;
class QToolButton;

namespace app {

class PdfPageView;
struct LoadedPdf;

// The reading view of one stored PDF (a `pdf_documents` row): downloads the stored file into a private
// temporary folder, shows it with zoom steps, text selection and an in-document search, and deletes the
// file when it goes away. Only files of the backend's own PDF storage are fetched. The file is checked and
// opened off the GUI thread; one that is no readable PDF or breaks the viewer's limits shows the error page.
class PdfViewerWidget : public QWidget {
public:
    explicit PdfViewerWidget(QVariantMap pdf, QWidget* parent = nullptr);
    ~PdfViewerWidget() override;

    bool isLoading() const { return loading_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const std::optional<QString>& localPath() const { return localPath_; }
    bool isSearchBoxShown() const { return showSearch_; }
    int matchCount() const { return matchCount_; }
    PdfPageView* pdfView() const { return controller_; }
    QPdfSearchModel* textSearcher() const { return searcher_; }

    // Downloads the stored file anew; runs at start and on "다시 시도".
    QCoro::Task<void> downloadPdf();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildLoadingPage();
    QWidget* buildErrorPage();
    QWidget* buildMissingPage();
    QWidget* buildReaderPage();
    QWidget* buildSearchBox(QWidget* parent);

    // Shows `loaded` in place of the document shown before, which goes.
    void showDocument(const LoadedPdf& loaded);
    // Shows the page and the search box the state asks for.
    void refresh();
    void toggleSearch();
    void closeSearch();
    void search(const QString& text);
    void goToMatch(int step);
    void placeSearchBox();
    // Deletes the downloaded file, printing a failure.
    void deleteLocalFile();

    QVariantMap pdf_;
    std::shared_ptr<QTemporaryDir> folder_;

    QPdfDocument* document_ = nullptr;
    PdfPageView* controller_ = nullptr;
    QPdfSearchModel* searcher_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    std::optional<QString> localPath_;
    bool loading_ = true;
    std::optional<QString> errorText_;
    bool showSearch_ = false;
    int matchCount_ = 0;

    QStackedLayout* pages_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* errorPage_ = nullptr;
    QWidget* missingPage_ = nullptr;
    QWidget* readerPage_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* searchBox_ = nullptr;
    QWidget* matchRow_ = nullptr;
    QLabel* matchCountLabel_ = nullptr;
};

}  // namespace app
