/*
 * Lets an outside process drive the running application by text commands on standard input, with
 * the replies on standard output. A socket notifier feeds the bytes read into a queue of lines,
 * and a single coroutine takes the lines off one by one, so a command starts only when the one
 * before it has finished. Commands act on the live note screen, the repositories or the backend
 * client, and poll for the state they need by way of short pauses that let the event loop go on.
 * It all runs in the application's own thread.
 */
#include "host/test_driver.h"

#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStringList>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

#include "app/features/canvas/models/canvas_model.h"
#include "app/features/canvas/repo/canvas_repository.h"
#include "app/features/canvas/views/excalidraw_page_keeper.h"
#include "app/features/canvas/views/excalidraw_screen.h"
#include "app/features/canvas/views/excalidraw_screen_state.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/menus/recovery_dialog.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "app/features/notes/views/note_screen/tree/note_tree_model.h"
#include "app/features/notes/views/note_screen/tree/note_tree_view.h"
#include "platform/async/delay.h"
#include "platform/async/timer.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/storage_bucket_api.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"
#include "platform/system/preferences.h"

namespace norv::host {
namespace {

using namespace std::chrono_literals;

// The typing of the "steady" command, running until the program ends.
norv::Timer steadyTyping;

// Line breaks inside a reply are written as a backslash and an n, so that one reply stays one line
// for the reader. The flush is needed because stdout is buffered in blocks when it is a pipe, and
// the reader would otherwise wait for a reply that is still in the buffer.
void answer(const QString& line) {
    QString escaped = line;
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::fprintf(stdout, "%s\n", escaped.toUtf8().constData());
    std::fflush(stdout);
}

// The shown widget of type W (a screen being replaced may linger hidden for a moment).
template <typename W>
W* findWidget() {
    // findChildren looks below each top-level widget and does not return that widget itself, so a
    // match must have a parent. When several are visible the first one found is taken.
    for (QWidget* top : QApplication::topLevelWidgets())
        for (W* widget : top->findChildren<W*>())
            if (widget->isVisible()) return widget;
    return nullptr;
}

// Waits on the program clock for `done`, `rounds` times 50 ms at most.
QCoro::Task<bool> waitFor(std::function<bool()> done, int rounds = 400) {
    // The condition is tested before each pause, so one that already holds costs no wait. The
    // default of 400 rounds gives 20 s of pauses, 1200 rounds give 60 s.
    for (int i = 0; i < rounds; ++i) {
        if (done()) co_return true;
        auto pause = norv::delay(50ms);
        co_await pause;
    }
    // One last test, for a condition that came true during the final pause.
    co_return done();
}

// Waits until the note screen is visible and looks it up again afterwards, since waitFor reports
// only whether it was there. The result is null when the default wait runs out.
QCoro::Task<app::NoteScreen*> noteScreen() {
    auto waiting = waitFor([] { return findWidget<app::NoteScreen>() != nullptr; });
    co_await waiting;
    co_return findWidget<app::NoteScreen>();
}

// Needs a signed-in user, because the current user is dereferenced without a test. Commands that
// use it therefore come after "account".
QString currentUserId() {
    return norv::backend::BackendClient::instance()
        .auth()
        .currentUser()
        ->value(QStringLiteral("id"))
        .toString();
}

// Inserts `row` into `table` and gives the stored row.
QCoro::Task<QJsonObject> insertRow(QString table, QJsonObject row) {
    // Asking for the single row back gives the columns the backend fills in as well; the "pdf"
    // command takes the new row's id from there.
    auto inserting =
        norv::backend::BackendClient::instance().from(table).insert(row).select().single().execute();
    const QJsonValue stored = co_await inserting;
    co_return stored.toObject();
}

// A note of about 1.5 KB: a heading and paragraphs, some of them bold.
QJsonArray generatedNoteContent(int n) {
    // The content is a list of insert operations. The header attribute sits on the line break and
    // not on the title's text, because in this format the break carries the formatting of its
    // line.
    QJsonArray ops;
    ops.append(QJsonObject{{QStringLiteral("insert"), QStringLiteral("회의 기록 %1").arg(n)}});
    ops.append(QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")},
                           {QStringLiteral("attributes"), QJsonObject{{QStringLiteral("header"), 1}}}});
    // The number of the note goes into the heading and each paragraph's bold start, so no two
    // notes of a batch have the same content.
    for (int p = 0; p < 8; ++p) {
        ops.append(QJsonObject{{QStringLiteral("insert"), QStringLiteral("항목 %1-%2 ").arg(n).arg(p)},
                               {QStringLiteral("attributes"), QJsonObject{{QStringLiteral("bold"), true}}}});
        ops.append(QJsonObject{
            {QStringLiteral("insert"),
             QStringLiteral("오늘 논의한 내용을 정리합니다. The next steps are listed below, with owners "
                            "and dates where known.\n")}});
    }
    return ops;
}

// A drawing of `count` rectangles in rows of twenty.
QString generatedDrawing(int count) {
    QJsonArray elements;
    // Cells are 100 by 60 and rectangles 80 by 40, which leaves a gap of 20 both ways, so none
    // overlap. Rectangle 45 stands at x = 5 * 100 = 500 and y = 2 * 60 = 120. Ids and seeds come
    // from n alone, so the same count gives the same drawing each time.
    for (int n = 0; n < count; ++n) {
        elements.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("r%1").arg(n)},
                                    {QStringLiteral("type"), QStringLiteral("rectangle")},
                                    {QStringLiteral("x"), (n % 20) * 100},
                                    {QStringLiteral("y"), (n / 20) * 60},
                                    {QStringLiteral("width"), 80},
                                    {QStringLiteral("height"), 40},
                                    {QStringLiteral("angle"), 0},
                                    {QStringLiteral("strokeColor"), QStringLiteral("#1e1e1e")},
                                    {QStringLiteral("backgroundColor"), QStringLiteral("transparent")},
                                    {QStringLiteral("fillStyle"), QStringLiteral("solid")},
                                    {QStringLiteral("strokeWidth"), 2},
                                    {QStringLiteral("strokeStyle"), QStringLiteral("solid")},
                                    {QStringLiteral("roughness"), 1},
                                    {QStringLiteral("opacity"), 100},
                                    {QStringLiteral("groupIds"), QJsonArray()},
                                    {QStringLiteral("seed"), n + 1},
                                    {QStringLiteral("version"), 1},
                                    {QStringLiteral("versionNonce"), n + 1},
                                    {QStringLiteral("isDeleted"), false}});
    }
    const QJsonObject scene{{QStringLiteral("type"), QStringLiteral("excalidraw")},
                            {QStringLiteral("version"), 2},
                            {QStringLiteral("elements"), elements},
                            {QStringLiteral("appState"), QJsonObject()},
                            {QStringLiteral("files"), QJsonObject()}};
    return QString::fromUtf8(QJsonDocument(scene).toJson(QJsonDocument::Compact));
}

// The drawing screen on show, if any.
app::ExcalidrawScreen* shownCanvas() {
    return findWidget<app::ExcalidrawScreen>();
}

// The allocator's and the kernel's view of this process's memory, one line.
QString memoryLine() {
    // mallinfo2 counts in bytes: blocks in use, free blocks the allocator still holds, and blocks
    // mapped on their own. They are divided by 1024 to match the kernel's figures below.
    const struct mallinfo2 heap = mallinfo2();
    QString line = QStringLiteral("memory heap_used_kb=%1 heap_free_kb=%2 mmapped_kb=%3")
                       .arg(heap.uordblks / 1024)
                       .arg(heap.fordblks / 1024)
                       .arg(heap.hblkhd / 1024);
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    // Without this kernel file the line simply ends after the allocator's figures.
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray& row : rollup.readAll().split('\n')) {
            // A row such as "Rss:    5120 kB" becomes the parts "Rss:", "5120" and "kB". Chopping
            // the colon leaves the key, and the output gains " rss_kb=5120".
            const QList<QByteArray> parts = row.simplified().split(' ');
            if (parts.size() < 2) continue;
            const QByteArray key = parts[0].chopped(1);
            if (key == "Rss" || key == "Anonymous" || key == "Shared_Clean" || key == "Private_Clean" ||
                key == "Private_Dirty")
                line += QStringLiteral(" %1_kb=%2")
                            .arg(QString::fromLatin1(key.toLower()), QString::fromLatin1(parts[1]));
        }
    }
    return line;
}

// A left click at `pos` of `target`, handed to its window as the pointer's press and release reach it: the
// window finds the widget under the point, whatever lies over `target` there.
void clickThroughWindow(QWidget* target, QPoint pos) {
    QWidget* top = target->window();
    QWindow* handle = top->windowHandle();
    // A top-level widget has no QWindow until its native window has been made; nothing is sent
    // then.
    if (!handle) return;
    // The event goes to the window, so the point is mapped from the target to its top-level
    // widget. Within a window the local and the scene position are the same, hence `at` is passed
    // twice below.
    const QPointF at = target->mapTo(top, QPointF(pos));
    const QPointF global = target->mapToGlobal(QPointF(pos));
    // The buttons argument is the state after the event: the left button is down after the press,
    // and none is after the release.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, at, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier,
                          QPointingDevice::primaryPointingDevice());
        // sendEvent returns only after the event has been handled, so the event may live on the
        // stack and the release cannot come before the press has been dealt with.
        QCoreApplication::sendEvent(handle, &event);
    }
}

// Carries out one command: the first word picks the branch, the others are its arguments. Missing
// words read as empty strings. `rest` joins the arguments again for text with spaces: "note a b"
// has `first` = "a" and `rest` = "a b". Exceptions a branch does not catch itself leave through
// the awaiting runGuarded.
QCoro::Task<void> run(QStringList words) {
    const QString command = words.value(0);
    const QString first = words.value(1);
    const QString second = words.value(2);
    const QString rest = words.mid(1).join(QLatin1Char(' '));
    auto& auth = norv::backend::BackendClient::instance().auth();
    if (command == QStringLiteral("account")) {
        // A session kept from the last run signs in by itself and opens the notes.
        auto restoring = waitFor([] { return findWidget<app::NoteScreen>() != nullptr; }, 60);
        // 60 rounds of 50 ms give a kept session 3 s to bring up the note screen before the
        // password is tried.
        bool signedIn = co_await restoring;
        if (!signedIn) {
            // The sign-in is tried first, so that the same command works for an account that
            // exists and for a new one.
            try {
                auto signingIn = auth.signInWithPassword(first, second);
                co_await signingIn;
                signedIn = true;
            } catch (...) {
                // Only the flag is set here, since a co_await is not allowed inside a catch
                // handler; the sign-up follows outside it.
                signedIn = false;
            }
        }
        if (!signedIn) {
            auto signingUp = auth.signUp(first, second);
            co_await signingUp;
            // The profile row that notes name as their creator.
            QJsonObject profile;
            // The id is known only after the sign-up, so the row is put together here and not
            // before.
            profile.insert(QStringLiteral("id"), currentUserId());
            profile.insert(QStringLiteral("email"), first);
            // The user name is the part of the first argument before the "@".
            profile.insert(QStringLiteral("user_name"), first.section(QLatin1Char('@'), 0, 0));
            auto inserting = norv::backend::BackendClient::instance()
                                 .from(QStringLiteral("users"))
                                 .insert(profile)
                                 .execute();
            co_await inserting;
        }
        // The reply waits for the note screen, so the commands that follow have one to work on.
        auto showing = noteScreen();
        co_await showing;
        answer(QStringLiteral("ok account"));
    } else if (command == QStringLiteral("note")) {
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        app::NoteModel note;
        note.title = rest;
        QJsonObject line;
        // The text ends in a line break, as the last line of a document in this format must.
        line.insert(QStringLiteral("insert"), rest + QStringLiteral("\n"));
        note.content = QJsonArray{line};
        note.creator = currentUserId();
        note.createdAt = QDateTime::currentDateTime();
        // The note is written through the repository and not through the screen, so the screen's
        // list has to be loaded again before the note can be found there.
        const auto repo = norv::container().read(app::noteRepository);
        auto inserting = repo->insertNote(note);
        const std::optional<QString> id = co_await inserting;
        auto loading = screen->state().loadNotes();
        co_await loading;
        answer(QStringLiteral("ok note ") + id.value_or(QString()));
    } else if (command == QStringLiteral("open")) {
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        const QString id = first;
        // The list may still be loading when the command comes, so the id is waited for.
        auto listed = waitFor([screen, id] { return screen->state().noteIndexOf(id) != -1; });
        co_await listed;
        // The index is looked up at the moment of use, because a reload during the wait may have
        // moved the note.
        auto selecting = screen->state().selectNote(screen->state().noteIndexOf(id));
        co_await selecting;
        answer(QStringLiteral("ok open"));
    } else if (command == QStringLiteral("notes")) {
        // `first` generated notes of about 1.5 KB, written in batches, then listed.
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        const int count = first.toInt();
        const QString owner = currentUserId();
        // Note n is dated `start` plus n seconds. With a count of 1200, note 0 is 1200 s old and
        // note 1199 one second old, so the times all differ, rise with n and do not lie in the
        // future.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-count);
        // At most 500 rows go into one insert: 1200 notes are sent as 500, 500 and 200.
        for (int from = 0; from < count; from += 500) {
            QJsonArray rows;
            for (int n = from; n < std::min(count, from + 500); ++n) {
                rows.append(QJsonObject{
                    {QStringLiteral("creator_id"), owner},
                    {QStringLiteral("title"), QStringLiteral("노트 %1").arg(n)},
                    {QStringLiteral("content"), generatedNoteContent(n)},
                    {QStringLiteral("created_at"), start.addSecs(n).toString(Qt::ISODateWithMs)}});
            }
            auto inserting =
                norv::backend::BackendClient::instance().from(QStringLiteral("notes")).insert(rows).execute();
            co_await inserting;
        }
        auto loading = screen->state().loadNotes();
        co_await loading;
        // The number is the size of the screen's whole list, which may hold notes from before this
        // command.
        answer(QStringLiteral("ok notes %1").arg(screen->state().notes.size()));
    } else if (command == QStringLiteral("loaded")) {
        // Answers once the note screen holds its lists: the own notes and every note the user may read.
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        // The screen may be destroyed during the long wait, so the condition asks a guarded
        // pointer instead of the bare one.
        const QPointer<app::NoteScreen> shown(screen);
        auto loading = waitFor(
            [shown] {
                // The two lists are filled separately. The accessible notes include the user's
                // own, so that list cannot be complete while it is the shorter one.
                return shown && !shown->state().notes.isEmpty() &&
                       shown->state().allAccessibleNotes.size() >= shown->state().notes.size();
            },
            1200);
        const bool loaded = co_await loading;
        // The bare pointer is read only when the wait succeeded, which it does only with the
        // screen still alive.
        answer(loaded ? QStringLiteral("ok loaded %1").arg(screen->state().allAccessibleNotes.size())
                      : QStringLiteral("error lists not loaded"));
    } else if (command == QStringLiteral("openat")) {
        // The note at this place of the list.
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        // Places count from 0. An argument that is missing or no number converts to 0 and so means
        // the first note.
        auto selecting = screen->state().selectNote(first.toLongLong());
        co_await selecting;
        answer(QStringLiteral("ok openat"));
    } else if (command == QStringLiteral("canvas")) {
        // Stores a drawing of `first` rectangles (200 when not given) as a new canvas when there is none
        // yet, opens the newest canvas and answers once its drawing is loaded, with the milliseconds
        // since it was opened.
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        // Once a canvas exists it is used again, whatever size is asked for: a second "canvas
        // 1000" opens the drawing stored by the first command.
        if (screen->state().canvases.isEmpty()) {
            app::CanvasModel canvas(QStringLiteral("그림"), currentUserId(), QStringLiteral("excalidraw"));
            canvas.content = generatedDrawing(first.isEmpty() ? 200 : first.toInt());
            const auto repo = norv::container().read(app::canvasRepositoryProvider);
            auto saving = repo->saveCanvas(canvas);
            co_await saving;
            auto loading = screen->state().loadCanvases();
            co_await loading;
        }
        // Started after the storing and listing, so the time covers the opening alone. The wait
        // below polls, which makes the figure coarse by up to about one 50 ms pause.
        QElapsedTimer since;
        since.start();
        auto selecting = screen->state().selectCanvas(0);
        co_await selecting;
        auto loaded = waitFor(
            [] {
                app::ExcalidrawScreen* shown = shownCanvas();
                return shown && shown->state()->isContentLoaded();
            },
            1200);
        const bool done = co_await loaded;
        answer(done ? QStringLiteral("ok canvas %1").arg(since.elapsed())
                    : QStringLiteral("error canvas not loaded"));
    } else if (command == QStringLiteral("uncanvas")) {
        // Leaves the open canvas for the first note and answers once its page is gone.
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        auto selecting = screen->state().selectNote(0);
        co_await selecting;
        // Searches all drawing screens, hidden ones too, where findWidget would see only visible
        // ones: a screen that is hidden but not yet deleted still counts as there.
        auto gone = waitFor([] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (!top->findChildren<app::ExcalidrawScreen*>().isEmpty()) return false;
            return true;
        });
        co_await gone;
        answer(QStringLiteral("ok uncanvas"));
    } else if (command == QStringLiteral("memory")) {
        answer(memoryLine());
    } else if (command == QStringLiteral("type")) {
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        // The document's length counts the line break that ends it, so the text goes in at length
        // - 1: "abc" with its break has length 4, and the new text lands at 3, right after the
        // "c".
        norv::richtext::RichTextController* editor = screen->state().controller();
        // At the end of the text, as the user types at the end of the note.
        editor->replaceText(editor->document().length() - 1, 0, rest);
        answer(QStringLiteral("ok type"));
    } else if (command == QStringLiteral("document")) {
        // Replaces the open note's content with the compact JSON of a delta (no spaces in it).
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        screen->state().controller()->setDocument(
            norv::richtext::Document::fromJson(QJsonDocument::fromJson(rest.toUtf8()).array()));
        // Runs after setDocument so that it works on the new content.
        screen->state().applyInlineTagStyles();
        answer(QStringLiteral("ok document"));
    } else if (command == QStringLiteral("graph")) {
        // Shows the graph as the sidebar's row does.
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        // The button is found by its object name, which must stay the same as in the sidebar.
        // click() runs the handlers a user's click would.
        auto* row = screen->findChild<QPushButton*>(QStringLiteral("graphViewRow"));
        if (row) row->click();
        auto shown = waitFor([screen] { return screen->state().showGraphView; });
        co_await shown;
        answer(QStringLiteral("ok graph"));
    } else if (command == QStringLiteral("kept")) {
        // Answers once the drawing page that the note screen keeps loaded for the next canvas has started
        // its editor, with the milliseconds waited: its load is work that ends, not the cost of being idle.
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        // Guarded, because the keeper may be destroyed while its page is loading. Null at this
        // point means that the screen has none.
        const QPointer<app::ExcalidrawPageKeeper> keeper(screen->findChild<app::ExcalidrawPageKeeper*>());
        if (!keeper) {
            answer(QStringLiteral("error no page is kept"));
            co_return;
        }
        QElapsedTimer since;
        since.start();
        // A keeper that has gone ends the wait too, instead of using up the full 60 s. The reply
        // tests it once more to tell that case from a page that is ready.
        auto ready = waitFor([keeper] { return !keeper || keeper->hasReadyPage(); }, 1200);
        const bool done = co_await ready;
        answer(done && keeper ? QStringLiteral("ok kept %1").arg(since.elapsed())
                              : QStringLiteral("error the kept page did not start its editor"));
    } else if (command == QStringLiteral("pdf")) {
        // The PDF file at the path given stored as the user's and shown in the viewer.
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        // The path is taken from `rest`, so it may contain spaces.
        QFile file(rest);
        if (!file.open(QIODevice::ReadOnly)) {
            answer(QStringLiteral("error unreadable ") + rest);
            co_return;
        }
        const QString user = currentUserId();
        // Files are stored under the user's id with the bare file name; the folder they were read
        // from is not kept.
        const QString path = user + QStringLiteral("/") + QFileInfo(rest).fileName();
        const norv::backend::StorageBucketApi bucket =
            norv::backend::BackendClient::instance().storage().from(QStringLiteral("pdf-documents"));
        // The upload comes before the row, so that the row does not point at a file that is not
        // there yet. An upload that throws ends the command with no row written.
        auto uploading = bucket.upload(path, file.readAll());
        co_await uploading;
        QJsonObject row;
        row.insert(QStringLiteral("file_name"), QFileInfo(rest).fileName());
        row.insert(QStringLiteral("user_id"), user);
        row.insert(QStringLiteral("status"), QStringLiteral("completed"));
        row.insert(QStringLiteral("storage_url"), bucket.getPublicUrl(path));
        auto inserting = insertRow(QStringLiteral("pdf_documents"), row);
        const QJsonObject stored = co_await inserting;
        auto loading = screen->state().loadPdfDocuments();
        co_await loading;
        auto opening = screen->state().navigateToPdf(stored.toVariantMap());
        co_await opening;
        answer(QStringLiteral("ok pdf ") + stored.value(QStringLiteral("id")).toString());
    } else if (command == QStringLiteral("steady")) {
        // Types a word every `first` ms at the end of the note until the program ends: "t<ms>" with the
        // milliseconds since the typing began.
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        const auto interval = std::chrono::milliseconds(first.toInt());
        // The timer's callback outlives this command and may outlive the screen; it then finds a
        // null pointer and types nothing.
        const QPointer<app::NoteScreen> typing(screen);
        QElapsedTimer since;
        since.start();
        // Held outside the coroutine, whose locals are gone once the command has answered. The
        // callback has its own copy of the clock with the same start, so a tick at 1500 ms types "
        // t1500".
        steadyTyping = norv::Timer::periodic(interval, [typing, since] {
            if (!typing) return;
            norv::richtext::RichTextController* editor = typing->state().controller();
            editor->replaceText(editor->document().length() - 1, 0,
                                QStringLiteral(" t%1").arg(since.elapsed()));
        });
        answer(QStringLiteral("ok steady"));
    } else if (command == QStringLiteral("shown")) {
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        answer(QStringLiteral("editor ") + screen->state().controller()->document().toPlainText());
    } else if (command == QStringLiteral("save")) {
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        // The reply comes after the save has ended. As commands do not overlap, a "stored" sent
        // next cannot read the note before that.
        auto saving = screen->state().saveNote();
        co_await saving;
        answer(QStringLiteral("ok save"));
    } else if (command == QStringLiteral("copy") || command == QStringLiteral("copies")) {
        // The newest temporary copy of a note as the preferences hold it ("copy"), or all of them, the oldest
        // first and parted by "|" ("copies"); both answer as "copy".
        auto opening = norv::Preferences::instance();
        norv::Preferences* preferences = co_await opening;
        QStringList copies;
        // A key without a string value adds an empty entry, so "none" is answered only when there
        // is no key at all.
        for (const QString& key : app::NoteScreenState::tempNoteKeys(*preferences, first))
            copies.append(preferences->getString(key).value_or(QString()));
        if (command == QStringLiteral("copy"))
            copies = copies.isEmpty() ? QStringList{} : QStringList{copies.last()};
        answer(QStringLiteral("copy ") +
               (copies.isEmpty() ? QStringLiteral("none") : copies.join(QLatin1Char('|'))));
    } else if (command == QStringLiteral("dialog")) {
        auto shown = waitFor([] { return findWidget<app::RecoveryDialog>() != nullptr; });
        co_await shown;
        app::RecoveryDialog* dialog = findWidget<app::RecoveryDialog>();
        // Stays empty when no dialog showed up in time; the reply is then the word "dialog" with
        // no text after it.
        QStringList texts;
        if (dialog)
            for (QLabel* label : dialog->findChildren<QLabel*>(QStringLiteral("dialogText")))
                texts.append(label->text());
        answer(QStringLiteral("dialog ") + texts.join(QLatin1Char('|')));
    } else if (command == QStringLiteral("restore")) {
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        // With no dialog on show nothing is clicked, and the command just waits until a note is
        // selected.
        if (app::RecoveryDialog* dialog = findWidget<app::RecoveryDialog>())
            dialog->button(QStringLiteral("복구"))->click();
        auto restored = waitFor([screen] { return screen->state().selectedNoteIndex != -1; });
        co_await restored;
        answer(QStringLiteral("editor ") + screen->state().controller()->document().toPlainText());
    } else if (command == QStringLiteral("click")) {
        // "click row <note id>": the note's row in the sidebar; "click editor": the editor's text, near its
        // top. Answers with the note open afterwards.
        auto finding = noteScreen();
        app::NoteScreen* screen = co_await finding;
        if (first == QStringLiteral("row")) {
            auto* view = screen->findChild<app::NoteTreeView*>();
            // The cast is unchecked and holds only while the view shows a NoteTreeModel directly.
            // A proxy model put in between would break it.
            const auto* model = view ? static_cast<const app::NoteTreeModel*>(view->model()) : nullptr;
            const QModelIndex row =
                model ? model->itemIndex(app::NoteTreeModel::Kind::Note, second) : QModelIndex();
            // The index is invalid when the screen has no tree view as well as when the model has
            // no such note.
            if (!row.isValid()) {
                answer(QStringLiteral("error no row for ") + second);
                co_return;
            }
            // visualRect is in the coordinates of the viewport, so the viewport and not the view
            // must be the target of the click.
            clickThroughWindow(view->viewport(), view->visualRect(row).center());
            auto opened = waitFor([screen, second] { return screen->state().openNoteId() == second; });
            co_await opened;
        } else {
            auto* editor = screen->findChild<norv::richtext::RichTextEditor*>(QStringLiteral("noteEditor"));
            // findChild returns hidden widgets too, so the visibility is tested separately.
            if (!editor || !editor->isVisible()) {
                answer(QStringLiteral("error no editor shown"));
                co_return;
            }
            clickThroughWindow(editor, QPoint(editor->width() / 2, 20));
        }
        answer(QStringLiteral("ok click ") + screen->state().openNoteId().value_or(QStringLiteral("none")));
    } else if (command == QStringLiteral("stored")) {
        const auto repo = norv::container().read(app::noteRepository);
        // Read through the repository and not from the editor, so it shows what has been saved and
        // leaves out typing that has not.
        auto reading = repo->getNote(first);
        const app::NoteModel note = co_await reading;
        QString text;
        // Joins the text of the operations and drops their formatting. An insert that is no
        // string, such as an embedded object, adds nothing.
        for (const QJsonValue& op : note.content.toArray())
            text += op.toObject().value(QStringLiteral("insert")).toString();
        answer(QStringLiteral("stored ") + text);
    } else {
        // A word that is not known gets a reply as well, so the other side does not wait for one
        // in vain.
        answer(QStringLiteral("unknown ") + command);
    }
}

// Turns a command's std::exception into an "error" reply. If it escaped instead, it would end
// drain() with busy_ still true, and no later command would be started.
QCoro::Task<void> runGuarded(QStringList words) {
    try {
        auto running = run(std::move(words));
        co_await running;
    } catch (const std::exception& error) {
        answer(QStringLiteral("error ") + norv::describeError(error));
    }
}

// Commands are run one after another, in the order they arrive.
class TestDriver : public QObject {
public:
    // Owned by the application object, which must exist already, and deleted with it. The notifier
    // is a member as well as a child; members are destroyed before the QObject base deletes its
    // children, so it is not deleted twice.
    TestDriver() : QObject(qApp), notifier_(STDIN_FILENO, QSocketNotifier::Read, this) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

private:
    void readInput() {
        char chunk[4096];
        // One read for each activation: it returns what is there, while a second could block the
        // event loop on an empty pipe. Whatever is left over activates the notifier again.
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // Zero is the end of the input and a negative value an error. At its end the input stays
        // readable, so an enabled notifier would fire without pause. Commands already queued still
        // run.
        if (got <= 0) {
            notifier_.setEnabled(false);
            return;
        }
        // Gathered as bytes and decoded by whole lines, because a chunk may end in the middle of a
        // UTF-8 character.
        pending_ += QByteArray(chunk, got);
        // Takes out each complete line and keeps the remainder: "save" with its line break
        // followed by "sho" queues "save" and leaves "sho" for the next read.
        for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
            queue_.append(QString::fromUtf8(pending_.left(end)));
            pending_.remove(0, end + 1);
        }
        // Lines that arrive while a command is suspended are only queued; the drain() already
        // running picks them up in its loop. A second one would let two commands overlap. The
        // returned task can be dropped, since a QCoro task starts at once and runs on without its
        // handle.
        if (!busy_) drain();
    }

    QCoro::Task<void> drain() {
        busy_ = true;
        while (!queue_.isEmpty()) {
            // Two spaces in a row give an empty word, so joining the words again in run() restores
            // the text exactly.
            const QStringList words = queue_.takeFirst().split(QLatin1Char(' '));
            auto running = runGuarded(words);
            co_await running;
        }
        busy_ = false;
    }

    QSocketNotifier notifier_;
    QByteArray pending_;
    QStringList queue_;
    // True from the start of drain() until the queue is empty, also while a command is suspended.
    bool busy_ = false;
};

}  // namespace

void startTestDriver() {
    // An unset variable or one that is no number reads as 0, so standard input is left alone
    // unless the value is 1.
    if (qEnvironmentVariableIntValue("NORV_TEST_DRIVER") != 1) return;
    // Not leaked: the constructor makes the application object its parent.
    new TestDriver();
}

}  // namespace norv::host
