/*
 * Drives the progress dialog through the view model it listens to and checks what it shows and
 * reports. setState() publishes a processing state and lets the pending events run, after which
 * the labels, buttons and bar are read from the live widgets. The fixture counts the completion
 * and error callbacks, because the dialog must report an outcome once however many states or
 * repaints follow. The progress bar is also tested alone at several widths.
 */
#include "app/features/pdfviewer/views/pdf_processing_progress_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/pdfviewer/view_models/pdf_view_model.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using Status = PdfProcessingStatus;

class PdfProgressDialogTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        viewModel = &norv::container().notifier(pdfViewModelProvider);
        // The name is deliberately too long, so that the first test can see it shortened.
        dialog = std::make_unique<PdfProcessingProgressDialog>(
            QStringLiteral(
                "a very long name of a document that cannot fit on one line of the dialog at all.pdf"),
            [this] { ++completions; }, [this] { ++errors; });
        dialog->show();
        // Visibility checks need the window on screen: a child of a hidden dialog is never
        // visible, and button() would find nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    void TearDown() override {
        // The dialog goes before the base fixture takes down the surroundings it was created in.
        dialog.reset();
        AppFixture::TearDown();
    }

    QLabel* label(const char* name) const { return dialog->findChild<QLabel*>(QString::fromLatin1(name)); }
    QWidget* widget(const char* name) const { return dialog->findChild<QWidget*>(QString::fromLatin1(name)); }
    // Finds visible buttons only, so null covers both a button that does not exist and one that is
    // merely hidden in the present state.
    QPushButton* button(const QString& text) const {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisible()) return b;
        return nullptr;
    }
    void setState(const PdfProcessingState& state) {
        viewModel->setProcessingState(state);
        // Lets the dialog catch up with the new state before the caller reads its widgets.
        ASSERT_TRUE(norv::test::flushEvents());
    }

    PdfViewModel* viewModel = nullptr;
    std::unique_ptr<PdfProcessingProgressDialog> dialog;
    int completions = 0;
    int errors = 0;
};

TEST_F(PdfProgressDialogTest, ShowsEachStatusWithItsTextPercentAndMessage) {
    EXPECT_EQ(dialog->width(), PdfProcessingProgressDialog::kWidth);
    const QLabel* name = label("pdfProgressFileName");
    // The shortened name ends in an ellipsis and has to be narrower than the dialog.
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("…")));
    EXPECT_LT(name->fontMetrics().horizontalAdvance(name->text()), PdfProcessingProgressDialog::kWidth);
    // Scales in to its full size.
    EXPECT_TRUE(norv::test::waitUntil([&] { return dialog->scale() == 1.0; }));

    // The percentage is cut off, not rounded: 0.6667 shows 66% and 0.999 shows 99%, so 100% does
    // not appear before the work is done. The status text belongs to the dialog and follows the
    // status alone, while the message line repeats what the state carries.
    const struct {
        Status status;
        const char* text;
        double progress;
        const char* percent;
    } cases[] = {
        {Status::idle, "준비 중...", 0.0, "0%"},
        {Status::uploading, "Supabase Storage에 업로드 중...", 0.1, "10%"},
        {Status::extracting, "PDF 텍스트 추출 중...", 0.4, "40%"},
        {Status::embedding, "AI 임베딩 생성 중...", 0.6667, "66%"},
        {Status::storing, "Vector Store에 저장 중...", 0.999, "99%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        setState(PdfProcessingState{}.copyWith(c.status, QStringLiteral("단계 메시지"), c.progress));
        EXPECT_EQ(label("pdfProgressStatus")->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(label("pdfProgressPercent")->text(), QString::fromUtf8(c.percent));
        EXPECT_TRUE(label("pdfProgressMessage")->isVisible());
        EXPECT_EQ(label("pdfProgressMessage")->text(), QStringLiteral("단계 메시지"));
        EXPECT_TRUE(dialog->findChild<CustomLoadingIndicator*>()->isVisible());
        EXPECT_FALSE(widget("pdfProgressErrorBox")->isVisible());
        EXPECT_EQ(button(QStringLiteral("닫기")), nullptr);
        EXPECT_EQ(dialog->progressBar()->color(), QColor(0x21, 0x96, 0xF3));
    }
    EXPECT_EQ(PdfProcessingProgressDialog::percentText(1.0), QStringLiteral("100%"));
    // An empty message shows no line.
    setState(PdfProcessingState{}.copyWith(Status::uploading, QString(), 0.1));
    EXPECT_FALSE(label("pdfProgressMessage")->isVisible());
    EXPECT_EQ(completions + errors, 0);
    // Escape does not close it while it runs.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(PdfProgressDialogTest, CompletedIsReportedOnceAfterItIsShown) {
    // The fourth argument is the error text and the fifth the document's id; a completed state has
    // no error text.
    setState(PdfProcessingState{}.copyWith(Status::completed, QStringLiteral("처리 완료!"), 1.0, std::nullopt,
                                           QStringLiteral("pdf-1")));
    // The callback may come after setState() has returned, so the count is waited for rather than
    // read at once.
    EXPECT_TRUE(norv::test::waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(label("pdfProgressStatus")->text(), QStringLiteral("처리 완료!"));
    EXPECT_EQ(label("pdfProgressPercent")->text(), QStringLiteral("100%"));
    EXPECT_FALSE(dialog->findChild<CustomLoadingIndicator*>()->isVisible());
    EXPECT_EQ(dialog->progressBar()->color(), QColor(0x4C, 0xAF, 0x50));
    EXPECT_EQ(button(QStringLiteral("다시 시도")), nullptr);
    // The pointer is taken before the second completed state and clicked after it, so the dialog
    // has to keep this button through an update instead of building a new one.
    QPushButton* done = button(QStringLiteral("완료"));
    ASSERT_NE(done, nullptr);
    // Redrawing, or the same state again, reports nothing more.
    dialog->repaint();
    setState(
        norv::container().read(pdfViewModelProvider).copyWith(Status::completed, QStringLiteral("다시")));
    dialog->repaint();
    // Gives a second report the chance to arrive; without this the count below could be right
    // merely because it was read too early.
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(errors, 0);
    QTest::mouseClick(done, Qt::LeftButton);
    // The fixture still owns the dialog here. Closing must only hide it: if it deleted itself,
    // this call and the reset in TearDown would touch freed memory.
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(PdfProgressDialogTest, ErrorShowsItsTextAndRetryResetsTheState) {
    // Without an error text there is no error box, even in the error state.
    setState(PdfProcessingState{}.copyWith(Status::error, QStringLiteral("처리 실패"), 0.4));
    // The error is reported even though the state has no text to show for it.
    EXPECT_TRUE(norv::test::waitUntil([&] { return errors == 1; }));
    EXPECT_FALSE(widget("pdfProgressErrorBox")->isVisible());
    // The text arrives in a second error state. The box must appear now, yet the error counts as
    // reported already, so `errors` stays at 1 below.
    setState(
        norv::container()
            .read(pdfViewModelProvider)
            .copyWith(Status::error, std::nullopt, std::nullopt, QStringLiteral("파일 업로드 실패: exists")));
    EXPECT_TRUE(widget("pdfProgressErrorBox")->isVisible());
    EXPECT_EQ(label("pdfProgressError")->text(), QStringLiteral("파일 업로드 실패: exists"));
    EXPECT_EQ(label("pdfProgressStatus")->text(), QStringLiteral("오류 발생"));
    EXPECT_EQ(dialog->progressBar()->color(), QColor(0xF4, 0x43, 0x36));
    ASSERT_NE(button(QStringLiteral("닫기")), nullptr);
    QPushButton* retry = button(QStringLiteral("다시 시도"));
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(completions, 0);

    // Retrying does not start the pipeline again by itself: it closes the dialog and puts the
    // shared state back to its default.
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(norv::container().read(pdfViewModelProvider), PdfProcessingState{});
}

TEST(PdfProgressBarTest, FillsItsOwnWidthWhateverItIs) {
    // A new bar for each width starts empty, then goes up to full, back to half and down to
    // nothing, so shrinking is covered as well as growing.
    for (int width : {120, 333, 1000}) {
        SCOPED_TRACE(width);
        PdfProgressBar bar;
        bar.resize(width, 8);
        bar.show();
        EXPECT_EQ(bar.fillWidth(), 0.0);
        bar.setProgress(1.0);
        // The shown fraction moves towards the progress over time. The comparison is exact, so the
        // movement has to end on the very value that was set and not just near it.
        EXPECT_TRUE(norv::test::waitUntil([&] { return bar.shownFraction() == 1.0; }));
        EXPECT_EQ(bar.fillWidth(), width);
        bar.setProgress(0.5);
        EXPECT_TRUE(norv::test::waitUntil([&] { return bar.shownFraction() == 0.5; }));
        // The fill is not rounded to whole pixels: half of 333 is 166.5.
        EXPECT_EQ(bar.fillWidth(), width * 0.5);
        bar.setProgress(0.0);
        EXPECT_TRUE(norv::test::waitUntil([&] { return bar.shownFraction() == 0.0; }));
        EXPECT_EQ(bar.fillWidth(), 0.0);
    }
}

}  // namespace
}  // namespace app::test
