// The notes screen with its chat panel beside a PDF, as the X server shows it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "tests/app/notes/note_chat_panel_fixture.h"
#include "tests/app_xvfb/note_screen_window.h"
#include "tests/support/picture.h"

namespace app::test {
namespace {

using norv::test::areaOn;
using norv::test::countIn;
using norv::test::settledPicture;

bool isChunkPillOrange(QColor c) {
    return c.red() > 180 && c.green() > 80 && c.green() < 190 && c.blue() < 120;
}
bool isAutoTagRed(QColor c) {
    return c.red() > 170 && c.green() < 110 && c.blue() < 110;
}
bool isAnswerInk(QColor c) {
    return c.lightness() < 120;
}

using NoteChatPanelScreenshotTest = NoteChatPanelTest;

// A question about the PDF in the viewer, answered from its chunks: the answer with its chunk button and
// its copy and mind-map actions, and the bar's badge with the PDF icon and the "AUTO" tag. The picture is
// kept beside the program.
TEST_F(NoteChatPanelScreenshotTest, ThePanelBesideAPdfShowsAnAnswerWithItsButtonsAndTheAutoBadge) {
    addPdf(QStringLiteral("fruit.pdf"), QStringLiteral("apple ").repeated(20));
    QWidget root;
    NoteScreen* screen = showNoteScreen(root, QSize(1400, 800));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->state().pdfDocuments.size() == 1; }));
    wait(screen->state().navigateToPdf(screen->state().pdfDocuments[0]));
    QTest::mouseClick(screen->findChild<QToolButton*>(QStringLiteral("chatButton")), Qt::LeftButton);
    NoteChatPanel* shown = screen->chatPanel();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(waitUntil([&] { return shown->isStarted(); }));
    ASSERT_EQ(shown->_getContextDisplayName(), QStringLiteral("fruit.pdf"));
    wait(shown->_toggleWebSearchMode());

    bool ended = false;
    QObject::connect(shown, &NoteChatPanel::questionEnded, [&] { ended = true; });
    shown->inputBar()->field()->setPlainText(QStringLiteral("an apple?"));
    shown->inputBar()->submitMessage();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    ASSERT_EQ(shown->chatHistory().size(), 2);
    ASSERT_FALSE(shown->chatHistory().last().pdfData.isEmpty())
        << shown->chatHistory().last().text.toStdString();
    EXPECT_EQ(shown->inputBar()->activeSearchModeText(), QStringLiteral("PDF Auto-Search"));

    QLabel* autoTag = nullptr;
    for (QLabel* label : shown->inputBar()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("AUTO")) autoTag = label;
    ASSERT_TRUE(autoTag);
    ASSERT_TRUE(autoTag->isVisible());
    ChatMessageList* list = shown->messageList();
    const QRect answerRow = list->rowRect(1);
    ASSERT_FALSE(answerRow.isEmpty());

    const QImage image = settledPicture(root, [&](const QImage& picture) {
        return countIn(picture, areaOn(picture, root, list->viewport(), answerRow), isChunkPillOrange) > 20;
    });
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/note_chat_panel_pdf.png"));
    // The answer's text in ink, its chunk button in orange; the tag in red beside the badge's label.
    const QRect answer = areaOn(image, root, list->viewport(), answerRow);
    EXPECT_GT(countIn(image, answer, isAnswerInk), 50);
    EXPECT_GT(countIn(image, answer, isChunkPillOrange), 20);
    EXPECT_GT(countIn(image, areaOn(image, root, autoTag), isAutoTagRed), 10);
    // The panel stands at the right edge of the window, 450 wide.
    EXPECT_EQ(shown->mapTo(&root, QPoint(shown->width(), 0)).x(), 1400);
}

}  // namespace
}  // namespace app::test
