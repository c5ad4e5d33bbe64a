#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/notes/models/folder_model.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/backend/backend_factory.h"
#include "platform/state/state.h"
#include "tests/app/shared/refusing_transport.h"
#include "tests/app/shared/router_window_fixture.h"
#include "tests/support/source_tree.h"

namespace app::test {

// Two accounts on the embedded backend, reached through a transport that can refuse one table's reads:
// bob, and ann (signed in when a test starts). Rows are written through the backend as their owner.
class NoteScreenFixture : public RouterWindowFixture {
protected:
    void SetUp() override {
        RouterWindowFixture::SetUp();
        // The fixture's own backend goes first, and the new one opens a folder of its own, so the two never
        // share a database file.
        awaitBackendWorkers();
        norv::backend::BackendServices services = norv::backend::createBackend(
            QStringLiteral("embedded:") + dir.filePath(QStringLiteral("notes-backend")),
            norv::test::sourcePath(QStringLiteral("backend/schema")), sessions);
        tables = std::make_shared<RefusingTransport>(
            services.tables, QString(), norv::backend::Operation::Select,
            norv::backend::BackendError(QStringLiteral("table unreachable"), {}, {}, {}, 503));
        services.tables = tables;
        norv::backend::BackendClient::initialize(services);
        wait(auth().initialize());
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    }

    // The whole note screen, shown and loaded, its notifications recorded from the start.
    std::unique_ptr<NoteScreen> loadedScreen() {
        std::unique_ptr<NoteScreen> screen;
        {
            const std::unique_ptr<WorkerGate> gate = holdWorker();
            screen = std::make_unique<NoteScreen>();
            record(screen->state());
        }
        screen->resize(1200, 800);
        screen->show();
        EXPECT_TRUE(waitLoaded());
        return screen;
    }

    static QString me() { return auth().currentUser()->value(QStringLiteral("id")).toString(); }
    void signIn(const QString& email) { wait(auth().signInWithPassword(email, kPassword)); }
    static std::shared_ptr<NoteRepository> repo() { return norv::container().read(noteRepository); }

    // A note of the signed-in user whose content is one line reading `text` (the title when empty).
    QString addNote(const QString& title, std::optional<QString> folder = std::nullopt, bool shared = false,
                    const QString& text = {}) {
        NoteModel note;
        note.title = title;
        note.content = QJsonArray{QJsonObject{{"insert", (text.isEmpty() ? title : text) + "\n"}}};
        note.creator = me();
        note.folder = std::move(folder);
        note.shared = shared;
        note.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0).addSecs(60 * counter++));
        return wait(repo()->insertNote(note)).value();
    }

    QString addFolder(const QString& name, std::optional<QString> parent = std::nullopt) {
        FolderModel folder;
        folder.name = name;
        folder.creator = me();
        folder.parent = std::move(parent);
        folder.createdAt = QDateTime(QDate(2026, 1, 1), QTime(8, 0).addSecs(60 * counter++));
        return wait(repo()->insertFolder(folder)).value();
    }

    QString addRow(const QString& table, QJsonObject row) {
        return wait(backend().from(table).insert(row).select().single().execute())
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }

    // An open merge request on `noteId` by the signed-in user, with its two fork copies (both titled "copy",
    // reading "copy"); its id.
    QString addMergeRequest(const QString& noteId) {
        const auto fork = [&] {
            return addRow(QStringLiteral("note_forks"),
                          QJsonObject{{"title", "copy"},
                                      {"content", QJsonArray{QJsonObject{{"insert", "copy\n"}}}},
                                      {"creator_id", me()},
                                      {"original_note_id", noteId}});
        };
        const QString previous = fork();
        const QString forked = fork();
        return addRow(QStringLiteral("merge_requests"), QJsonObject{{"original_note_id", noteId},
                                                                    {"previous_version_note_id", previous},
                                                                    {"forked_note_id", forked},
                                                                    {"title", "t"},
                                                                    {"description", "d"},
                                                                    {"creator_id", me()},
                                                                    {"status", "open"}});
    }

    QString addCanvas(const QString& title, std::optional<QString> folder = std::nullopt,
                      bool shared = false) {
        QJsonObject row{
            {"title", title},
            {"creator_id", me()},
            {"is_shared", shared},
            {"created_at", QStringLiteral("2026-01-01T10:%1:00").arg(counter++, 2, 10, QChar(u'0'))}};
        if (folder) row.insert(QStringLiteral("folder_id"), *folder);
        return addRow(QStringLiteral("canvases"), row);
    }

    QString addPdf(const QString& fileName, std::optional<QString> folder = std::nullopt) {
        QJsonObject row{
            {"file_name", fileName},
            {"user_id", me()},
            {"status", QStringLiteral("completed")},
            {"created_at", QStringLiteral("2026-01-01T11:%1:00").arg(counter++, 2, 10, QChar(u'0'))}};
        if (folder) row.insert(QStringLiteral("folder_id"), *folder);
        return addRow(QStringLiteral("pdf_documents"), row);
    }

    void deleteNoteAs(const QString& email, const QString& noteId, const QString& ownerId) {
        signIn(email);
        wait(repo()->deleteNote(noteId, ownerId));
    }

    // Holds the embedded worker until the gate goes. A request answered before its coroutine suspends
    // changes a state inside its constructor already, so tests that record a state's notifications from
    // the start build it while the worker is held.
    std::unique_ptr<WorkerGate> holdWorker() { return std::make_unique<WorkerGate>(tables->inner()); }

    // Records every change notification of `state`, in order.
    void record(NoteScreenState& state) {
        changes.clear();
        QObject::connect(&state, &NoteScreenState::changed,
                         [this](NoteScreenState::Changes what) { changes.append(what); });
    }
    int count(NoteScreenState::Change change) const {
        int n = 0;
        for (NoteScreenState::Changes what : changes) n += what.testFlag(change) ? 1 : 0;
        return n;
    }
    // Position of the first notification carrying `change`, or -1.
    qsizetype firstOf(NoteScreenState::Change change) const {
        for (qsizetype i = 0; i < changes.size(); ++i)
            if (changes[i].testFlag(change)) return i;
        return -1;
    }
    // Waits for the start-up loads of a recorded state: the four lists and the two accessible lists.
    bool waitLoaded() {
        const bool loaded = waitUntil(
            [this] { return count(NoteScreenState::Pdfs) >= 1 && count(NoteScreenState::Accessible) >= 2; });
        return loaded;
    }

    std::shared_ptr<RefusingTransport> tables;
    QString bob;
    QString ann;
    QList<NoteScreenState::Changes> changes;
    int counter = 0;
};

}  // namespace app::test
