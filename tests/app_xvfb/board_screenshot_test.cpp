#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDropEvent>
#include <QEnterEvent>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include "app/common/theme.h"
#include "app/common/widgets/resizable_quill_image.h"
#include "app/features/board/models/comment_model.h"
#include "app/features/board/views/board_detail_screen.h"
#include "app/features/board/views/board_editor_dialogs.h"
#include "app/features/board/views/board_grid.h"
#include "app/features/board/views/boarding_screen.h"
#include "app/features/board/views/comment_thread.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "tests/app/board/board_test_support.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::countIn;
using norv::test::near;
using norv::test::settledPicture;

QString storeThreadComment(const QString& postId, const QString& creator, const QString& text,
                           std::optional<QString> parent, int minute) {
    CommentModel comment;
    comment.boardId = postId;
    comment.creatorId = creator;
    comment.content = text;
    comment.parentId = std::move(parent);
    comment.createdAt = QDateTime(QDate(2026, 1, 2), QTime(9, minute));
    const QJsonValue row = wait(norv::backend::BackendClient::instance()
                                    .from(QStringLiteral("comments"))
                                    .insert(comment.toJson())
                                    .select(QStringLiteral("id"))
                                    .single()
                                    .execute());
    return row.toObject().value(QStringLiteral("id")).toString();
}

// A picture region of `widget`'s rectangle `rect`, in the grabbed root's pixels.
QRect onPicture(QWidget& root, QWidget* widget, QRect rect, qreal scale) {
    return QRect(widget->mapTo(&root, rect.topLeft()) * scale, rect.size() * scale);
}

int darkPixels(const QImage& image, QRect area) {
    return countIn(image, area, [](QColor c) { return c.lightness() < 100; });
}

using BoardScreenshotTest = BoardViewFixture;

// The home tab with six posts: white cards on the page, each with its title written on it.
TEST_F(BoardScreenshotTest, TheBoardShowsItsPostsAsCards) {
    for (int i = 0; i < 6; ++i)
        storePost(boardPost(QStringLiteral("게시물 %1").arg(i + 1), ann, i, boardTabs()[2 + i % 4],
                            QStringLiteral("본문 %1 의 첫 줄\n").arg(i + 1)));
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new BoardingScreen;
    layout->addWidget(screen);
    root.resize(1280, 800);
    root.show();
    BoardGrid* home = screen->grid(0);
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && home->posts()->posts().size() == 6; }));
    // The cards draw their text once their author's profile is read.
    const QImage image = settledPicture(root, [&](const QImage& picture) {
        const qreal scale = picture.width() / qreal(root.width());
        return darkPixels(picture, onPicture(root, home->viewport(), home->cardRect(0), scale)) > 40;
    });
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/board_cards.png"));
    const qreal scale = image.width() / qreal(root.width());
    for (int row = 0; row < 3; ++row) {
        const QRect card = onPicture(root, home->viewport(), home->cardRect(row), scale);
        ASSERT_TRUE(image.rect().contains(card)) << row;
        // Mostly the card's light face, with text on it.
        EXPECT_GT(countIn(image, card, [](QColor c) { return c.lightness() > 230; }),
                  card.width() * card.height() / 2)
            << row;
        EXPECT_GT(darkPixels(image, card), 40) << row;
    }
    // Between two cards of a row lies the gap, not a card.
    const QRect first = onPicture(root, home->viewport(), home->cardRect(0), scale);
    const QRect second = onPicture(root, home->viewport(), home->cardRect(1), scale);
    EXPECT_LT(first.right(), second.left());
}

// A post with a thread three deep and a second comment: the comments on white at the side inset, every
// reply (a reply's reply too) under what it answers, on light grey, further in.
TEST_F(BoardScreenshotTest, TheDetailShowsTheThreadNested) {
    BoardModel post = boardPost(QStringLiteral("스레드가 있는 글"), ann, 1);
    post.id = storePost(post);
    const QString top = storeThreadComment(*post.id, ann, QStringLiteral("첫 댓글"), std::nullopt, 1);
    storeThreadComment(*post.id, ann, QStringLiteral("두 번째 댓글"), std::nullopt, 2);
    const QString reply = storeThreadComment(*post.id, ann, QStringLiteral("@ann 답글"), top, 3);
    storeThreadComment(*post.id, ann, QStringLiteral("@ann 답글의 답글"), reply, 4);
    QWidget root;
    root.resize(1200, 900);
    root.show();
    auto* detail = new BoardDetailScreen(post, false, std::nullopt, &root);
    detail->setAttribute(Qt::WA_DeleteOnClose);
    detail->show();
    CommentListOnly* thread = detail->thread();
    ASSERT_TRUE(waitUntil([&] { return thread->model()->rowCount() == 4 && !detail->isLoading(); }));
    ASSERT_TRUE(waitUntil([&] { return thread->shownName(3).has_value(); }));
    QStringList order;
    for (const ThreadRow& row : thread->model()->rows()) order.append(row.comment.content);
    EXPECT_EQ(order, (QStringList{"첫 댓글", "@ann 답글", "@ann 답글의 답글", "두 번째 댓글"}));
    const QImage image = settledPicture(*detail);
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/board_detail_thread.png"));
    const qreal scale = image.width() / qreal(detail->width());
    const bool replies[] = {false, true, true, false};
    for (int row = 0; row < 4; ++row) {
        const CommentListOnly::RowLayout at = thread->rowLayout(row);
        // The strip left of the row's text shows the row's background.
        const QRect side =
            onPicture(*detail, thread->list()->viewport(),
                      QRect(at.row.left() + 2, at.row.top() + 4, 10, at.row.height() - 8), scale);
        const QColor background = replies[row] ? theme::color::grey100 : theme::color::white;
        EXPECT_GT(countIn(image, side, [&](QColor c) { return near(c, background, 3); }),
                  side.width() * side.height() * 9 / 10)
            << row;
        // The text is drawn, beginning at the row's inset.
        const QRect content = onPicture(*detail, thread->list()->viewport(), at.content, scale);
        EXPECT_GT(darkPixels(image, content), 20) << row;
        EXPECT_EQ(at.content.left() - at.row.left(), replies[row] ? 30 : 15) << row;
    }
}

// The add dialog with a dropped picture under the pointer: the picture fills its 300 × 200 box, with the
// blue frame and the handle at its lower right.
TEST_F(BoardScreenshotTest, TheEditorShowsAPictureWithItsHandle) {
    QImage picture(240, 160, QImage::Format_RGB32);
    picture.fill(QColor(0xE5, 0x39, 0x35));
    const QString path = dir.filePath(QStringLiteral("board.png"));
    ASSERT_TRUE(picture.save(path));
    QWidget root;
    root.resize(1400, 1000);
    root.show();
    auto* dialog = new BoardAddDialog(false, std::nullopt, boardTabs(), &root);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QWidget* viewport = dialog->editor()->findChild<QAbstractScrollArea*>()->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    ResizableQuillImage* image = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        image = dialog->editor()->findChild<ResizableQuillImage*>();
        return image && image->isVisible() && image->showsPicture();
    }));
    EXPECT_EQ(image->size(), QSize(300, 200));
    QImage shot;
    ASSERT_TRUE(waitUntil([&] {
        if (!image->hovered()) {
            // The pointer as the display would bring it in; a late leave from the window's placing may take
            // it out again, so the picture counts only while the image stays hovered.
            const QPointF at = QPointF(image->rect().center());
            QEnterEvent entering(at, image->mapTo(dialog, at), image->mapToGlobal(at));
            QCoreApplication::sendEvent(image, &entering);
        }
        shot = settledPicture(*dialog);
        return image->hovered();
    }));
    shot.save(QCoreApplication::applicationDirPath() + QStringLiteral("/board_editor_picture.png"));
    const qreal scale = shot.width() / qreal(dialog->width());
    const QRect box = onPicture(*dialog, image, image->rect(), scale);
    EXPECT_GT(countIn(shot, box, [](QColor c) { return near(c, QColor(0xE5, 0x39, 0x35), 20); }),
              box.width() * box.height() / 2);
    const QRect handle = onPicture(*dialog, image, image->handleRect(), scale);
    EXPECT_GT(countIn(shot, handle, [](QColor c) { return near(c, theme::color::blue, 20); }),
              handle.width() * handle.height() / 3);
    // The frame runs along the top edge too.
    const QRect top(box.left() + box.width() / 3, box.top(), box.width() / 3, int(2 * scale));
    EXPECT_GT(countIn(shot, top, [](QColor c) { return near(c, theme::color::blue, 20); }), top.width() / 2);
}

}  // namespace
}  // namespace app::test
