/*
 * Downloads a stored PDF into a private temporary folder and shows it with zoom and text search.
 * The constructor builds four stacked pages (loading, error, missing, reader) and starts
 * `downloadPdf`, a coroutine that fetches, writes and opens the file and passes the document to
 * `showDocument`. What is visible follows from a few fields, such as `loading_`, `errorText_` and
 * `localPath_`; code that changes them calls `refresh` afterwards. Search text goes from the field
 * to the search model, whose row signals bring the match count back.
 */
#include "app/features/pdfviewer/views/pdf_viewer_widget.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSearchModel>
#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QPushButton>
#include <QRectF>
#include <QStackedLayout>
#include <QStringList>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/pdfviewer/utils/pdf_loading.h"
#include "app/features/pdfviewer/views/pdf_page_view.h"
#include "platform/async/background.h"
#include "platform/backend/backend_client.h"
#include "platform/net/http_client.h"
#include "platform/state/errors.h"
#include "platform/system/owner_only.h"
#include "platform/system/safe_file_name.h"

namespace app {

namespace {

// The bucket the PDF rows' files are stored in.
constexpr char kViewerPdfBucket[] = "pdf-documents";
constexpr int kViewerSearchBoxWidth = 300;
constexpr int kViewerSearchBoxInset = 8;
const QColor kViewerPdfRed{0xE5, 0x39, 0x35};

// The address of a stored PDF when it is a file of the PDF bucket of the backend's own storage; anything
// else (another host or port, another bucket, dot segments that would leave the bucket, credentials, other
// schemes) throws, so that a row can never make the viewer fetch a foreign or local resource.
QUrl viewerOwnPdfStorageUrl(const QString& text) {
    // Built once and thrown by each check below, so the message does not tell which check failed.
    const std::runtime_error refused("PDF Storage URL is not the app's storage");
    QUrl own;
    try {
        // An address for an object named "x" is made just to learn the storage's scheme, host,
        // port and bucket path; nothing is requested from it.
        own = QUrl(norv::backend::BackendClient::instance()
                       .storage()
                       .from(QString::fromLatin1(kViewerPdfBucket))
                       .getPublicUrl(QStringLiteral("x")));
    } catch (...) {
        throw refused;  // no storage address can be made, so none is ours
    }
    // Strict mode makes a malformed address invalid, where the default mode would try to repair it
    // and compare something other than the row's text.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Lets an address with the port written out equal one without it: https with ":443" and https
    // with no port both give 443.
    const auto defaultPort = [](const QString& s) { return s == QLatin1String("https") ? 443 : 80; };
    const bool sameOrigin =
        url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        scheme == own.scheme().toLower() && !own.host().isEmpty() &&
        url.host().compare(own.host(), Qt::CaseInsensitive) == 0 &&
        url.port(defaultPort(scheme)) == own.port(defaultPort(scheme)) && url.userInfo().isEmpty();
    // Paths are compared in encoded form so that an encoded slash inside a name does not count as
    // a separator. Dropping the "x" leaves a prefix ending in "/", so a bucket whose name merely
    // begins with "pdf-documents" does not match.
    const QString ownPath = own.path(QUrl::FullyEncoded);
    const QString bucketPath = ownPath.left(ownPath.size() - 1);  // up to and with the "/" before "x"
    const QString path = url.path(QUrl::FullyEncoded);
    if (!sameOrigin || bucketPath.isEmpty() || !path.startsWith(bucketPath)) throw refused;
    // Each part is decoded before the test, so "%2e%2e" is refused just like "..". Empty parts are
    // refused too, which rules out "a//b", a trailing slash and the address of the bucket itself.
    const QStringList segments = path.mid(bucketPath.size()).split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        const QString name = QUrl::fromPercentEncoding(segment.toUtf8());
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) throw refused;
    }
    return url;
}

// The downloaded file's name: the last path component of the row's file name, so that no name can place
// it outside the viewer's folder.
QString viewerLocalFileName(const QVariantMap& pdf) {
    return norv::safeFileName(pdf.value(QStringLiteral("file_name")).toString(),
                              QStringLiteral("document.pdf"));
}

// Both lenses have the horizontal stroke; the vertical one added for `in` turns the minus into a
// plus.
QIcon viewerZoomIcon(bool in) {
    return icons::drawn(theme::color::grey800, [in](QPainter& p) {
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        p.drawLine(QPointF(7, 10), QPointF(13, 10));
        if (in) p.drawLine(QPointF(10, 7), QPointF(10, 13));
    });
}

QIcon viewerArrowIcon(bool up) {
    return icons::drawn(theme::color::grey800, [up](QPainter& p) {
        // With y growing downwards, the up arrow has its tip at 8 above a base at 15, and the down
        // arrow its tip at 16 below a base at 9.
        const double tip = up ? 8 : 16;
        const double base = up ? 15 : 9;
        p.drawPolyline(QPolygonF({{6, base}, {12, tip}, {18, base}}));
    });
}

QIcon viewerErrorIcon() {
    return icons::drawn(theme::color::red, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        p.drawPoint(QPointF(12, 17));
    });
}

QToolButton* viewerIconButton(const QIcon& icon, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setAutoRaise(true);
    button->setObjectName(name);
    return button;
}

QLabel* viewerIconLabel(const QIcon& icon, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(icon.pixmap(size, size));
    return label;
}

// `page` showing `items` one under the other in its middle.
QWidget* viewerCentredColumn(QWidget* page, const QList<QWidget*>& items) {
    auto* layout = new QVBoxLayout(page);
    // The stretch above and the equal one below share the spare height, which centres the column.
    layout->addStretch();
    for (QWidget* item : items) layout->addWidget(item, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

}  // namespace

PdfViewerWidget::PdfViewerWidget(QVariantMap pdf, QWidget* parent) : QWidget(parent), pdf_(std::move(pdf)) {
    // Created before the pages because `buildReaderPage` hands it to the page view.
    searcher_ = new QPdfSearchModel(this);

    pages_ = new QStackedLayout(this);
    loadingPage_ = buildLoadingPage();
    errorPage_ = buildErrorPage();
    missingPage_ = buildMissingPage();
    readerPage_ = buildReaderPage();
    for (QWidget* page : {loadingPage_, errorPage_, missingPage_, readerPage_}) pages_->addWidget(page);

    // The model adds matches as it finds them, so the count is read again at each reset, insertion
    // or removal and may grow while the user looks at it.
    const auto recount = [this] {
        matchCount_ = searcher_->rowCount({});
        refresh();
    };
    connect(searcher_, &QAbstractItemModel::modelReset, this, recount);
    connect(searcher_, &QAbstractItemModel::rowsInserted, this, recount);
    connect(searcher_, &QAbstractItemModel::rowsRemoved, this, recount);

    refresh();
    // The returned task is dropped on purpose: the coroutine runs at once up to its first
    // suspension and goes on later without anyone awaiting it.
    downloadPdf();
}

// The order matters. The search model refers to the document and goes before it. The search field
// goes as well, because its change signal leads to `search`, which uses the model.
PdfViewerWidget::~PdfViewerWidget() {
    delete searcher_;
    searcher_ = nullptr;
    delete searchField_;
    searchField_ = nullptr;
    // The page view stops rendering before the document goes.
    controller_->setDocument(nullptr, 0, {});
    // Null if no document was ever opened, which delete accepts. It goes before the file because
    // some platforms refuse to delete a file that is still open.
    delete document_;
    deleteLocalFile();
}

// A failed removal is only printed. Letting go of the last reference to the QTemporaryDir then
// removes the directory with whatever is still in it.
void PdfViewerWidget::deleteLocalFile() {
    if (localPath_) {
        QFile file(*localPath_);
        if (file.exists() && !file.remove())
            printLine(QStringLiteral("임시 파일 삭제 실패: ") + file.errorString());
    }
    // The private folder goes with the viewer's last reference to it (a running download holds one).
    folder_.reset();
}

QWidget* PdfViewerWidget::buildLoadingPage() {
    auto* page = new QWidget(this);
    auto* text = new QLabel(QStringLiteral("PDF 다운로드 중..."), page);
    text->setObjectName(QStringLiteral("loadingText"));
    return viewerCentredColumn(
        page, {new CustomLoadingIndicator(theme::size::loadingIndicator, std::nullopt, page), text});
}

QWidget* PdfViewerWidget::buildErrorPage() {
    auto* page = new QWidget(this);
    // Left empty here; `refresh` fills in the text each time it shows this page.
    errorLabel_ = new QLabel(page);
    errorLabel_->setObjectName(QStringLiteral("errorText"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setAlignment(Qt::AlignCenter);
    auto* retry = new QPushButton(QStringLiteral("다시 시도"), page);
    retry->setObjectName(QStringLiteral("retryButton"));
    connect(retry, &QPushButton::clicked, this, [this] { downloadPdf(); });
    return viewerCentredColumn(page, {viewerIconLabel(viewerErrorIcon(), 48, page), errorLabel_, retry});
}

QWidget* PdfViewerWidget::buildMissingPage() {
    auto* page = new QWidget(this);
    auto* text = new QLabel(QStringLiteral("PDF 파일을 찾을 수 없습니다."), page);
    text->setObjectName(QStringLiteral("missingText"));
    return viewerCentredColumn(page, {text});
}

// Also creates `controller_` and `searchBox_`, which `refresh` uses whichever page is showing. The
// reader page therefore has to be built before the first `refresh`, even though no document exists
// yet.
QWidget* PdfViewerWidget::buildReaderPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QFrame(page);
    header->setObjectName(QStringLiteral("pdfHeader"));
    header->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(header);
    row->addWidget(viewerIconLabel(icons::pdfOutlined(kViewerPdfRed), 24, header));
    const QString fileName = pdf_.value(QStringLiteral("file_name")).toString();
    auto* title = new QLabel(fileName.isEmpty() ? QStringLiteral("Unknown PDF") : fileName, header);
    title->setObjectName(QStringLiteral("fileNameLabel"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title, 1);
    QToolButton* searchButton =
        viewerIconButton(icons::search(theme::color::grey800), QStringLiteral("searchButton"), header);
    QToolButton* zoomInButton =
        viewerIconButton(viewerZoomIcon(true), QStringLiteral("zoomInButton"), header);
    QToolButton* zoomOutButton =
        viewerIconButton(viewerZoomIcon(false), QStringLiteral("zoomOutButton"), header);
    for (QToolButton* button : {searchButton, zoomInButton, zoomOutButton}) row->addWidget(button);
    layout->addWidget(header);

    controller_ = new PdfPageView(page);
    controller_->setSearchModel(searcher_);
    // The view is zoomed in by one step when it reports that it is ready.
    controller_->setOnReady([this] { controller_->zoomIn(); });
    // Resizes of the page view arrive in `eventFilter`, which moves the search box back to its
    // corner.
    controller_->installEventFilter(this);
    layout->addWidget(controller_, 1);

    connect(searchButton, &QToolButton::clicked, this, [this] { toggleSearch(); });
    connect(zoomInButton, &QToolButton::clicked, controller_, &PdfPageView::zoomIn);
    connect(zoomOutButton, &QToolButton::clicked, controller_, &PdfPageView::zoomOut);

    // The box is a child of the page view and belongs to no layout, so it floats over the pages
    // and is placed by `placeSearchBox`.
    searchBox_ = buildSearchBox(controller_);
    return page;
}

QWidget* PdfViewerWidget::buildSearchBox(QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("searchBox"));
    box->setFrameShape(QFrame::StyledPanel);
    box->setAutoFillBackground(true);
    box->setFixedWidth(kViewerSearchBoxWidth);
    auto* layout = new QVBoxLayout(box);

    auto* fieldRow = new QHBoxLayout;
    searchField_ = new QLineEdit(box);
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setPlaceholderText(QStringLiteral("텍스트 검색..."));
    fieldRow->addWidget(searchField_, 1);
    QToolButton* close =
        viewerIconButton(icons::clear(theme::color::grey800), QStringLiteral("searchCloseButton"), box);
    fieldRow->addWidget(close);
    layout->addLayout(fieldRow);

    // The count and the arrows sit in a widget of their own so that `refresh` can hide them
    // together when there are no matches.
    matchRow_ = new QWidget(box);
    auto* matches = new QHBoxLayout(matchRow_);
    matches->setContentsMargins(0, 0, 0, 0);
    matchCountLabel_ = new QLabel(matchRow_);
    matchCountLabel_->setObjectName(QStringLiteral("matchCountLabel"));
    matches->addWidget(matchCountLabel_, 1);
    QToolButton* previous =
        viewerIconButton(viewerArrowIcon(true), QStringLiteral("previousMatchButton"), matchRow_);
    QToolButton* next =
        viewerIconButton(viewerArrowIcon(false), QStringLiteral("nextMatchButton"), matchRow_);
    matches->addWidget(previous);
    matches->addWidget(next);
    layout->addWidget(matchRow_);

    // `textChanged` also fires when code changes the text, which `closeSearch` relies on;
    // `textEdited` would report typing only.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) { search(text); });
    connect(close, &QToolButton::clicked, this, [this] { closeSearch(); });
    connect(previous, &QToolButton::clicked, this, [this] { goToMatch(-1); });
    connect(next, &QToolButton::clicked, this, [this] { goToMatch(1); });
    box->hide();
    return box;
}

// Runs one attempt from start to end; the retry button calls it again. The viewer can be destroyed
// during any co_await, so `self` is tested after a wait before members are touched. Failures on
// the way, thrown in background work or here, end in the one catch block as text for the error
// page.
QCoro::Task<void> PdfViewerWidget::downloadPdf() {
    const QPointer<PdfViewerWidget> self(this);
    // A retry has to clear the old error and show the loading page before the first wait.
    loading_ = true;
    errorText_.reset();
    refresh();
    try {
        const QString storageUrl = pdf_.value(QStringLiteral("storage_url")).toString();
        if (storageUrl.isEmpty()) throw std::runtime_error("PDF Storage URL not found");
        // Checked before any request is made, so a refused address never reaches the network.
        const QUrl url = viewerOwnPdfStorageUrl(storageUrl);
        const QString fileName = viewerLocalFileName(pdf_);

        // A private folder per viewer: nobody else can read the file or put one in its place, and two
        // viewers of files with the same name do not replace or delete each other's.
        std::shared_ptr<QTemporaryDir> folder = folder_;
        // A retry uses the folder of the earlier attempt again; a partly written file in it is
        // truncated by the write below.
        if (!folder) {
            auto making = norv::runInBackground([] {
                auto made =
                    std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/norv-pdf-XXXXXX"));
                if (!made->isValid()) throw std::runtime_error(made->errorString().toStdString());
                return made;
            });
            folder = co_await making;
            // Tested before `folder_` is assigned. If the viewer is gone, the local reference is
            // the last one and the new directory is removed with it.
            if (!self) co_return;
            folder_ = folder;
        }
        const QString path = folder->filePath(fileName);

        norv::HttpClient client(norv::ReplyKind::Document);
        // A large file on a slow line may take long while it moves (a stalled one ends at the idle limit),
        // and "다시 시도" is at hand.
        client.setTimeout(std::chrono::hours(24));
        auto getting = client.get(url);
        // The viewer may be gone when this resumes. Up to the check after the write only locals
        // are used, and the local `folder` keeps the directory in place for the file.
        const norv::HttpResponse response = co_await getting;
        // Any status but 200 counts as a failure: a 404 leads to "Failed to download PDF: 404" on
        // the error page, and its body is not written to disk.
        if (response.status != 200)
            throw std::runtime_error(
                (QStringLiteral("Failed to download PDF: ") + QString::number(response.status))
                    .toStdString());

        // The path and the body are captured by value because the lambda runs on another thread
        // and should not depend on this coroutine's locals.
        auto writing = norv::runInBackground([path, body = response.body] {
            QFile file(path);
            // QFile buffers its writes, so a full disk may show up only at the flush. The byte
            // count and the flush both have to be right before the file counts as written.
            if (!norv::owner_only::open(file, QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(body) != body.size() || !file.flush())
                throw std::runtime_error(file.errorString().toStdString());
        });
        co_await writing;
        if (!self) co_return;  // the folder, file and all, goes with the download's reference
        // Set once the file is complete but before it is opened, so a file that turns out to be
        // unreadable is still deleted with the viewer.
        localPath_ = path;
        // Checked, opened and measured off the GUI thread; a file past the limits is an error like any other.
        auto opening = loadPdf(path);
        const LoadedPdf loaded = co_await opening;
        // The document has no owner in the viewer yet, so it would leak if it were not deleted
        // here.
        if (!self) {
            delete loaded.document;
            co_return;
        }
        showDocument(loaded);
        // Cleared after `showDocument`, so the reader page appears with its document already in
        // place.
        loading_ = false;
        refresh();
    } catch (...) {
        if (!self) co_return;
        errorText_ = norv::describeError(std::current_exception());
        loading_ = false;
        refresh();
    }
}

// Takes ownership of the loaded document. The page view and the search model are moved to the new
// one before the previous one is deleted, so neither is left pointing at freed memory; on the
// first load the previous one is null.
void PdfViewerWidget::showDocument(const LoadedPdf& loaded) {
    QPdfDocument* previous = document_;
    document_ = loaded.document;
    document_->setParent(this);
    controller_->setDocument(document_, loaded.pageCount, loaded.firstPageSizes);
    searcher_->setDocument(document_);
    delete previous;
}

// Derives the whole view from the fields, so it can be called after any change. The order of the
// tests decides: loading hides an old error, and an error wins over `localPath_`, which is already
// set when a downloaded file fails to open.
void PdfViewerWidget::refresh() {
    if (loading_)
        pages_->setCurrentWidget(loadingPage_);
    else if (errorText_) {
        errorLabel_->setText(QStringLiteral("PDF 로드 오류: ") + *errorText_);
        pages_->setCurrentWidget(errorPage_);
    } else if (!localPath_)
        pages_->setCurrentWidget(missingPage_);
    else
        pages_->setCurrentWidget(readerPage_);
    searchBox_->setVisible(showSearch_);
    matchRow_->setVisible(matchCount_ > 0);
    matchCountLabel_->setText(QStringLiteral("총 ") + QString::number(matchCount_) +
                              QStringLiteral("개 발견"));
    // The match row may just have appeared or gone, which changes the box's height, so the box is
    // sized and placed again before it is put on top of its siblings.
    if (showSearch_) {
        placeSearchBox();
        searchBox_->raise();
    }
    // The view is repainted so that what it draws for the matches keeps up with the search.
    controller_->viewport()->update();
}

// Hiding the box this way keeps the text and the matches, so it opens again as it was;
// `closeSearch` is the one that clears them.
void PdfViewerWidget::toggleSearch() {
    showSearch_ = !showSearch_;
    refresh();
    if (showSearch_) searchField_->setFocus();
}

void PdfViewerWidget::closeSearch() {
    showSearch_ = false;
    searchField_->clear();  // resets the search through the field's change
    // An already empty field emits no change when cleared, so this call makes sure the current
    // match is dropped in that case too.
    search(QString());
    refresh();
}

// A match index is meaningless once the results change, so the selection goes back to -1, meaning
// none. The string is set only when it differs, so the same text does not start a new search.
void PdfViewerWidget::search(const QString& text) {
    controller_->setCurrentMatch(-1);
    if (searcher_->searchString() != text) searcher_->setSearchString(text);
}

void PdfViewerWidget::goToMatch(int step) {
    const int count = searcher_->rowCount({});
    if (count == 0) return;
    // A remainder in C++ keeps the sign of the left side, hence the added count. With 5 matches,
    // going back from 0 gives (−1 + 5) % 5 = 4, and going on from 4 gives 5 % 5 = 0. With nothing
    // selected, forward starts at 0 and back at 4.
    const int current = controller_->currentMatch();
    // The first move goes to the first or the last match; past either end it wraps around.
    const int next = current < 0 ? (step > 0 ? 0 : count - 1) : ((current + step) % count + count) % count;
    controller_->setCurrentMatch(next);
}

// Puts the box in the top right corner of the viewport, 8 from its edges. A viewport 800 wide
// gives x = 800 − 300 − 8 = 492; one 250 wide would give −58, so x is held at 0 and the left part
// of the box stays visible.
void PdfViewerWidget::placeSearchBox() {
    searchBox_->adjustSize();
    searchBox_->move(
        std::max(0, controller_->viewport()->width() - kViewerSearchBoxWidth - kViewerSearchBoxInset),
        kViewerSearchBoxInset);
}

// The event is only observed: the base class's answer is returned, so the page view still handles
// its own resize.
bool PdfViewerWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == controller_ && event->type() == QEvent::Resize) placeSearchBox();
    return QWidget::eventFilter(watched, event);
}

}  // namespace app
