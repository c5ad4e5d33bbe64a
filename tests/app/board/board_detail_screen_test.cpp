/*
 * Checks the screen that shows a post with its comment thread, from the plain ordering of rows up
 * to clicks and typed replies. The first tests feed comments to threadRows and ThreadModel without
 * a backend. The others store posts and comments in the test backend, open the screen on a stored
 * post, and click where rowLayout says a control lies. The signed-in user is shared by the helpers
 * and the open screen, and what the backend hands out depends on it, so the order of sign-in,
 * storing, opening and reading matters.
 */
#include "app/features/board/views/board_detail_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "app/common/widgets/read_only_embeds.h"
#include "app/common/widgets/snack_bar.h"
#include "app/common/widgets/view_picture.h"
#include "app/features/board/services/board_images.h"
#include "app/features/board/views/comment_input.h"
#include "app/features/board/views/comment_thread.h"
#include "app/features/mention/repo/mention_repository.h"
#include "platform/richtext/view/embed_builder.h"
#include "tests/app/board/board_test_support.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/picture.h"
#include "tests/support/typing.h"

namespace app::test {
namespace {

using norv::test::typeText;

// The content repeats the id, so a test can read the order of the rows from their contents.
CommentModel threadComment(const QString& id, std::optional<QString> parent) {
    CommentModel c;
    c.id = id;
    c.parentId = std::move(parent);
    c.content = id;
    return c;
}

// Each parent is followed at once by its whole branch, with siblings in the order given: a2 comes
// last in the list but stands before b. The comment whose parent is missing yields no row, so six
// comments make five rows.
TEST(CommentThread, RowsNestUnderTheirParentsAtAnyDepthAndOrphansStayHidden) {
    const QList<CommentModel> comments = {
        threadComment(QStringLiteral("a"), std::nullopt),
        threadComment(QStringLiteral("b"), std::nullopt),
        threadComment(QStringLiteral("a1"), QStringLiteral("a")),
        threadComment(QStringLiteral("a1x"), QStringLiteral("a1")),
        threadComment(QStringLiteral("lost"), QStringLiteral("gone")),
        threadComment(QStringLiteral("a2"), QStringLiteral("a")),
    };
    QStringList order;
    QList<int> depths;
    for (const ThreadRow& row : threadRows(comments)) {
        order.append(row.comment.content);
        depths.append(row.depth);
    }
    EXPECT_EQ(order, (QStringList{"a", "a1", "a1x", "a2", "b"}));
    EXPECT_EQ(depths, (QList<int>{0, 1, 2, 1, 0}));

    // The chip is a mention at the very start; later in the text it stays plain. The blank after
    // it belongs to the rest, so chip and rest joined give back the content.
    const struct {
        const char* content;
        const char* chip;
        const char* rest;
    } parts[] = {{"@ann hello", "@ann", " hello"}, {"@ann", "@ann", ""}, {"plain @ann", "", "plain @ann"}};
    for (const auto& c : parts) {
        const CommentContentParts split = splitCommentContent(QString::fromUtf8(c.content));
        EXPECT_EQ(split.chip, QString::fromUtf8(c.chip)) << c.content;
        EXPECT_EQ(split.rest, QString::fromUtf8(c.rest)) << c.content;
    }
}

TEST(CommentThread, AChainThousandsDeepNestsEveryReply) {
    QList<CommentModel> comments;
    std::optional<QString> parent;
    // Each comment answers the one before it, so row i must have depth i, and the walk over the
    // thread has to get through 5000 levels.
    for (int i = 0; i < 5000; ++i) {
        comments.append(threadComment(QString::number(i), parent));
        parent = QString::number(i);
    }
    const QList<ThreadRow> rows = threadRows(comments);
    ASSERT_EQ(rows.size(), comments.size());
    for (int i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i].depth, i);
}

// A comment of a thread in the form "id" or "id<parent" (a reply), with "=text" for another content.
QList<CommentModel> threadOf(const QStringList& entries) {
    QList<CommentModel> comments;
    for (const QString& entry : entries) {
        // For "a1<a=new" the head is "a1<a", which gives the id a1 and the parent a, and the
        // content becomes new. Without a "<" the parent section is empty and the comment gets no
        // parent.
        const QString head = entry.section(u'=', 0, 0);
        const QString id = head.section(u'<', 0, 0);
        const QString parent = head.section(u'<', 1, 1);
        CommentModel comment = threadComment(id, parent.isEmpty() ? std::nullopt : std::optional(parent));
        // Takes all that follows the first "=", so the text itself may contain more of them.
        if (entry.contains(u'=')) comment.content = entry.section(u'=', 1);
        comments.append(comment);
    }
    return comments;
}

TEST(CommentThread, TheModelTellsItsViewsOnlyWhatChanged) {
    // The numbers in told are the first and last row of a change, counted in thread order: a2 is
    // last in the list but enters as row 2, before b. When a reply and an edit come together the
    // insertion is told first, so b, until then row 1, is reported as changed row 2. Comments that
    // change places are answered with a reset.
    const struct {
        const char* name;
        QStringList before;
        QStringList after;
        QStringList told;
    } cases[] = {
        {"a reply comes in", {"a", "a1<a", "b"}, {"a", "a1<a", "b", "a2<a"}, {"inserted 2-2"}},
        {"a branch is deleted", {"a", "a1<a", "a1x<a1", "b"}, {"b"}, {"removed 0-2"}},
        {"a comment is edited", {"a", "a1<a", "b"}, {"a", "a1<a=new", "b"}, {"changed 1-1"}},
        {"nothing changed", {"a", "a1<a", "b"}, {"a", "a1<a", "b"}, {}},
        {"a reply and an edit", {"a", "b"}, {"a", "b=new", "a1<a"}, {"inserted 1-1", "changed 2-2"}},
        {"two comments change places", {"a", "b"}, {"b", "a"}, {"reset"}},
        {"the first comments", {}, {"a", "a1<a"}, {"inserted 0-1"}},
    };
    for (const auto& c : cases) {
        ThreadModel model;
        model.setRows(threadRows(threadOf(c.before)));
        // Attached after the first fill, so it records only the step from before to after.
        ModelLog log(&model);
        const QList<ThreadRow> after = threadRows(threadOf(c.after));
        model.setRows(after);
        EXPECT_EQ(log.entries, c.told) << c.name;
        // The right signals could still leave wrong rows behind, so the model's contents are
        // compared as well.
        QStringList shown, expected;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.append(model.data(model.index(row), Qt::DisplayRole).toString());
        for (const ThreadRow& row : after) expected.append(row.comment.content);
        EXPECT_EQ(shown, expected) << c.name;
    }
}

class BoardDetailScreenTest : public BoardViewFixture {
protected:
    // The screen goes first, while the base fixture has not yet taken down what the screen was
    // opened on.
    void TearDown() override {
        detail.reset();
        BoardViewFixture::TearDown();
    }

    // Stores a comment and returns the id the backend gave it, which a reply then passes as its
    // parent. Bob's comments are stored after signing in as Bob.
    QString comment(const QString& post, const QString& author, const QString& content,
                    std::optional<QString> parent = {}, bool anonymous = false) {
        CommentModel c;
        c.boardId = post;
        c.creatorId = author;
        c.content = content;
        c.parentId = std::move(parent);
        c.isAnonymous = anonymous;
        // Each comment is a minute later than the one before, the first at 10:01 and the second at
        // 10:02, so no two tie in time. QTime wraps at midnight without moving the date, so this
        // order holds for up to 839 comments in a test.
        c.createdAt = QDateTime(QDate(2026, 1, 1), QTime(10, 0).addSecs(++minute * 60));
        return wait(backend()
                        .from(QStringLiteral("comments"))
                        .insert(c.toJson())
                        .select(QStringLiteral("id"))
                        .single()
                        .execute())
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }

    void open(const QString& postId, bool anonymous = false, std::optional<QString> name = {}) {
        // The post is read back as the signed-in user sees it, not as the test wrote it; an
        // anonymous post comes without its creator.
        const BoardModel post = BoardModel::fromJson(storedRow(QStringLiteral("boards"), postId));
        detail = std::make_unique<BoardDetailScreen>(post, anonymous, std::move(name));
        detail->resize(800, 700);
        detail->show();
        // Waits for the comments alone. The post's own author may still be loading, which is why
        // some tests wait for the screen's isLoading() too.
        ASSERT_TRUE(waitUntil([&] { return !detail->thread()->isLoading(); }));
    }

    // Stores another user's `post`, and Ann opens it.
    void readAsAnn(const BoardModel& post) {
        const QString id = storePost(post);
        signIn(kEmail);
        open(id);
        ASSERT_TRUE(waitUntil([&] { return !detail->isLoading(); }));
    }

    // Gives the first match in thread order, or -1 when no row has the content.
    int rowOf(const QString& content) {
        const QList<ThreadRow>& rows = detail->thread()->model()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].comment.content == content) return i;
        return -1;
    }

    QStringList shownContents() {
        QStringList out;
        for (const ThreadRow& row : detail->thread()->model()->rows()) out.append(row.comment.content);
        return out;
    }

    // The point is in the coordinates of the list's viewport, the ones rowLayout() is used with
    // below.
    void clickAt(const QPoint& point) {
        QTest::mouseClick(detail->thread()->list()->viewport(), Qt::LeftButton, {}, point);
    }

    int minute = 0;
    std::unique_ptr<BoardDetailScreen> detail;
};

TEST_F(BoardDetailScreenTest, APostWithoutCommentsShowsTheHint) {
    const QString post = storePost(boardPost(QStringLiteral("quiet"), ann, 1));
    open(post);
    EXPECT_TRUE(detail->thread()->showsHint());
    // The hint needs only the thread; the author's name comes with the screen's own loading.
    ASSERT_TRUE(waitUntil([&] { return !detail->isLoading(); }));
    EXPECT_EQ(detail->authorLabel()->text(), QStringLiteral("ann"));
}

TEST_F(BoardDetailScreenTest, AFileNamedInAnotherUsersPostIsNeverOpened) {
    // A named pipe: opening it to read would block until somebody writes, so a read hangs the test.
    const QString pipe = dir.filePath(QStringLiteral("secret.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    signIn(QStringLiteral("bob@example.com"));
    BoardModel post = boardPost(QStringLiteral("look"), bob, 1);
    // The content is a list of inserts: a picture, named here by a path instead of an address, and
    // the line break that ends its line.
    post.content =
        QJsonArray{QJsonObject{{"insert", QJsonObject{{"image", pipe}}}}, QJsonObject{{"insert", "\n"}}};
    readAsAnn(post);
    // Drawing the whole screen gives a picture that loads only when painted its chance to touch
    // the pipe.
    EXPECT_FALSE(detail->grab().isNull());
    EXPECT_EQ(detail->titleLabel()->text(), QStringLiteral("look"));
}

TEST_F(BoardDetailScreenTest, AReaderSeesThePicturesOfAPostAtTheirSizeButNoLocalPath) {
    // Bob's post holds a stored picture at its chosen size and a path of a file on Bob's machine.
    signIn(QStringLiteral("bob@example.com"));
    const QByteArray png = norv::test::pngPicture(QSize(40, 30), Qt::red);
    auto bucket = backend().storage().from(QString::fromLatin1(kBoardImagesBucket));
    // The object's name has no extension to take a type from.
    wait(bucket.upload(QStringLiteral("1700000000000"), png, {.contentType = QStringLiteral("image/png")}));
    const QString address = bucket.getPublicUrl(QStringLiteral("1700000000000"));
    const QString path = dir.filePath(QStringLiteral("bobs.png"));
    // The file exists and is a valid picture, so the failed state further down shows that the path
    // was refused, not that the file was missing.
    ASSERT_TRUE(QImage::fromData(png).save(path));
    BoardModel post = boardPost(QStringLiteral("pictures"), bob, 1);
    post.content =
        QJsonArray{QJsonObject{{"insert", QJsonObject{{"image", address}}},
                               {"attributes", QJsonObject{{"width", 120}, {"height", 90}}}},
                   QJsonObject{{"insert", QJsonObject{{"image", path}}}}, QJsonObject{{"insert", "\n"}}};
    readAsAnn(post);
    QList<ReadOnlyImageView*> views;
    ASSERT_TRUE(waitUntil([&] {
        views = detail->findChildren<ReadOnlyImageView*>();
        return views.size() == 2 && views[0]->state() != ReadOnlyImageView::State::Loading &&
               views[1]->state() != ReadOnlyImageView::State::Loading;
    }));
    // The two views are told apart by their box, 120 × 90 from the attributes, so the order in
    // which findChildren returns them does not matter.
    const auto stored = views[0]->box() == QSizeF(120, 90) ? views[0] : views[1];
    const auto local = stored == views[0] ? views[1] : views[0];
    EXPECT_EQ(stored->box(), QSizeF(120, 90));
    EXPECT_EQ(stored->state(), ReadOnlyImageView::State::Shown);
    EXPECT_EQ(local->state(), ReadOnlyImageView::State::Failed);
    // The picture is painted: the middle of its box is red.
    const QImage shown = stored->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(Qt::red));
}

TEST_F(BoardDetailScreenTest, HugePicturesAreBoxedByTheViewDecodedAtTheirBoxAndFetchedAsTheyComeIntoView) {
    // Twenty pictures of 3000 × 2000 pixels, each named at 10,000 × 6,000.
    norv::test::FakeHttpServer pictures;
    const QByteArray png = norv::test::pngPicture(QSize(3000, 2000), Qt::blue);
    constexpr int kPictures = 20;
    QJsonArray content;
    // Each picture has an address of its own, so the server's request count tells how many were
    // asked for.
    for (int i = 0; i < kPictures; ++i) {
        const QString path = QStringLiteral("/p%1.png").arg(i);
        pictures.route("GET", path, norv::test::FakeHttpServer::Response::text(200, png, "image/png"));
        content.append(QJsonObject{{"insert", QJsonObject{{"image", pictures.url(path).toString()}}},
                                   {"attributes", QJsonObject{{"width", 10000}, {"height", 6000}}}});
        content.append(QJsonObject{{"insert", "\n"}});
    }
    signIn(QStringLiteral("bob@example.com"));
    BoardModel post = boardPost(QStringLiteral("big"), bob, 1);
    post.content = content;
    readAsAnn(post);
    QList<ReadOnlyImageView*> views;
    // Waits only until the views exist: pictures out of view are not expected to load yet, so
    // waiting for their states would not end.
    ASSERT_TRUE(waitUntil([&] {
        views = detail->findChildren<ReadOnlyImageView*>();
        return views.size() == kPictures;
    }));
    // The comment list is a scroll area as well, so the search starts at the post's body.
    auto* postBody = detail->findChild<QWidget*>(QStringLiteral("postBody"));
    ASSERT_TRUE(postBody);
    auto* body = postBody->findChild<QAbstractScrollArea*>();
    ASSERT_TRUE(body);
    const auto shown = [&] {
        int count = 0;
        for (const ReadOnlyImageView* view : views) count += view->state() == ReadOnlyImageView::State::Shown;
        return count;
    };
    // A view scrolled out of the body has an empty visible region although it is not hidden.
    const auto visible = [&] {
        int count = 0;
        for (const ReadOnlyImageView* view : views) count += !view->visibleRegion().isEmpty();
        return count;
    };
    // The body is at most 200 px tall: every box fits it, not the screen.
    ASSERT_TRUE(waitUntil([&] { return shown() >= 1; }));
    ASSERT_TRUE(flushEvents());
    const QSize room = norv::richtext::embedRoom(body->viewport());
    EXPECT_LE(room.height(), 200);
    for (const ReadOnlyImageView* view : views) {
        EXPECT_LE(view->box().width(), room.width() + 0.5);
        EXPECT_LE(view->box().height(), room.height() + 0.5);
        // Shrinking to the room must keep the named proportions: 10000 to 6000 is about 1.67, so a
        // box 180 high is 300 wide.
        EXPECT_NEAR(view->box().width() / view->box().height(), 10000.0 / 6000.0, 0.01);
    }
    // Only what is in view is fetched, and decoded no larger than it is drawn.
    EXPECT_LE(pictures.requests().size(), visible() + 1);
    for (const ReadOnlyImageView* view : views) {
        if (view->picture().isNull()) continue;
        // The box is in logical pixels and the picture in device pixels: at a ratio of 2, a box
        // 300 wide allows 600 pixels.
        const QSizeF most = view->box() * view->devicePixelRatioF();
        EXPECT_LE(view->picture().width(), std::ceil(most.width()));
        EXPECT_LE(view->picture().height(), std::ceil(most.height()));
    }

    // Scrolled through the whole post, every picture is shown in turn, and what is held, in view or not,
    // stays within the budget.
    const qint64 most = PictureBudget::mostBytes(body->viewport());
    // Counts four bytes a pixel, in 64 bits from the first factor on. At full size one 3000 × 2000
    // picture takes 24,000,000 bytes and twenty take 480,000,000, so the sum stays low only if
    // pictures are decoded small or let go.
    const auto heldBytes = [&] {
        qint64 bytes = 0;
        for (const ReadOnlyImageView* view : views)
            bytes += qint64(view->picture().width()) * view->picture().height() * 4;
        return bytes;
    };
    QScrollBar* bar = body->verticalScrollBar();
    // With nothing to scroll, the loop would look at a single position.
    ASSERT_GT(bar->maximum(), 0);
    // Collected over all positions, since a picture may be let go once it is out of view; a set
    // counts each view once, however often it is met.
    QSet<ReadOnlyImageView*> seen;
    // Half a page at a time makes neighbouring positions overlap, so no picture is jumped over.
    // The lower bound of 1 keeps the loop moving if the page step is 0 or 1.
    for (int at = 0; at <= bar->maximum(); at += std::max(1, bar->pageStep() / 2)) {
        bar->setValue(at);
        // Events are handled first so that the views notice they came into view. A failed picture
        // ends the wait below too, but only shown ones are counted.
        ASSERT_TRUE(flushEvents());
        ASSERT_TRUE(waitUntil([&] {
            for (ReadOnlyImageView* view : views)
                if (!view->visibleRegion().isEmpty() && view->state() == ReadOnlyImageView::State::Loading)
                    return false;
            return true;
        }));
        for (ReadOnlyImageView* view : views)
            if (view->state() == ReadOnlyImageView::State::Shown) seen.insert(view);
        EXPECT_LE(heldBytes(), most) << at;
    }
    EXPECT_EQ(seen.size(), kPictures);
}

TEST_F(BoardDetailScreenTest, TheMarkerNeverTiesAnAnonymousPostToItsAuthorsNamedComments) {
    BoardModel anonymousPost = boardPost(QStringLiteral("secret"), ann, 1);
    anonymousPost.isAnonymous = true;
    // The post carries a name of its own, yet Bob's screen is expected to show the general 익명
    // (anonymous) as its author.
    anonymousPost.anonymousName = QStringLiteral("fox");
    const QString post = storePost(anonymousPost);
    comment(post, ann, QStringLiteral("named by the author"));
    comment(post, ann, QStringLiteral("anonymous by the author"), std::nullopt, true);
    signIn(QStringLiteral("bob@example.com"));
    comment(post, bob, QStringLiteral("bob's"));
    open(post);
    // Makes sure the rows are there before rowOf() is used, which gives -1 for a missing one.
    ASSERT_EQ(shownContents().size(), 3);
    // No profile is read for the anonymous post or the anonymous comment: only Ann's named one and Bob's.
    EXPECT_EQ(detail->authorLabel()->text(), QStringLiteral("익명"));
    EXPECT_FALSE(detail->isLoading());
    EXPECT_EQ(detail->thread()->profilesRead(), 2);
    // A marker here would tell Bob that the anonymous post is Ann's, since her name stands on this
    // comment.
    EXPECT_FALSE(detail->thread()->showsMarker(rowOf(QStringLiteral("named by the author"))));
    // Bob cannot tell who wrote the anonymous post and comment, so not that one author wrote both.
    EXPECT_FALSE(detail->thread()->showsMarker(rowOf(QStringLiteral("anonymous by the author"))));
    EXPECT_FALSE(detail->thread()->showsMarker(rowOf(QStringLiteral("bob's"))));
    EXPECT_EQ(detail->thread()->shownName(rowOf(QStringLiteral("anonymous by the author"))),
              QStringLiteral("익명"));
    // The cross is the control that deletes a comment; with Bob signed in, only his own row has
    // it.
    EXPECT_TRUE(detail->thread()->showsCross(rowOf(QStringLiteral("bob's"))));
    EXPECT_FALSE(detail->thread()->showsCross(rowOf(QStringLiteral("named by the author"))));
    EXPECT_FALSE(detail->thread()->showsCross(rowOf(QStringLiteral("anonymous by the author"))));
}

// The backend tells the author alone that an anonymous post or comment is theirs: only the author's screen
// offers to edit and delete them, and marks the author's anonymous comment on the anonymous post.
TEST_F(BoardDetailScreenTest, OnlyTheAuthorOfAnAnonymousPostAndCommentIsOfferedToChangeThem) {
    BoardModel anonymousPost = boardPost(QStringLiteral("secret"), ann, 1);
    anonymousPost.isAnonymous = true;
    const QString post = storePost(anonymousPost);
    comment(post, ann, QStringLiteral("anonymous by the author"), std::nullopt, true);
    signIn(QStringLiteral("bob@example.com"));
    comment(post, bob, QStringLiteral("anonymous by bob"), std::nullopt, true);
    // The same stored rows are read in both rounds and only the signed-in user changes, so a
    // difference comes from what the backend tells that user.
    for (const bool asAnn : {true, false}) {
        SCOPED_TRACE(asAnn ? "ann" : "bob");
        if (asAnn)
            signIn(kEmail);
        else
            signIn(QStringLiteral("bob@example.com"));
        open(post);
        ASSERT_EQ(shownContents().size(), 2);
        const int annsComment = rowOf(QStringLiteral("anonymous by the author"));
        const int bobsComment = rowOf(QStringLiteral("anonymous by bob"));
        // Even Ann gets the row without its creator, so the screen cannot tell the author from the
        // post it was given and has to learn it separately.
        EXPECT_TRUE(storedRow(QStringLiteral("boards"), post).value(QStringLiteral("creator_id")).isNull());
        // The answer about ownership may come after the thread. Waiting for the user's own cross
        // first gives the missing cross on the other row its meaning.
        ASSERT_TRUE(
            waitUntil([&] { return detail->thread()->showsCross(asAnn ? annsComment : bobsComment); }));
        EXPECT_FALSE(detail->thread()->showsCross(asAnn ? bobsComment : annsComment));
        EXPECT_EQ(detail->thread()->showsMarker(annsComment), asAnn);
        EXPECT_FALSE(detail->thread()->showsMarker(bobsComment));
        // The button exists for both users and is merely hidden for Bob.
        ASSERT_NE(detail->editButton(), nullptr);
        EXPECT_TRUE(waitUntil([&] { return detail->editButton()->isVisibleTo(detail.get()) == asAnn; }));
        // The old screen goes before the next sign-in, so it does not live through the change of
        // user.
        detail.reset();
    }
}

TEST_F(BoardDetailScreenTest, DeletingACommentAsksAndTakesItsWholeBranch) {
    const QString post = storePost(boardPost(QStringLiteral("p"), ann, 1));
    const QString top = comment(post, ann, QStringLiteral("top"));
    const QString reply = comment(post, ann, QStringLiteral("reply"), top);
    comment(post, ann, QStringLiteral("deeper"), reply);
    comment(post, ann, QStringLiteral("other"));
    open(post);
    ASSERT_TRUE(waitUntil([&] { return detail->thread()->shownName(0).has_value(); }));
    EXPECT_EQ(shownContents(), (QStringList{"top", "reply", "deeper", "other"}));

    QStringList asked;
    bool answer = false;
    // Takes the place of the question to the user: it notes title and text, and returns answer,
    // which is captured by reference and so read anew at each call.
    detail->thread()->confirmDelete = [&](const QString& title, const QString& text) {
        asked.append(title + QLatin1Char('|') + text);
        return answer;
    };
    clickAt(detail->thread()->rowLayout(0).cross.center());
    // Lets a deletion started in spite of the refusal show itself before the rows are counted.
    ASSERT_TRUE(flushEvents());
    EXPECT_EQ(asked, (QStringList{"댓글 삭제|내 댓글 및 답글도 삭제됩니다."}));
    EXPECT_EQ(shownContents().size(), 4);

    answer = true;
    clickAt(detail->thread()->rowLayout(0).cross.center());
    // Only top is clicked, yet reply and deeper go with it; other is a thread of its own and
    // stays.
    ASSERT_TRUE(waitUntil([&] { return shownContents() == QStringList{"other"}; }));
    // The rows could vanish from the screen alone, so the stored comments are counted as well.
    const QJsonArray stored = wait(backend().from(QStringLiteral("comments")).select().execute()).toArray();
    EXPECT_EQ(stored.size(), 1);
}

TEST_F(BoardDetailScreenTest, AReplyFromAnotherClientIsInsertedInItsPlace) {
    const QString post = storePost(boardPost(QStringLiteral("p"), ann, 1));
    const QString top = comment(post, ann, QStringLiteral("top"));
    comment(post, ann, QStringLiteral("first reply"), top);
    comment(post, ann, QStringLiteral("other"));
    open(post);
    ASSERT_TRUE(waitUntil([&] { return shownContents().size() == 3; }));
    // Attached once the three comments are shown, so the log holds only what the new reply causes.
    ModelLog log(detail->thread()->model());

    // Ann's screen stays open while Bob's comment is stored. The test calls nothing on the screen
    // to reload it, so the new row has to arrive by itself.
    signIn(QStringLiteral("bob@example.com"));
    comment(post, bob, QStringLiteral("@ann second reply"), top);
    ASSERT_TRUE(waitUntil([&] { return shownContents().size() == 4; }));
    EXPECT_EQ(shownContents(), (QStringList{"top", "first reply", "@ann second reply", "other"}));
    // One row inserted; the thread is not laid out again (the rows on screen may be redrawn, as a new
    // author's name comes).
    EXPECT_EQ(log.entries.filter(QRegularExpression(QStringLiteral("^(?!changed)"))),
              QStringList{QStringLiteral("inserted 2-2")});
}

TEST_F(BoardDetailScreenTest, ARepliesMentionTheAnsweredAuthorUnlessAnonymous) {
    const QString post = storePost(boardPost(QStringLiteral("p"), ann, 1));
    signIn(QStringLiteral("bob@example.com"));
    comment(post, bob, QStringLiteral("bob asks"));
    signIn(kEmail);
    open(post);
    // The chip is made from the shown name, so the click waits until that is known.
    ASSERT_TRUE(waitUntil([&] { return detail->thread()->shownName(0).has_value(); }));

    clickAt(detail->thread()->rowLayout(0).reply.center());
    EXPECT_EQ(detail->input()->replyChip()->text(), QStringLiteral("@bob"));
    typeText(detail->input()->field(), QStringLiteral("answer"));
    QTest::keyClick(detail->input()->field(), Qt::Key_Return);
    // The key press starts the sending at once, so the task is there without waiting; it is
    // checked before it is dereferenced.
    ASSERT_TRUE(detail->input()->sending().has_value());
    wait(*detail->input()->sending());
    EXPECT_TRUE(detail->input()->field()->text().isEmpty());
    EXPECT_FALSE(detail->input()->replyChip()->isVisible());
    // The chip's text is put before the typed words with a blank between, the form that
    // splitCommentContent takes apart again.
    ASSERT_TRUE(waitUntil([&] { return rowOf(QStringLiteral("@bob answer")) == 1; }));
    EXPECT_EQ(detail->thread()->model()->rows().at(1).depth, 1);

    // The mentions are read as Bob, to whom this one is addressed.
    signIn(QStringLiteral("bob@example.com"));
    const QJsonArray mentions = wait(backend().from(QStringLiteral("mentions")).select().execute()).toArray();
    ASSERT_EQ(mentions.size(), 1);
    EXPECT_EQ(mentions.first().toObject().value(QStringLiteral("to_user_id")).toString(), bob);
    EXPECT_EQ(mentions.first().toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("'ann'님이 회원님의 댓글에 답글을 달았습니다."));
}

TEST_F(BoardDetailScreenTest, AReplyToACommentThatWentAwayKeepsItsTextAndReplyMode) {
    const QString post = storePost(boardPost(QStringLiteral("p"), ann, 1));
    const QString asked = comment(post, ann, QStringLiteral("asked"));
    open(post);
    ASSERT_TRUE(waitUntil([&] { return detail->thread()->shownName(0).has_value(); }));
    clickAt(detail->thread()->rowLayout(0).reply.center());
    // Reply mode begins while the comment still exists.
    ASSERT_TRUE(detail->input()->replyChip()->isVisible());
    // Deleted elsewhere while the reply is typed.
    wait(backend().from(QStringLiteral("comments")).remove().eq(QStringLiteral("id"), asked).execute());
    // The hint shows that the screen has already noticed the deletion, so the reply is sent from a
    // thread known to be empty.
    ASSERT_TRUE(waitUntil([&] { return detail->thread()->showsHint(); }));
    typeText(detail->input()->field(), QStringLiteral("answer"));
    QTest::keyClick(detail->input()->field(), Qt::Key_Return);
    ASSERT_TRUE(detail->input()->sending().has_value());
    // The task ends without an exception although the reply did not go out; the text and the chip,
    // both cleared after a successful reply, are kept.
    wait(*detail->input()->sending());
    EXPECT_EQ(detail->input()->field()->text(), QStringLiteral("answer"));
    EXPECT_TRUE(detail->input()->replyChip()->isVisible());
    EXPECT_EQ(detail->input()->replyChip()->text(), QStringLiteral("@ann"));
}

// The replier cannot tell who wrote the anonymous comment: the backend mentions its author, and the
// replier does not read that mention back.
TEST_F(BoardDetailScreenTest, AReplyToAnAnonymousCommentMentionsItsAuthorUnseenByTheReplier) {
    const QString post = storePost(boardPost(QStringLiteral("p"), ann, 1));
    signIn(QStringLiteral("bob@example.com"));
    comment(post, bob, QStringLiteral("bob asks"), std::nullopt, true);
    signIn(kEmail);
    open(post);
    ASSERT_TRUE(waitUntil([&] { return detail->thread()->shownName(0).has_value(); }));
    clickAt(detail->thread()->rowLayout(0).reply.center());
    // The chip shows the general name, as the comment's author is not known to the replier's
    // screen.
    EXPECT_EQ(detail->input()->replyChip()->text(), QStringLiteral("@익명"));
    typeText(detail->input()->field(), QStringLiteral("answer"));
    QTest::keyClick(detail->input()->field(), Qt::Key_Return);
    wait(*detail->input()->sending());
    ASSERT_TRUE(waitUntil([&] { return rowOf(QStringLiteral("@익명 answer")) == 1; }));
    // Empty for Ann alone: this query runs as the replier, and the same one run as Bob below finds
    // the mention.
    EXPECT_EQ(wait(backend().from(QStringLiteral("mentions")).select().execute()).toArray().size(), 0);

    signIn(QStringLiteral("bob@example.com"));
    const QJsonArray mentions = wait(backend().from(QStringLiteral("mentions")).select().execute()).toArray();
    ASSERT_EQ(mentions.size(), 1);
    // The mention reaches Bob by his user id although he wrote his comment anonymously.
    EXPECT_EQ(mentions.first().toObject().value(QStringLiteral("to_user_id")).toString(), bob);
    EXPECT_EQ(mentions.first().toObject().value(QStringLiteral("from_user_id")).toString(), ann);
    EXPECT_EQ(mentions.first().toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("'ann'님이 회원님의 댓글에 답글을 달았습니다."));
}

TEST_F(BoardDetailScreenTest, AnAnonymousReplyKeepsItsNameAndMentionsNobody) {
    const QString post = storePost(boardPost(QStringLiteral("p"), ann, 1));
    signIn(QStringLiteral("bob@example.com"));
    comment(post, bob, QStringLiteral("bob asks"), std::nullopt, true);
    signIn(kEmail);
    // Unlike in the test before, Ann herself is anonymous here, under the name fox, and her stored
    // reply must carry that name.
    open(post, true, QStringLiteral("fox"));
    ASSERT_TRUE(waitUntil([&] { return detail->thread()->shownName(0).has_value(); }));
    clickAt(detail->thread()->rowLayout(0).reply.center());
    EXPECT_EQ(detail->input()->replyChip()->text(), QStringLiteral("@익명"));
    typeText(detail->input()->field(), QStringLiteral("hi"));
    QTest::keyClick(detail->input()->field(), Qt::Key_Return);
    wait(*detail->input()->sending());
    ASSERT_TRUE(waitUntil([&] { return rowOf(QStringLiteral("@익명 hi")) == 1; }));
    EXPECT_EQ(detail->thread()->model()->rows().at(1).comment.anonymousName, QStringLiteral("fox"));
    // Asked as Bob: Ann would read no mention even if there were one, as the test before shows, so
    // an empty answer to her would prove nothing.
    signIn(QStringLiteral("bob@example.com"));
    EXPECT_TRUE(wait(backend().from(QStringLiteral("mentions")).select().execute()).toArray().isEmpty());
}

TEST_F(BoardDetailScreenTest, ACommentThatFailsToSendIsShownAndItsTextComesBack) {
    const QString post = storePost(boardPost(QStringLiteral("p"), ann, 1));
    open(post);
    // The post goes away under the open dialog: the insert is refused.
    wait(backend().from(QStringLiteral("boards")).remove().eq(QStringLiteral("id"), post).execute());
    typeText(detail->input()->field(), QStringLiteral("too late"));
    QTest::keyClick(detail->input()->field(), Qt::Key_Return);
    // The failure does not come out of the task: wait() returns normally, and the error is shown
    // as a message instead.
    wait(*detail->input()->sending());
    // A successful send leaves the field empty; here the words must be back.
    EXPECT_EQ(detail->input()->field()->text(), QStringLiteral("too late"));
    // The bar is looked up through the window that holds the screen and may be absent, hence the
    // check before its text is read.
    auto* bar = SnackBar::current(detail->window());
    ASSERT_NE(bar, nullptr);
    // Only the fixed beginning is compared, Korean for an error while sending the comment; the
    // text of the error itself follows it.
    EXPECT_TRUE(bar->text().startsWith(QStringLiteral("댓글 전송 중 오류가 발생했습니다: ")));
}

}  // namespace
}  // namespace app::test
