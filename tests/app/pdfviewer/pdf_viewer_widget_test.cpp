/*
 * Runs the PDF viewer widget from download to painting: private temporary copies, address checks,
 * zoom, search, text selection, the error page and the tile cache. The fixture stores a PDF in the
 * storage bucket and hands the viewer a row that names it. Tests then wait first for the download
 * to end and, where pages matter, for the page view to be ready. Painting is checked by repainting
 * until no tile is missing and then reading the view's counters or its pixels. The fixture
 * redirects TMPDIR for the whole process while a test runs, so leftovers show up in a folder of
 * its own.
 */
#include "app/features/pdfviewer/views/pdf_viewer_widget.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSearchModel>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/features/pdfviewer/views/pdf_page_view.h"
#include "platform/channels/messenger.h"
#include "platform/net/http_client.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "tests/app/pdfviewer/generated_pdfs.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/file_modes.h"
#include "tests/support/idle_events.h"

namespace app::test {
namespace {

// Two pages with known words: "apple" three times on the first page and once on the second.
QByteArray twoPagePdf() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Page size and resolution are set before the painter begins, so that the first page already
    // has them. At 72 dots per inch one painter unit is one point, which makes the text positions
    // below page points.
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(14);
    painter.setFont(font);
    painter.drawText(QPointF(40, 60), QStringLiteral("apple banana apple"));
    painter.drawText(QPointF(40, 100), QStringLiteral("cherry apple"));
    writer.newPage();
    painter.drawText(QPointF(40, 60), QStringLiteral("last apple"));
    // Ending the painter writes the closing part of the PDF into the buffer; bytes taken earlier
    // would be an incomplete file.
    painter.end();
    return buffer.data();
}

class PdfViewerWidgetTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The viewers' folders go to a temporary folder of this test alone, so that what is left is seen.
        ASSERT_TRUE(QDir().mkpath(tempRoot));
        // Kept for TearDown, because the variable belongs to the process and would otherwise still
        // point at this test's folder when later tests run.
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tempRoot));
        userId = signUp(kEmail).id;
    }

    void TearDown() override {
        qputenv("TMPDIR", previousTmp);
        AppFixture::TearDown();
    }

    // Stores the test PDF in the PDF bucket as the upload pipeline does and gives its row.
    QVariantMap storedRow(const QString& fileName, const QByteArray& bytes = twoPagePdf()) {
        // The path depends on the user alone, not on `fileName`, so the name the viewer shows and
        // saves under has to come from the row.
        const QString path = userId + QLatin1Char('/') + userId + QStringLiteral("_stored.pdf");
        norv::backend::StorageBucketApi bucket = backend().storage().from(QStringLiteral("pdf-documents"));
        norv::backend::FileOptions replace;
        // A test that stores several files in turn writes to the same path each time, so a later
        // upload has to replace the earlier one.
        replace.upsert = true;
        wait(bucket.upload(path, bytes, replace));
        return {{"id", "pdf-1"}, {"file_name", fileName}, {"storage_url", bucket.getPublicUrl(path)}};
    }

    // A shown viewer of `row`, once its download has ended.
    static std::unique_ptr<PdfViewerWidget> openViewer(const QVariantMap& row) {
        auto viewer = std::make_unique<PdfViewerWidget>(row);
        viewer->resize(900, 700);
        viewer->show();
        // Loading also ends when the download fails, so callers still have to look at `errorText`.
        // As an EXPECT, a timeout is reported and the viewer is returned all the same.
        EXPECT_TRUE(waitUntil([&] { return !viewer->isLoading(); }));
        return viewer;
    }

    // A viewer whose document is shown and ready.
    std::unique_ptr<PdfViewerWidget> openReadyViewer(const QString& fileName = QStringLiteral("보고서.pdf"),
                                                     const QByteArray& bytes = twoPagePdf()) {
        auto viewer = openViewer(storedRow(fileName, bytes));
        EXPECT_FALSE(viewer->errorText()) << viewer->errorText().value_or(QString()).toStdString();
        // Waited for separately, since the end of the download does not yet mean that the page
        // view has its document ready.
        EXPECT_TRUE(waitUntil([&] { return viewer->pdfView()->isReady(); }));
        return viewer;
    }

    static QToolButton* button(const QWidget& viewer, const char* name) {
        auto* found = viewer.findChild<QToolButton*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Gives an empty string when there is no such label, so the caller's comparison fails instead
    // of dereferencing null.
    static QString labelText(const QWidget& viewer, const char* name) {
        auto* label = viewer.findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }

    // Paints the view until a paint lacks nothing: every page on screen measured, every tile drawn.
    static bool tilesSettle(PdfPageView& view) {
        // The counter describes the last paint, so each round has to paint again before reading
        // it; otherwise the number would stay as it was.
        return waitUntil([&] {
            view.viewport()->repaint();
            return view.missingLastPainted() == 0;
        });
    }

    // Lets the incremental search finish: the count settles at `expected`.
    static bool searchSettles(PdfViewerWidget& viewer, int expected) {
        // The count may pass through the expected value while the search is still adding results.
        // Letting the pending events run and comparing a second time catches a count that goes on
        // growing.
        return waitUntil([&] { return viewer.matchCount() == expected; }) && flushEvents() &&
               viewer.matchCount() == expected;
    }

    // Base class members are constructed before these, so `dir` can already be used here.
    const QString tempRoot = dir.filePath(QStringLiteral("tmp"));
    QByteArray previousTmp;
    QString userId;
};

TEST_F(PdfViewerWidgetTest, ShowsTheStoredFileFromAPrivateOwnerOnlyCopyRemovedWithTheView) {
    // Changes the process's umask for this test, so that the modes checked below have to be set by
    // the viewer and cannot be owed to the environment.
    norv::test::ScopedUmask looseUmask;
    auto viewer = openReadyViewer();
    ASSERT_TRUE(viewer->localPath());
    // Copied out, because the path is needed after the viewer that reported it is gone.
    const QString path = *viewer->localPath();
    const QString folder = QFileInfo(path).path();

    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("보고서.pdf"));
    // The folder lies directly in the temporary folder, and the file directly in that folder.
    EXPECT_EQ(QFileInfo(folder).path(), QDir::tempPath());
    EXPECT_EQ(norv::test::fileMode(path), 0600);
    EXPECT_EQ(norv::test::fileMode(folder), 0700);
    EXPECT_EQ(viewer->pdfView()->document()->pageCount(), 2);
    EXPECT_EQ(labelText(*viewer, "fileNameLabel"), QStringLiteral("보고서.pdf"));
    EXPECT_TRUE(viewer->pdfView()->isVisible());

    // The checks follow without a wait, so destroying the viewer must remove file and folder
    // before it returns.
    viewer.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QDir(tempRoot).isEmpty());
}

TEST_F(PdfViewerWidgetTest, AViewerClosedWhileDownloadingLeavesNothingBehind) {
    auto viewer = std::make_unique<PdfViewerWidget>(storedRow(QStringLiteral("a.pdf")));
    ASSERT_TRUE(waitUntil([&] { return !QDir(tempRoot).isEmpty(); }));  // its private folder is made
    // Confirms that the download is still running; had it ended already, the test would say
    // nothing about closing midway.
    ASSERT_TRUE(viewer->isLoading());
    viewer.reset();
    // The download ends on its own; its folder, with whatever it wrote, goes with it.
    EXPECT_TRUE(waitUntil([&] { return QDir(tempRoot).isEmpty(); }));
    // Looks once more after the remaining events have run, in case a late step of the download
    // creates the folder again.
    ASSERT_TRUE(flushEvents());
    EXPECT_TRUE(QDir(tempRoot).isEmpty());
}

TEST_F(PdfViewerWidgetTest, FileNamesLoseTheirFolderPartsAndUnnamedRowsGetADefault) {
    // The title keeps the row's name unchanged, and just the name on disk is reduced to its last
    // part. Both "" and ".." leave no usable file name and are saved as document.pdf, but only the
    // empty one also gets a default title.
    const struct {
        QString fileName;
        QString savedAs;
        QString title;
    } cases[] = {
        {"../../etc/folder/report.pdf", "report.pdf", "../../etc/folder/report.pdf"},
        {"", "document.pdf", "Unknown PDF"},
        {"..", "document.pdf", ".."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName.toStdString());
        auto viewer = openViewer(storedRow(c.fileName));
        ASSERT_TRUE(viewer->localPath());
        const QFileInfo saved(*viewer->localPath());
        EXPECT_EQ(saved.fileName(), c.savedAs);
        // Were the folder parts kept, "../../etc/folder/report.pdf" would end up elsewhere than
        // one folder below the temporary folder.
        EXPECT_EQ(QFileInfo(saved.path()).path(), QDir::tempPath());
        EXPECT_TRUE(saved.exists());
        EXPECT_EQ(labelText(*viewer, "fileNameLabel"), c.title);
    }
}

TEST_F(PdfViewerWidgetTest, ZoomMovesInStepsWithinItsBoundsOnlyOnceTheDocumentIsReady) {
    auto viewer = std::make_unique<PdfViewerWidget>(storedRow(QStringLiteral("a.pdf")));
    viewer->show();
    // Still downloading: the buttons do nothing.
    ASSERT_TRUE(viewer->isLoading());
    button(*viewer, "zoomInButton")->click();
    EXPECT_DOUBLE_EQ(viewer->pdfView()->zoomFactor(), PdfPageView::kMinZoom);
    ASSERT_TRUE(waitUntil([&] { return viewer->pdfView()->isReady(); }));

    // Ready: one step in on its own.
    EXPECT_NEAR(viewer->pdfView()->zoomFactor(), 1.9, 1e-9);
    // Starting from 1.9, the steps of 0.1 run 2.0, 2.0, 1.9, 1.8, 1.8, 1.9. The repeated values
    // are clicks at the upper and lower bound, which must leave the factor where it is.
    const struct {
        const char* button;
        double zoom;
    } steps[] = {{"zoomInButton", 2.0},  {"zoomInButton", 2.0},  {"zoomOutButton", 1.9},
                 {"zoomOutButton", 1.8}, {"zoomOutButton", 1.8}, {"zoomInButton", 1.9}};
    for (const auto& step : steps) {
        button(*viewer, step.button)->click();
        // Compared with a tolerance, since 0.1 has no exact binary form and repeated steps gather
        // rounding errors.
        EXPECT_NEAR(viewer->pdfView()->zoomFactor(), step.zoom, 1e-9) << step.button;
    }
}

TEST_F(PdfViewerWidgetTest, SearchCountsMatchesMovesBetweenThemAndKeepsThemWhileHidden) {
    auto viewer = openReadyViewer();
    auto* box = viewer->findChild<QWidget*>(QStringLiteral("searchBox"));
    auto* field = viewer->findChild<QLineEdit*>(QStringLiteral("searchField"));
    auto* countLabel = viewer->findChild<QLabel*>(QStringLiteral("matchCountLabel"));
    ASSERT_TRUE(box && field && countLabel);
    EXPECT_FALSE(box->isVisible());

    button(*viewer, "searchButton")->click();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("텍스트 검색..."));
    EXPECT_FALSE(countLabel->isVisible());  // nothing searched yet
    // Typed key by key, so the text passes through "a", "ap" and so on, and the count has to
    // settle on the result for the whole word.
    QTest::keyClicks(field, QStringLiteral("apple"));
    ASSERT_TRUE(searchSettles(*viewer, 4));
    EXPECT_EQ(countLabel->text(), QStringLiteral("총 4개 발견"));
    EXPECT_TRUE(countLabel->isVisible());
    EXPECT_TRUE(button(*viewer, "nextMatchButton")->isVisible());

    // Down from no match goes to the first, up past the first wraps to the last.
    const struct {
        // Matches are numbered through the whole document: 0 to 2 lie on the first page and 3 on
        // the second. The last move goes from 3 to 0, which covers the wrap in the forward
        // direction.
        const char* button;
        int match;
        int page;
    } moves[] = {{"nextMatchButton", 0, 0},
                 {"nextMatchButton", 1, 0},
                 {"previousMatchButton", 0, 0},
                 {"previousMatchButton", 3, 1},
                 {"nextMatchButton", 0, 0}};
    for (const auto& move : moves) {
        button(*viewer, move.button)->click();
        EXPECT_EQ(viewer->pdfView()->currentMatch(), move.match) << move.button;
        // The view's match number is also the index into the searcher's results, so the two have
        // to keep the same order.
        EXPECT_EQ(viewer->textSearcher()->resultAtIndex(move.match).page(), move.page);
    }

    // The header's button only hides the box.
    button(*viewer, "searchButton")->click();
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("apple"));
    EXPECT_EQ(viewer->matchCount(), 4);
    button(*viewer, "searchButton")->click();
    EXPECT_TRUE(box->isVisible());

    // A text that is nowhere: no count line, no arrows.
    field->setText(QStringLiteral("zebra"));
    ASSERT_TRUE(searchSettles(*viewer, 0));
    EXPECT_FALSE(countLabel->isVisible());
    EXPECT_FALSE(button(*viewer, "nextMatchButton")->isVisible());
    // Brings the count back to one, so that the close button below has something to clear; after
    // "zebra" it was already zero.
    field->setText(QStringLiteral("banana"));
    ASSERT_TRUE(searchSettles(*viewer, 1));

    // The box's own close button clears text and matches.
    button(*viewer, "searchCloseButton")->click();
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(field->text().isEmpty());
    ASSERT_TRUE(searchSettles(*viewer, 0));
    // The search model itself must be empty too, not just the count the viewer reports.
    EXPECT_EQ(viewer->textSearcher()->rowCount({}), 0);
}

TEST_F(PdfViewerWidgetTest, DraggingOverAPageSelectsItsText) {
    auto viewer = openReadyViewer();
    PdfPageView* view = viewer->pdfView();
    EXPECT_TRUE(view->selectedText().isEmpty());
    const QRect page = view->pageRect(0);
    ASSERT_FALSE(page.isEmpty());
    // Page points to viewport points: the drag starts on the first word and ends inside the second line.
    const QRectF text = view->document()->getAllText(0).boundingRectangle();
    // Viewport pixels per page point, taken from the laid-out width of the page against its width
    // in the document. It serves both directions, as pages keep their proportions.
    const double scale = page.width() / view->document()->pagePointSize(0).width();
    const auto at = [&](double x, double y) {
        return page.topLeft() + QPoint(int(x * scale), int(y * scale));
    };
    // Three points in and six down lies within the first word. The end is 30 points in and six
    // above the bottom of the text, so the selection takes the first line whole and the second up
    // to somewhere after "cher".
    const QPoint start = at(text.left() + 3, text.top() + 6);
    const QPoint end = at(text.left() + 30, text.bottom() - 6);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, start);
    // The event is built by hand to state the left button as held during the move, with no button
    // of its own, as a real drag does.
    QMouseEvent drag(QEvent::MouseMove, QPointF(end), view->viewport()->mapToGlobal(QPointF(end)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &drag);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, end);
    const QString selected = view->selectedText();
    EXPECT_TRUE(selected.startsWith(QStringLiteral("apple banana apple"))) << selected.toStdString();
    EXPECT_TRUE(selected.contains(QStringLiteral("cher"))) << selected.toStdString();
    EXPECT_FALSE(selected.contains(QStringLiteral("last"))) << selected.toStdString();

    // The copy shortcut puts it on the clipboard.
    norv::ClipboardPlugin clipboard(&norv::defaultMessenger());
    // Emptied first, so that finding the selected text afterwards proves this key press put it
    // there.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == selected; }));

    // A click elsewhere drops the selection.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(2, 2));
    EXPECT_TRUE(view->selectedText().isEmpty());
}

TEST_F(PdfViewerWidgetTest, RefusesEveryAddressOutsideThePdfStorageWithoutARequest) {
    norv::test::FakeHttpServer foreign;
    // Answers whatever path is asked for, so a request sent here by mistake would be recorded and
    // counted at the end.
    foreign.setFallback(
        [](const norv::test::FakeHttpServer::Request&) { return norv::test::FakeHttpServer::Response{}; });
    const QVariantMap stored = storedRow(QStringLiteral("a.pdf"));
    // The refused addresses are built from the parts of an accepted one, so most of them differ
    // from it in a single respect.
    const QUrl own(stored.value("storage_url").toString());
    const QString origin = own.scheme() + QStringLiteral("://") + own.authority();
    const QString refused = QStringLiteral("PDF Storage URL is not the app's storage");
    // The two addresses with dot segments, one of them percent-encoded, begin like the PDF bucket
    // but resolve to another one. The last address lies inside the bucket and passes the check, so
    // it fails with the 404 of the download instead.
    const struct {
        QVariant url;
        QString error;
    } cases[] = {
        {QVariant(), "PDF Storage URL not found"},
        {QString(), "PDF Storage URL not found"},
        {foreign.url(own.path()).toString(), refused},
        {QStringLiteral("file:///etc/passwd"), refused},
        {origin + QStringLiteral("/storage/v1/object/public/avatars/x.pdf"), refused},
        {origin + QStringLiteral("/storage/v1/object/public/pdf-documents/../avatars/x.pdf"), refused},
        {origin + QStringLiteral("/storage/v1/object/public/pdf-documents/%2e%2e/avatars/x.pdf"), refused},
        {QStringLiteral("http://user:secret@") + own.authority() + own.path(), refused},
        {origin + QStringLiteral("/storage/v1/object/public/pdf-documents/") + userId +
             QStringLiteral("/none.pdf"),
         QStringLiteral("Failed to download PDF: 404")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        QVariantMap row = stored;
        // An invalid QVariant stands for a row without the key, while the empty QString is a key
        // that is present but blank. Both must give the same message.
        if (c.url.isValid())
            row.insert(QStringLiteral("storage_url"), c.url);
        else
            row.remove(QStringLiteral("storage_url"));
        auto viewer = openViewer(row);
        EXPECT_EQ(viewer->errorText().value_or(QString()), c.error);
        EXPECT_EQ(labelText(*viewer, "errorText"), QStringLiteral("PDF 로드 오류: ") + c.error);
        EXPECT_FALSE(viewer->localPath());
        EXPECT_FALSE(viewer->pdfView()->isVisible());
    }
    // Lets pending events run before counting, so that a request sent late would still be seen.
    ASSERT_TRUE(flushEvents());
    EXPECT_TRUE(foreign.requests().isEmpty());
}

// The bucket is private: its address serves nobody, and the viewer reads through the signed-in download,
// which gives the file to its owner alone.
TEST_F(PdfViewerWidgetTest, ReadsTheFileAsItsSignedInOwnerAndNobodyElse) {
    const QVariantMap row = storedRow(QStringLiteral("a.pdf"));
    // A plain client that carries no sign-in, as a stranger who knows the address would have.
    norv::HttpClient http;
    const norv::HttpResponse served = wait(http.get(QUrl(row.value("storage_url").toString())));
    EXPECT_NE(served.status, 200);
    EXPECT_NE(served.body, twoPagePdf());
    // The temporary viewer lives until the end of this statement, long enough for its error text
    // to be read.
    EXPECT_FALSE(openViewer(row)->errorText());

    // Makes the second account the signed-in user. The same row now gives the same 404 as a file
    // that does not exist, so the message does not reveal that the file is there.
    signUp(QStringLiteral("other@example.com"));
    auto viewer = openViewer(row);
    EXPECT_EQ(viewer->errorText().value_or(QString()), QStringLiteral("Failed to download PDF: 404"));
    EXPECT_FALSE(viewer->localPath());
}

TEST_F(PdfViewerWidgetTest, RetryDownloadsAgainAfterAFailure) {
    // The row names a file that is stored only after the first attempt failed.
    QVariantMap row = storedRow(QStringLiteral("later.pdf"));
    // Lies in the user's own folder but under a name nothing was stored as, so the first attempt
    // fails for the missing file alone.
    const QString path = userId + QStringLiteral("/later.pdf");
    norv::backend::StorageBucketApi bucket = backend().storage().from(QStringLiteral("pdf-documents"));
    row.insert(QStringLiteral("storage_url"), bucket.getPublicUrl(path));
    auto viewer = openViewer(row);
    ASSERT_TRUE(viewer->errorText());

    // No replacing option is needed, as nothing exists at this path yet.
    wait(bucket.upload(path, twoPagePdf()));
    auto* retry = viewer->findChild<QPushButton*>(QStringLiteral("retryButton"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), QStringLiteral("다시 시도"));
    retry->click();
    // Checked right after the click without running events, so the retry must enter the loading
    // state within the click itself.
    EXPECT_TRUE(viewer->isLoading());
    EXPECT_EQ(labelText(*viewer, "loadingText"), QStringLiteral("PDF 다운로드 중..."));
    ASSERT_TRUE(waitUntil([&] { return !viewer->isLoading(); }));
    EXPECT_FALSE(viewer->errorText());
    EXPECT_TRUE(waitUntil([&] { return viewer->pdfView()->isReady(); }));
}

TEST_F(PdfViewerWidgetTest, TheTilesOnScreenDrawThePages) {
    auto viewer = openReadyViewer();
    PdfPageView* view = viewer->pdfView();
    ASSERT_TRUE(tilesSettle(*view));
    EXPECT_GT(view->cachedBytes(), 0);
    // The text of the first page is drawn dark on white where the document says it is.
    const QRect page = view->pageRect(0);
    const QRectF text = view->document()->getAllText(0).boundingRectangle();
    const double scale = page.width() / view->document()->pagePointSize(0).width();
    // Grabbing renders the viewport anew, which shows finished text only because the tiles have
    // settled before. The pixel lookups below use viewport coordinates as image coordinates, which
    // holds at a device pixel ratio of 1.
    const QImage shown = view->viewport()->grab().toImage();
    const QRect textArea(page.topLeft() + QPoint(int(text.left() * scale), int(text.top() * scale)),
                         QSize(int(text.width() * scale), int(text.height() * scale)));
    // Counts pixels with a grey value below 100 within the text's rectangle. More than 50 are
    // asked for, so that a few stray dark pixels do not pass as text.
    int dark = 0;
    for (int y = textArea.top(); y <= textArea.bottom(); ++y)
        for (int x = textArea.left(); x <= textArea.right(); ++x)
            if (qGray(shown.pixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 50);
    // Four pixels inside the page's corner is blank margin, so it must be pure white.
    EXPECT_EQ(shown.pixel(page.left() + 4, page.top() + 4), qRgb(255, 255, 255));
}

TEST_F(PdfViewerWidgetTest, AHugePageCostsOnlyTheTilesOnScreen) {
    // One page of 14,400 points a side: at the view's zoom, about 38,000 pixels a side whole.
    auto viewer = openReadyViewer(QStringLiteral("huge.pdf"), hugePagePdf(1));
    PdfPageView* view = viewer->pdfView();
    ASSERT_EQ(view->document()->pageCount(), 1);
    EXPECT_GT(view->pageRect(0).width(), 30000);
    ASSERT_TRUE(tilesSettle(*view));
    // Scaled to device pixels, the unit in which the tiles are counted below.
    const QSize viewport = view->viewport()->size() * view->viewport()->devicePixelRatioF();
    const int tile = PdfPageView::kTileSize;
    // An upper bound for the tiles that can touch the viewport, at four bytes a pixel. The two
    // extra per axis stand for partly covered tiles at both ends: 900 pixels over 256-pixel tiles,
    // say, give 3 + 2 = 5, and an unaligned span of that length can touch five. Starting with
    // qint64 keeps the product in 64 bits.
    const qint64 onScreen =
        qint64(viewport.width() / tile + 2) * (viewport.height() / tile + 2) * tile * tile * 4;
    EXPECT_GT(view->cachedBytes(), 0);
    EXPECT_LE(view->cachedBytes(), onScreen);
    EXPECT_LE(view->largestTile().width(), tile);
    EXPECT_LE(view->largestTile().height(), tile);
    // Scrolling over the page keeps the cache within its budget, evicting what scrolled away.
    for (int step = 0; step < 40; ++step) {
        // Moves by one full viewport height, so that each step brings a fresh stretch of the page
        // on screen until the scroll bar's end.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + view->viewport()->height());
        ASSERT_TRUE(tilesSettle(*view));
        EXPECT_LE(view->cachedBytes(), PdfPageView::kCacheBytes);
    }
    // The upper limit alone would also hold for a cache that keeps nothing. Being more than half
    // full shows that tiles are kept and that the scrolling came near the budget.
    EXPECT_GT(view->cachedBytes(), PdfPageView::kCacheBytes / 2);
}

TEST_F(PdfViewerWidgetTest, AMillionPagesLayOutAndPaintOnlyThoseOnScreen) {
    // A few hundred bytes whose page tree claims a million pages.
    const QByteArray claim = claimedPagesPdf(6);
    // Confirms that the file itself is tiny, so the million pages are a claim of the page tree and
    // not a million page objects.
    EXPECT_LT(claim.size(), 2000);
    auto viewer = openReadyViewer(QStringLiteral("many.pdf"), claim);
    PdfPageView* view = viewer->pdfView();
    ASSERT_EQ(view->document()->pageCount(), 1000000);
    view->viewport()->repaint();
    // At least one page must be painted, or the upper limit of two would also hold for a view that
    // paints nothing.
    EXPECT_GE(view->pagesLastPainted(), 1);
    EXPECT_LE(view->pagesLastPainted(), 2);
    // The last page is reached by the scroll bar and placed like the first.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    ASSERT_TRUE(tilesSettle(*view));
    EXPECT_LE(view->pagesLastPainted(), 2);
    // Pages count from zero, so this is the last of the million. Its rectangle is relative to the
    // viewport and must overlap it after the scroll.
    const QRect last = view->pageRect(999999);
    EXPECT_TRUE(last.intersects(view->viewport()->rect())) << last.y();
    EXPECT_EQ(last.size(), view->pageRect(0).size());
}

TEST_F(PdfViewerWidgetTest, PagesMeasuredOnScreenMoveTheLayoutButNotWhatIsShown) {
    // 40 pages: the first 20 of A4, the others twice as tall; only the first few are measured on opening.
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}};
    QByteArray kids;
    for (int page = 0; page < 40; ++page) {
        // PDF objects are numbered from one, so the size plus one is the number of the page about
        // to be appended: "3 0 R" for the first page and "42 0 R" for the last. The reference must
        // therefore be written before the append.
        kids += QByteArray::number(objects.size() + 1) + " 0 R ";
        objects.append(QByteArray("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 ") +
                       (page < 20 ? "842" : "1684") + "] >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 40 >>";
    auto viewer = openReadyViewer(QStringLiteral("mixed.pdf"), pdfOfObjects(objects));
    PdfPageView* view = viewer->pdfView();
    const int a4 = view->pageRect(0).height();
    // Page 30 is first placed as if it were of the first page's size.
    EXPECT_EQ(view->pageRect(30).height(), a4);
    // `pageRect` is relative to the viewport, so adding the current scroll value gives the page's
    // place in the whole layout. Scrolling there puts page 30 at the top edge.
    view->verticalScrollBar()->setValue(view->pageRect(30).top() + view->verticalScrollBar()->value());
    ASSERT_TRUE(tilesSettle(*view));
    // The height 1684 is twice 842, so the page doubles once it is measured; two pixels are
    // allowed for rounding.
    EXPECT_NEAR(view->pageRect(30).height(), 2 * a4, 2);
    // The page that was at the top is still there.
    EXPECT_NEAR(view->pageRect(30).top(), 0, 2);
    // The last of the short pages keeps its height, so measuring the tall ones must not change the
    // size of the others.
    EXPECT_NEAR(view->pageRect(19).height(), a4, 1);
}

TEST_F(PdfViewerWidgetTest, FilesThatAreNoReadablePdfShowTheErrorPageWithTheReason) {
    // "header only" and "truncated" begin as a PDF does and must be reported as damaged, not as
    // something other than a PDF. The last case unpacks to 80 << 20 bytes, that is 80 MB, which is
    // above the 64 MB named in its message.
    const struct {
        const char* name;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"empty", QByteArray(), QStringLiteral("빈 파일입니다")},
        {"garbage", garbagePdf(), QStringLiteral("PDF 파일이 아닙니다")},
        {"header only", QByteArray("%PDF-1.7\n"), QStringLiteral("PDF 파일이 손상되었거나 읽을 수 없습니다")},
        {"truncated", twoPagePdf().left(400), QStringLiteral("PDF 파일이 손상되었거나 읽을 수 없습니다")},
        {"no pages", pagesPdf(0), QStringLiteral("PDF에 페이지가 없습니다")},
        {"compression bomb", compressionBombPdf(qint64(80) << 20),
         QStringLiteral("압축을 푼 크기가 한도(64 MB)를 넘는 스트림이 있는 PDF입니다")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The download itself succeeds here, so the error has to come from examining the file, and
        // it must still end the loading state.
        auto viewer = openViewer(storedRow(QStringLiteral("bad.pdf"), c.bytes));
        EXPECT_EQ(viewer->errorText().value_or(QString()), c.error);
        EXPECT_EQ(labelText(*viewer, "errorText"), QStringLiteral("PDF 로드 오류: ") + c.error);
        EXPECT_FALSE(viewer->pdfView()->isVisible());
        EXPECT_FALSE(viewer->pdfView()->isReady());
    }
}

// A shown document with its tiles drawn does no work while nothing happens.
TEST_F(PdfViewerWidgetTest, AShownDocumentSettlesOnceItsTilesAreDrawn) {
    auto viewer = openReadyViewer();
    // Drawing tiles is event work in itself, so it has to be finished before the watch for
    // idleness begins.
    ASSERT_TRUE(tilesSettle(*viewer->pdfView()));
    norv::test::IdleEvents events(viewer.get());
    // On failure the message lists up to twenty of the recorded events, which shows what keeps the
    // viewer busy.
    EXPECT_TRUE(events.settle()) << events.take().mid(0, 20).join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace app::test
