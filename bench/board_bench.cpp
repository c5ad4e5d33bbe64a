// Times the community board on a large account over the embedded backend: the board page's first painted
// home grid over 10,000 posts of 2 KB and a frame of scrolling through all of its cards, each beside a plain
// QListView of the same titles; likes after that scroll with both list streams open (the count shown, the
// longest stretch the GUI thread was busy; then until both lists show the like, and the time the GUI thread
// was awake for that), beside the same likes with one card watched, taken in turns run
// by run, each like let settle before the next, their medians compared; and a thread of
// 2,000 comments nested 5 deep: its first paint beside a plain QListView of 2,000 rows, and a reply written
// by another client shown through the realtime stream; and the same thread under a shared note, in the note
// comment section. Pictures are shown throughout: every card's author has a stored avatar, one post in ten
// holds a stored picture, and a post of three pictures is opened in its detail dialog, timed from the
// dialog's making to its pictures painted, with the longest stretch the GUI thread was busy meanwhile; a
// search over all posts, with the same stretch.
// Each figure is shown beside its target.
//
//   board_bench [--posts N] [--comments N] [--runs N] [--likes N] [--schema DIR]

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSet>
#include <QStringListModel>
#include <QTabBar>
#include <QTemporaryDir>
#include <QUuid>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/common/widgets/read_only_embeds.h"
#include "app/features/board/services/board_images.h"
#include "app/features/board/view_models/board_view_model.h"
#include "app/features/board/views/board_card_data.h"
#include "app/features/board/views/board_detail_screen.h"
#include "app/features/board/views/board_grid.h"
#include "app/features/board/views/boarding_screen.h"
#include "app/features/board/views/comment_thread.h"
#include "app/features/notes/views/note_comment_section.h"
#include "bench/bench_account.h"
#include "bench/bench_await.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace {

using namespace norv::backend;
using norv::bench::await;
using norv::bench::AwakeClock;
using norv::bench::markWhenDone;
using norv::bench::PaintCounter;
using norv::bench::spinUntil;

constexpr double kBoardFirstPaintTargetMs = 500;
constexpr double kFrameTargetMs = 16;
constexpr double kLikeTargetMs = 100;
constexpr double kThreadFirstPaintTargetMs = 300;
constexpr double kReplyTargetMs = 100;
constexpr double kDetailPicturesTargetMs = 300;
// The 300 ms pause after typing and 200 ms for the search.
constexpr double kSearchTargetMs = 500;
constexpr int kPicturesPerDetail = 3;
// One post in this many holds a picture.
constexpr int kPictureEvery = 10;
constexpr int kBatch = 500;
constexpr int kThreadDepth = 5;
constexpr qint64 kSettleMs = 500;
constexpr qint64 kLikeSettleMs = 100;

QCoro::Task<bool> finished(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

QCoro::Task<void> insertRows(BackendClient client, QString table, QJsonArray rows) {
    for (qsizetype from = 0; from < rows.size(); from += kBatch) {
        QJsonArray batch;
        for (qsizetype i = from; i < std::min(rows.size(), from + kBatch); ++i) batch.append(rows[i]);
        co_await client.from(table).insert(batch).execute();
    }
}

QString timeAt(int i) {
    return QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(i).toString(Qt::ISODate);
}

// A photo-like picture of `size` (noise over a gradient, so that it does not shrink to nothing), as PNG.
QByteArray benchPicture(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    quint32 state = 2463534242u + quint32(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = int(state & 31);
            line[x] = qRgb((x * 255 / size.width() + noise) & 255, (y * 255 / size.height() + noise) & 255,
                           (seed * 40 + noise) & 255);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Stores `count` pictures in the board's bucket and gives their public addresses.
QStringList storeBenchPictures(BackendClient client, int count) {
    auto bucket = client.storage().from(QString::fromLatin1(app::kBoardImagesBucket));
    QStringList addresses;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("bench-%1").arg(i);
        await(bucket.upload(name, benchPicture(QSize(1200, 900), i)));
        addresses.append(bucket.getPublicUrl(name));
    }
    return addresses;
}

QJsonObject pictureOp(const QString& address) {
    return QJsonObject{{"insert", QJsonObject{{"image", address}}},
                       {"attributes", QJsonObject{{"width", 300}, {"height", 200}}}};
}

// Posts of about 2 KB each: a title and a body of a few paragraphs; one in kPictureEvery also holds one of
// `pictures` first.
QJsonArray benchPostRows(const QString& owner, int count, QStringList& titles, const QStringList& pictures) {
    const QString paragraph =
        QStringLiteral("게시판 본문의 한 문단입니다. The body of a board post, long enough. ").repeated(6);
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        const QString title = QStringLiteral("Post %1").arg(i);
        titles.prepend(title);  // the board lists the newest first
        QJsonArray content;
        if (i % kPictureEvery == 0) {
            content.append(pictureOp(pictures[i / kPictureEvery % pictures.size()]));
            content.append(QJsonObject{{"insert", QStringLiteral("\n")}});
        }
        for (int p = 0; p < 4; ++p) content.append(QJsonObject{{"insert", paragraph + QStringLiteral("\n")}});
        rows.append(QJsonObject{{"title", title},
                                {"board_name", QStringLiteral("🆓자유게시판")},
                                {"content", content},
                                {"creator_id", owner},
                                {"created_at", timeAt(i)},
                                {"updated_at", timeAt(i)},
                                {"like_count", 0},
                                {"is_anonymous", false}});
    }
    return rows;
}

// The id of the oldest post, or of the newest.
QString postIdAt(BackendClient client, bool oldest) {
    return await(client.from(QStringLiteral("boards"))
                     .select(QStringLiteral("id"))
                     .order(QStringLiteral("created_at"), {.ascending = oldest})
                     .limit(1)
                     .single()
                     .execute())
        .toObject()
        .value(QStringLiteral("id"))
        .toString();
}

// Chains of `kThreadDepth` comments, each answering the one before; ids made here.
QJsonArray benchThreadRows(const QString& owner, const QString& postId, int count, QStringList& texts) {
    QJsonArray rows;
    QString parent;
    for (int i = 0; i < count; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString text = QStringLiteral("@bench comment %1 of the thread").arg(i);
        texts.append(text);
        QJsonObject row{
            {"id", id},        {"board_id", postId},     {"creator_id", owner}, {"is_anonymous", false},
            {"content", text}, {"created_at", timeAt(i)}};
        if (i % kThreadDepth != 0) row.insert(QStringLiteral("parent_id"), parent);
        rows.append(row);
        parent = id;
    }
    return rows;
}

// The same chains as comments of the note `noteId`.
QJsonArray benchNoteThreadRows(const QString& owner, const QString& noteId, int count) {
    QStringList unused;
    QJsonArray rows = benchThreadRows(owner, noteId, count, unused);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QJsonObject row = rows[i].toObject();
        row.remove(QStringLiteral("board_id"));
        row.insert(QStringLiteral("note_id"), noteId);
        rows[i] = row;
    }
    return rows;
}

// Notes whether a paint of the widget it is installed on came while `shows` held.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<bool()> shows) : shows_(std::move(shows)) {}
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && shows_()) painted = true;
        return false;
    }

private:
    std::function<bool()> shows_;
};

// Lets a like's toggle end and what it set off settle before the next one is timed.
void settleLike(const bool& toggled) {
    spinUntil([&] { return toggled; });
    QElapsedTimer settling;
    settling.start();
    spinUntil([&] { return settling.elapsed() >= kLikeSettleMs; });
}

// From now to the first paint of `view`'s viewport after `ready` holds.
template <typename Ready>
double untilPainted(QAbstractItemView* view, QElapsedTimer& clock, Ready ready) {
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    int paintsAtReady = -1;
    spinUntil([&] {
        if (paintsAtReady < 0 && ready()) paintsAtReady = counter.paints;
        return paintsAtReady >= 0 && counter.paints > paintsAtReady;
    });
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    view->viewport()->removeEventFilter(&counter);
    return ms;
}

// A plain QListView of `rows` shown in `window`.
QListView* showPlainList(QWidget& window, const QStringList& rows) {
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QListView;
    list->setUniformItemSizes(true);
    list->setModel(new QStringListModel(rows, list));
    layout->addWidget(list);
    window.resize(1200, 900);
    window.show();
    return list;
}

double plainListFirstPaint(const QStringList& rows) {
    QElapsedTimer clock;
    clock.start();
    QWidget window;
    QListView* list = showPlainList(window, rows);
    return untilPainted(list, clock, [] { return true; });
}

// Scrolls `view` a page a frame from top to bottom; each frame's time (scroll, paint, the events it
// caused) goes into `frames`.
void scrollThrough(QAbstractItemView* view, QList<double>& frames) {
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    while (bar->value() < bar->maximum()) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(std::min(bar->maximum(), bar->value() + std::max(1, bar->pageStep())));
        view->viewport()->repaint();
        QCoreApplication::processEvents();
        frames.append(double(frame.nsecsElapsed()) / 1e6);
    }
}

int run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("posts"), QStringLiteral("Posts."), QStringLiteral("count"),
                      QStringLiteral("10000")});
    parser.addOption({QStringLiteral("comments"), QStringLiteral("Comments of the thread."),
                      QStringLiteral("count"), QStringLiteral("2000")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each measure."),
                      QStringLiteral("count"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("likes"), QStringLiteral("Likes of each case in each run."),
                      QStringLiteral("count"), QStringLiteral("10")});
    parser.addOption({QStringLiteral("schema"), QStringLiteral("Table declarations."), QStringLiteral("dir"),
                      norv::backend::installedSchemaFolder()});
    parser.process(arguments);
    const int postCount = std::max(1, parser.value(QStringLiteral("posts")).toInt());
    const int commentCount = std::max(kThreadDepth, parser.value(QStringLiteral("comments")).toInt());
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const int likesPerRun = std::max(1, parser.value(QStringLiteral("likes")).toInt());

    QTemporaryDir temporary;
    const QString owner =
        norv::bench::openBenchAccount(temporary.path(), parser.value(QStringLiteral("schema")));
    BackendClient client = BackendClient::instance();
    QElapsedTimer seeding;
    seeding.start();
    // The pictures: the author's avatar and those of the posts, all stored and fetched over HTTP.
    const QStringList pictures = storeBenchPictures(client, kPicturesPerDetail);
    {
        auto avatars = client.storage().from(QString::fromLatin1(app::kBoardImagesBucket));
        await(avatars.upload(QStringLiteral("bench-avatar"), benchPicture(QSize(256, 256), 99)));
        await(client.from(QStringLiteral("users"))
                  .update(QJsonObject{{"has_avatar", true},
                                      {"avatar_url", avatars.getPublicUrl(QStringLiteral("bench-avatar"))}})
                  .eq(QStringLiteral("id"), owner)
                  .execute());
    }
    QStringList titles;
    await(finished(
        insertRows(client, QStringLiteral("boards"), benchPostRows(owner, postCount, titles, pictures))));
    // A post of all the pictures, opened in its detail dialog.
    app::BoardModel picturePost;
    {
        QJsonArray content;
        for (const QString& address : pictures) content.append(pictureOp(address));
        content.append(QJsonObject{{"insert", QStringLiteral("Pictures of the week\n")}});
        const QJsonObject row{{"title", QStringLiteral("Pictures")},
                              {"board_name", QStringLiteral("🆓자유게시판")},
                              {"content", content},
                              {"creator_id", owner},
                              {"created_at", timeAt(-1)},
                              {"updated_at", timeAt(-1)},
                              {"like_count", 0},
                              {"is_anonymous", false}};
        picturePost = app::BoardModel::fromJson(
            await(client.from(QStringLiteral("boards")).insert(row).select().single().execute()).toObject());
    }
    const QString threadPost = postIdAt(client, false);
    QStringList texts;
    await(finished(insertRows(client, QStringLiteral("comments"),
                              benchThreadRows(owner, threadPost, commentCount, texts))));
    const QString noteId =
        await(client.from(QStringLiteral("notes"))
                  .insert(QJsonObject{{"title", "Discussed"},
                                      {"content", QJsonArray{QJsonObject{{"insert", "Discussed\n"}}}},
                                      {"creator_id", owner},
                                      {"is_shared", true},
                                      {"can_fork", true}})
                  .select()
                  .single()
                  .execute())
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    await(finished(insertRows(client, QStringLiteral("note_comments"),
                              benchNoteThreadRows(owner, noteId, commentCount))));
    std::printf("seeded %d posts of 2 KB and a thread of %d comments in %.0f ms\n", postCount, commentCount,
                double(seeding.elapsed()));
    // The screens' console lines are paid for, not shown.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    AwakeClock awake;
    QList<double> listsTaken, listsAwake;
    QList<double> boardPaint, plainPaint, boardFrames, plainFrames, likeShown, likeStall, oneLikeShown,
        oneLikeStall, threadPaint, plainThreadPaint, replyShown, replyStall, noteThreadPaint, detailPictures,
        detailStall, searchShown, searchStall;
    for (int r = 0; r < runs; ++r) {
        norv::container().dispose();
        // The board: from building the page to its first painted home grid with the posts.
        {
            QElapsedTimer clock;
            clock.start();
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            auto* screen = new app::BoardingScreen;
            layout->addWidget(screen);
            window.resize(1200, 900);
            window.show();
            app::BoardGrid* home = screen->grid(0);
            boardPaint.append(
                untilPainted(home, clock, [&] { return home->posts()->posts().size() == postCount + 1; }));
            plainPaint.append(plainListFirstPaint(titles));

            // Every card scrolled through opens its post's streams; both list streams stay open (the popular
            // tab reads its list once it is first shown).
            scrollThrough(home, boardFrames);
            screen->tabBar()->setCurrentIndex(1);
            spinUntil([&] { return screen->grid(1)->posts()->posts().size() == postCount + 1; });
            screen->tabBar()->setCurrentIndex(0);
            {
                QWidget plainWindow;
                QListView* list = showPlainList(plainWindow, titles);
                QCoreApplication::processEvents();
                scrollThrough(list, plainFrames);
            }

            // Likes on a card on screen, each from the tap to its count shown; each toggles it again.
            auto* data = screen->findChild<app::BoardCardData*>();
            const app::BoardModel post = home->posts()->posts().last();
            for (int l = 0; l < likesPerRun; ++l) {
                spinUntil([&] { return !data->card(post).likesLoading && data->liked().has_value(); });
                const int before = data->card(post).likes.value_or(0);
                // The paint that shows the new count, which may come in the same turn of the loop as the
                // count.
                PaintWatch shown([&] { return data->card(post).likes.value_or(0) != before; });
                home->viewport()->installEventFilter(&shown);
                bool toggled = false;
                QElapsedTimer clock;
                clock.start();
                awake.start();
                auto toggling =
                    markWhenDone(app::toggleBoardLike(post.id.value_or(QString()), owner), &toggled);
                spinUntil([&] { return shown.painted; });
                likeShown.append(double(clock.nsecsElapsed()) / 1e6);
                likeStall.append(awake.stopLongestMs());
                home->viewport()->removeEventFilter(&shown);
                // Then on until both lists show the like: the post, the oldest, is last at home, and first
                // among the popular posts while liked, else last.
                const int after = data->card(post).likes.value_or(0);
                const auto listed = [&](const QList<app::BoardModel>& posts, bool first) {
                    return !posts.isEmpty() && (first ? posts.first() : posts.last()).id == post.id &&
                           (first ? posts.first() : posts.last()).likeCount == after;
                };
                awake.start();
                spinUntil([&] {
                    return listed(home->posts()->posts(), false) &&
                           listed(screen->grid(1)->posts()->posts(), after > 0);
                });
                listsTaken.append(double(clock.nsecsElapsed()) / 1e6);
                listsAwake.append(awake.stopMs());
                settleLike(toggled);
            }

            // A search over every post: from the pause after typing to the hits painted, and the longest
            // stretch the GUI thread was busy meanwhile (the posts are read on the pool).
            {
                const QString query = QStringLiteral("Post 1234");
                const auto hitsShown = [&] {
                    const QList<app::BoardModel>& shown = home->posts()->posts();
                    return !shown.isEmpty() && shown.size() < postCount &&
                           std::all_of(shown.begin(), shown.end(), [&](const app::BoardModel& post) {
                               return post.title.contains(query);
                           });
                };
                PaintWatch painted(hitsShown);
                home->viewport()->installEventFilter(&painted);
                QElapsedTimer clock;
                screen->searchField()->setText(query);
                clock.start();
                awake.start();
                spinUntil([&] { return painted.painted; });
                searchShown.append(double(clock.nsecsElapsed()) / 1e6);
                searchStall.append(awake.stopLongestMs());
                home->viewport()->removeEventFilter(&painted);
                screen->searchField()->clear();
                spinUntil([&] { return home->posts()->posts().size() == postCount + 1; });
            }
        }

        // The same like with one card watched: no page, no list streams. What the page left running (list
        // readings on the pool, reads in the backend) ends first.
        norv::container().dispose();
        {
            QElapsedTimer settling;
            settling.start();
            spinUntil([&] { return settling.elapsed() >= kSettleMs; });
        }
        {
            app::BoardCardData data(owner);
            app::BoardModel post;
            post.id = postIdAt(client, true);
            post.creatorId = owner;
            for (int l = 0; l < likesPerRun; ++l) {
                spinUntil([&] { return !data.card(post).likesLoading && data.liked().has_value(); });
                const int before = data.card(post).likes.value_or(0);
                bool toggled = false;
                QElapsedTimer clock;
                clock.start();
                awake.start();
                auto toggling = markWhenDone(app::toggleBoardLike(*post.id, owner), &toggled);
                spinUntil([&] { return data.card(post).likes.value_or(0) != before; });
                oneLikeShown.append(double(clock.nsecsElapsed()) / 1e6);
                oneLikeStall.append(awake.stopLongestMs());
                settleLike(toggled);
            }
        }

        // A post's pictures: from making its detail dialog to all of them painted.
        norv::container().dispose();
        {
            QWidget window;
            window.resize(1200, 900);
            window.show();
            QCoreApplication::processEvents();
            QElapsedTimer clock;
            clock.start();
            auto* detail = new app::BoardDetailScreen(picturePost, false, std::nullopt, &window);
            detail->resize(800, 720);
            detail->show();
            // The GUI thread's stretches are timed from the dialog's first paint on, while its pictures
            // come in: making and laying out the dialog is one stretch of its own.
            {
                PaintWatch first([] { return true; });
                detail->installEventFilter(&first);
                spinUntil([&] { return first.painted; });
                detail->removeEventFilter(&first);
            }
            awake.start();
            const auto allShown = [&] {
                const QList<app::ReadOnlyImageView*> views = detail->findChildren<app::ReadOnlyImageView*>();
                return views.size() == kPicturesPerDetail &&
                       std::all_of(views.begin(), views.end(), [](const app::ReadOnlyImageView* view) {
                           return view->state() == app::ReadOnlyImageView::State::Shown;
                       });
            };
            // The paint that shows the last picture: the picture views are watched as the body makes them.
            PaintWatch painted(allShown);
            QSet<QObject*> watched;
            const auto watchViews = [&] {
                for (app::ReadOnlyImageView* view : detail->findChildren<app::ReadOnlyImageView*>())
                    if (!watched.contains(view)) {
                        watched.insert(view);
                        view->installEventFilter(&painted);
                    }
            };
            spinUntil([&] {
                watchViews();
                const QList<app::ReadOnlyImageView*> views = detail->findChildren<app::ReadOnlyImageView*>();
                return views.size() == kPicturesPerDetail &&
                       std::none_of(views.begin(), views.end(), [](const app::ReadOnlyImageView* view) {
                           return view->state() == app::ReadOnlyImageView::State::Loading;
                       });
            });
            if (allShown()) {
                // A view made and shown within one turn of the loop was painted before it was watched.
                if (!painted.painted)
                    for (app::ReadOnlyImageView* view : detail->findChildren<app::ReadOnlyImageView*>())
                        view->update();
                spinUntil([&] { return painted.painted; });
                detailPictures.append(double(clock.nsecsElapsed()) / 1e6);
                detailStall.append(awake.stopLongestMs());
            } else {
                awake.stopMs();
                std::printf("a picture of the post could not be shown: left out of this run\n");
            }
            delete detail;
        }

        // The thread: from building it to its first painted rows.
        norv::container().dispose();
        {
            QElapsedTimer clock;
            clock.start();
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            auto* thread = new app::CommentListOnly(owner, false, threadPost, owner, {});
            layout->addWidget(thread);
            window.resize(900, 900);
            window.show();
            threadPaint.append(untilPainted(thread->list(), clock,
                                            // Each earlier run left its realtime reply in the thread.
                                            [&] { return thread->model()->rowCount() == commentCount + r; }));
            plainThreadPaint.append(plainListFirstPaint(texts));

            // A reply to the first comment, written as another client would: through the realtime stream.
            const int rows = thread->model()->rowCount();
            const QString parent = thread->model()->rows().first().comment.id.value_or(QString());
            QElapsedTimer reply;
            reply.start();
            awake.start();
            auto writing = client.from(QStringLiteral("comments"))
                               .insert(QJsonObject{{"board_id", threadPost},
                                                   {"creator_id", owner},
                                                   {"is_anonymous", false},
                                                   {"parent_id", parent},
                                                   {"content", QStringLiteral("@bench a realtime reply")},
                                                   {"created_at", timeAt(commentCount + r)}})
                               .execute();
            replyShown.append(
                untilPainted(thread->list(), reply, [&] { return thread->model()->rowCount() > rows; }));
            replyStall.append(awake.stopLongestMs());
            await(std::move(writing));
        }

        // The note's thread: from building the comment section to its first painted rows.
        norv::container().dispose();
        {
            QElapsedTimer clock;
            clock.start();
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            auto* section = new app::NoteCommentSection(owner, noteId, owner);
            layout->addWidget(section);
            window.resize(900, 900);
            window.show();
            noteThreadPaint.append(untilPainted(
                section->list(), clock, [&] { return section->model()->rowCount() == commentCount; }));
        }
    }

    norv::bench::printFiguresHeading();
    norv::bench::printFigure("board: first painted home grid", boardPaint, kBoardFirstPaintTargetMs);
    // The first round is the process's cold one: nothing of the backend's rows is cached yet.
    norv::bench::printFigure("board: first painted home grid, first round", {boardPaint.first()},
                             kBoardFirstPaintTargetMs);
    norv::bench::printFigure("plain QListView of the titles: first paint", plainPaint);
    norv::bench::printFigure("board: scroll frame", boardFrames, kFrameTargetMs);
    norv::bench::printFigure("plain QListView: scroll frame", plainFrames);
    norv::bench::printFigure("like after scrolling: count shown", likeShown, kLikeTargetMs);
    norv::bench::printFigure("like after scrolling: longest GUI stretch", likeStall, kFrameTargetMs);
    norv::bench::printFigure("like: both lists show it", listsTaken);
    norv::bench::printFigure("like: GUI awake from count to both lists", listsAwake);
    norv::bench::printFigure("like, one card watched: count shown", oneLikeShown);
    norv::bench::printFigure("like, one card watched: longest stretch", oneLikeStall);
    std::sort(likeShown.begin(), likeShown.end());
    std::sort(oneLikeShown.begin(), oneLikeShown.end());
    const double ratio =
        likeShown[likeShown.size() / 2] / std::max(0.001, oneLikeShown[oneLikeShown.size() / 2]);
    std::printf("%-44s %10.2f %10s %6.0f %s\n", "like: scrolled / one card (median)", ratio, "", 2.0,
                ratio <= 2.0 ? "ok" : "OVER");
    // Typing pauses for 300 ms before the search starts.
    norv::bench::printFigure("search: hits painted after typing", searchShown, kSearchTargetMs);
    norv::bench::printFigure("search: longest GUI stretch", searchStall, kFrameTargetMs);
    norv::bench::printFigure("thread: first paint", threadPaint, kThreadFirstPaintTargetMs);
    norv::bench::printFigure("plain QListView of the comments: first paint", plainThreadPaint);
    norv::bench::printFigure("realtime reply shown", replyShown, kReplyTargetMs);
    norv::bench::printFigure("realtime reply: longest GUI stretch", replyStall, kFrameTargetMs);
    norv::bench::printFigure("note thread: first paint", noteThreadPaint, kThreadFirstPaintTargetMs);
    if (!detailPictures.isEmpty()) {
        norv::bench::printFigure("post of 3 pictures: all painted", detailPictures, kDetailPicturesTargetMs);
        norv::bench::printFigure("3 pictures: longest stretch after 1st paint", detailStall, kFrameTargetMs);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return norv::bench::runWidgetBench(argc, argv, run);
}
