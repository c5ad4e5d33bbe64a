// space_edit_bench: the space edit dialog on the embedded backend, with the document-parse and embedding
// services faked on 127.0.0.1.
//  - first paint of the dialog on a space of 500 sources with 10,000 accessible notes, and the time until
//    its stored lists and notes are loaded;
//  - the note picker over 10,000 candidates, from the press to its first paint, beside a plain QListView
//    of the same titles in a dialog;
//  - a save with a 100-page PDF (upload, parse, about 375 chunks embedded): total time, the longest time
//    the GUI thread did not answer, the statuses shown; beside the same calls made without the dialog;
//  - a new space made from the same PDF by the creation run: total time, the longest time the GUI thread
//    did not answer and the statuses shown per chunk; beside the document processor alone on that file.
// The save and the run are repeated --runs times in turns with their references (medians, longest stalls).
// The fake services answer on threads of their own.

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <ctime>

#include "app/common/env.h"
#include "app/common/services/document_parse_client.h"
#include "app/features/command/services/space_creation_run.h"
#include "app/features/command/services/space_vector_store_service.h"
#include "app/features/command/services/supabase_document_processor.h"
#include "app/features/command/view_models/spaces_view_model.h"
#include "app/features/command/views/spaces/space_edit_dialog.h"
#include "app/space_notes_bridge.h"
#include "bench/bench_account.h"
#include "bench/served_on_thread.h"
#include "platform/backend/embedded/embedded_functions.h"
#include "platform/state/state.h"
#include "tests/support/fake_document_parse_server.h"
#include "tests/support/fake_embedding_server.h"

namespace {

using norv::bench::await;
using norv::bench::ServedOnThread;
// Waits for events between its checks rather than spinning: a spinning window thread would take a core
// from the services it waits for.
using norv::bench::spinUntil;

// Runs the event loop until a task without a result ends.
void awaitDone(QCoro::Task<void> task) {
    await(norv::bench::detail::initialized(std::move(task)));
}

// Runs the event loop until the widget has painted once; gives the elapsed time of `timer` then.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// The longest gap between two turns of a 1 ms timer while it runs: how long the GUI thread did not answer;
// and the most processor time the GUI thread spent within one gap, which on a loaded machine tells the
// work done without answering from the time the thread waited for a core.
class StallMeter : public QObject {
public:
    StallMeter() {
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            longest_ = std::max(longest_, now - last_);
            longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
            last_ = now;
            lastCpu_ = cpu;
        });
    }
    void start() {
        clock_.start();
        last_ = 0;
        lastCpu_ = threadCpuNs();
        longest_ = 0;
        longestCpu_ = 0;
        timer_.start();
    }
    // Stops the meter; the longest gap in ms.
    double stopMs() {
        timer_.stop();
        return double(longest_) / 1e6;
    }
    // The most GUI-thread processor time within one gap of the last run, in ms.
    double longestCpuMs() const { return double(longestCpu_) / 1e6; }

private:
    static qint64 threadCpuNs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 lastCpu_ = 0;
    qint64 longest_ = 0;
    qint64 longestCpu_ = 0;
};

// The median of `values`.
double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QCoro::Task<void> insertAll(QString table, QJsonArray rows) {
    auto client = norv::backend::BackendClient::instance();
    for (qsizetype from = 0; from < rows.size(); from += 500) {
        QJsonArray batch;
        for (qsizetype i = from; i < std::min(rows.size(), from + 500); ++i) batch.append(rows[i]);
        auto inserting = client.from(table).insert(batch).execute();
        co_await inserting;
    }
}

QCoro::Task<QString> insertSpace(QString owner, QString storageId) {
    auto inserting = norv::backend::BackendClient::instance()
                         .from(QStringLiteral("spaces"))
                         .insert(QJsonObject{{"owner_id", owner},
                                             {"title", storageId},
                                             {"visibility", "members_only"},
                                             {"storage_id", storageId}})
                         .select(QStringLiteral("id"))
                         .single()
                         .execute();
    const QJsonValue row = co_await inserting;
    co_return row.toObject().value(QStringLiteral("id")).toString();
}

app::SpaceModel spaceOf(const QString& id, const QString& owner, const QString& storageId) {
    app::SpaceModel space;
    space.id = id;
    space.title = storageId;
    space.storageId = storageId;
    space.ownerId = owner;
    space.visibility = QStringLiteral("members_only");
    space.category = QStringLiteral("기타");
    return space;
}

// The calls of a one-document save, made one after the other without the dialog.
QCoro::Task<void> plainSave(QString spaceId, QString storageId, QString path,
                            std::shared_ptr<app::SpaceVectorStoreService> vectors) {
    auto client = norv::backend::BackendClient::instance();
    app::SupabaseDocumentProcessor processor(client, storageId, {},
                                             app::SupabaseDocumentProcessor::defaultExcelParserBaseUrl());
    app::PickedFile file{path, std::nullopt, QStringLiteral("plain.pdf")};
    auto uploading = processor.uploadFileToStorage(file);
    const QString fileId = co_await uploading;
    auto inserting = client.from(QStringLiteral("space_files"))
                         .insert(QJsonObject{{"file_id", fileId},
                                             {"space_id", spaceId},
                                             {"file_name", "plain.pdf"},
                                             {"file_ext", "pdf"},
                                             {"status", "pending"}})
                         .execute();
    co_await inserting;
    auto updating = client.from(QStringLiteral("spaces"))
                        .update(QJsonObject{{"title", storageId}})
                        .eq(QStringLiteral("id"), spaceId)
                        .execute();
    co_await updating;
    auto parsing = processor.callUpstageDocumentParse(file);
    const std::optional<QJsonObject> reply = co_await parsing;
    const QString text = app::document_parse::extractText(reply.value_or(QJsonObject())).value_or(QString());
    auto storing = vectors->processSpaceDocument(text, fileId, QStringLiteral("plain.pdf"), spaceId);
    co_await storing;
    auto marking = client.from(QStringLiteral("space_files"))
                       .update(QJsonObject{{"status", "processed"}})
                       .eq(QStringLiteral("file_id"), fileId)
                       .execute();
    co_await marking;
}

int run(const QCommandLineParser& parser) {
    const int noteCount = parser.value(QStringLiteral("notes")).toInt();
    const int sourceCount = parser.value(QStringLiteral("sources")).toInt();
    QTemporaryDir dir;
    const QString owner = norv::bench::openBenchAccount(dir.filePath(QStringLiteral("backend")),
                                                        parser.value(QStringLiteral("schema")));

    ServedOnThread<norv::test::FakeDocumentParseServer> upstage;
    ServedOnThread<norv::test::FakeEmbeddingServer> embeddings;
    {
        QFile env(dir.filePath(QStringLiteral(".env")));
        env.open(QIODevice::WriteOnly);
        env.write("OPENAI_BASE_URL=" + embeddings->baseUrl().toEncoded() +
                  "\nUPSTAGE_API_URL=" + upstage->baseUrl().toEncoded() + "\n");
        env.close();
        awaitDone(app::loadEnv(env.fileName()));
        QFile keys(norv::backend::EmbeddedFunctions::keysFile(dir.filePath(QStringLiteral("backend"))));
        keys.open(QIODevice::WriteOnly);
        keys.write(QJsonDocument(QJsonObject{{"OPENAI_API_KEY", embeddings->apiKey},
                                             {"UPSTAGE_API_KEY", upstage->apiKey}})
                       .toJson());
    }

    // --- Seeds ---
    const QString spaceId = await(insertSpace(owner, QStringLiteral("big")));
    QJsonArray sources;
    for (int i = 0; i < sourceCount; ++i) {
        const int kind = i % 3;
        QJsonObject row{{"file_id", QStringLiteral("f%1").arg(i)},
                        {"space_id", spaceId},
                        {"file_name", QStringLiteral("source %1.pdf").arg(i)},
                        {"file_ext", kind == 2 ? "note" : "pdf"},
                        {"status", "processed"}};
        if (kind == 1) {
            row.insert("file_ext", "youtube");
            row.insert("url", QStringLiteral("https://youtu.be/x%1").arg(i));
            row.insert("title", QStringLiteral("video %1").arg(i));
            row.insert("author", QStringLiteral("channel"));
        }
        sources.append(row);
    }
    awaitDone(insertAll(QStringLiteral("space_files"), sources));
    QJsonArray notes;
    for (int i = 0; i < noteCount; ++i)
        notes.append(QJsonObject{{"title", QStringLiteral("Note %1 about the quarterly figures").arg(i)},
                                 {"creator_id", owner},
                                 {"content", QJsonArray{QJsonObject{{"insert", "text\n"}}}}});
    awaitDone(insertAll(QStringLiteral("notes"), notes));
    const auto access = app::makeSpaceNotesAccess();
    QWidget window;
    window.resize(1400, 900);
    window.show();
    spinUntil([&] { return window.isVisible(); });

    // --- First paint ---
    std::vector<double> paints, loads;
    app::SpaceEditDialog* dialog = nullptr;
    for (int runIndex = 0; runIndex < 4; ++runIndex) {
        norv::container().invalidate(app::spaceFileInfosProvider(spaceId));
        QElapsedTimer timer;
        timer.start();
        dialog = new app::SpaceEditDialog(spaceOf(spaceId, owner, QStringLiteral("big")), access, &window);
        PaintWatch watch(dialog);
        dialog->show();
        spinUntil([&] { return watch.painted; });
        const double painted = msSince(timer);
        spinUntil([&] {
            return !dialog->notesLoading() && dialog->storedFiles().hasValue() &&
                   dialog->availableNotes().size() == noteCount;
        });
        const double loaded = msSince(timer);
        if (runIndex > 0) {
            paints.push_back(painted);
            loads.push_back(loaded);
        }
        if (runIndex < 3) delete dialog;
    }
    std::sort(paints.begin(), paints.end());
    std::sort(loads.begin(), loads.end());
    std::printf(
        "edit dialog, %d sources, %d notes: first paint %.1f ms (median of 3), sources and notes "
        "loaded %.1f ms\n",
        sourceCount, noteCount, paints[1], loads[1]);

    // --- Note picker ---
    std::vector<double> pickers, plains;
    for (int runIndex = 0; runIndex < 4; ++runIndex) {
        QDialog* opened = nullptr;
        const auto connection =
            QObject::connect(dialog, &app::SpaceEditDialog::dialogOpened, [&](QDialog* d) { opened = d; });
        QElapsedTimer timer;
        timer.start();
        dialog->_showAddNoteDialog();
        QObject::disconnect(connection);
        PaintWatch watch(opened);
        spinUntil([&] { return watch.painted; });
        const double picker = msSince(timer);
        opened->reject();
        QCoreApplication::processEvents();

        QStringList titles;
        timer.start();
        for (const app::OwnNote& note : dialog->availableNotes()) titles.append(note.title);
        QDialog plain(dialog);
        auto* layout = new QVBoxLayout(&plain);
        auto* view = new QListView;
        view->setUniformItemSizes(true);
        view->setModel(new QStringListModel(titles, view));
        layout->addWidget(view);
        plain.resize(opened ? 700 : 700, 540);
        PaintWatch plainWatch(&plain);
        plain.open();
        spinUntil([&] { return plainWatch.painted; });
        const double plainMs = msSince(timer);
        plain.reject();
        if (runIndex > 0) {
            pickers.push_back(picker);
            plains.push_back(plainMs);
        }
    }
    std::sort(pickers.begin(), pickers.end());
    std::sort(plains.begin(), plains.end());
    std::printf("note picker over %d candidates: %.1f ms to first paint; plain QListView %.1f ms (%.2fx)\n",
                noteCount, pickers[1], plains[1], pickers[1] / plains[1]);
    delete dialog;

    // --- Save with a 100-page PDF ---
    const QString paragraph = QStringLiteral("The quarter closed with revenue ahead of plan. ").repeated(64);
    upstage.onThread([&](norv::test::FakeDocumentParseServer* server) {
        for (int page = 1; page <= 100; ++page)
            server->reply.elements.append(
                {page, QStringLiteral("paragraph"), paragraph.left(3000), QString()});
    });
    QFile pdf(dir.filePath(QStringLiteral("report.pdf")));
    pdf.open(QIODevice::WriteOnly);
    pdf.write(QByteArray("%PDF-1.7\n") + QByteArray(2 * 1024 * 1024, 'x'));
    pdf.close();

    // Each case runs `rounds` times beside its reference, the two in turns (the reference first in every
    // other round), both under the stall meter, so that a machine shared with others weighs on both alike.
    const int rounds = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const auto vectors = norv::container().read(app::spaceVectorStoreServiceProvider);
    StallMeter stalls;
    QElapsedTimer timer;

    // The save: the dialog opened, its start-up reads done, the PDF queued; "저장" to the end of the save.
    std::vector<double> saveMs, savePlainMs;
    double saveStall = 0, saveStallCpu = 0, plainStall = 0, plainStallCpu = 0;
    QStringList statuses;
    qlonglong savedChunks = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool plain = (turn == 0) == (round % 2 == 0);
            const QString storage = QStringLiteral("%1%2").arg(plain ? "plain" : "save").arg(round);
            const QString space = await(insertSpace(owner, storage));
            if (plain) {
                stalls.start();
                timer.start();
                awaitDone(plainSave(space, storage, pdf.fileName(), vectors));
                savePlainMs.push_back(msSince(timer));
                plainStall = std::max(plainStall, stalls.stopMs());
                plainStallCpu = std::max(plainStallCpu, stalls.longestCpuMs());
                continue;
            }
            auto* saving = new app::SpaceEditDialog(spaceOf(space, owner, storage), access, &window);
            saving->show();
            spinUntil([&] {
                return !saving->membersLoading() && !saving->notesLoading() &&
                       saving->storedFiles().hasValue();
            });
            awaitDone(saving->addPickedFiles({pdf.fileName()}));
            statuses.clear();
            QObject::connect(saving->work().get(), &app::SpaceEditWork::changed, [&] {
                const QString status = saving->work()->status();
                if (!status.isEmpty() && (statuses.isEmpty() || statuses.last() != status))
                    statuses.append(status);
            });
            bool done = false;
            QObject::connect(saving, &app::SpaceEditDialog::actionEnded, [&] { done = true; });
            stalls.start();
            timer.start();
            saving->_onSaveChanges();
            spinUntil([&] { return done; });
            saveMs.push_back(msSince(timer));
            saveStall = std::max(saveStall, stalls.stopMs());
            saveStallCpu = std::max(saveStallCpu, stalls.longestCpuMs());
            delete saving;
            savedChunks = await(norv::backend::BackendClient::instance()
                                    .from(QStringLiteral("space_documents"))
                                    .select(QStringLiteral("id"))
                                    .eq(QStringLiteral("space_id"), space)
                                    .execute())
                              .toArray()
                              .size();
        }
    }
    std::printf(
        "save with a 100-page PDF (%lld chunks): %.0f ms (median of %d), longest GUI stall %.1f ms "
        "(%.1f ms of its processor time), %lld statuses shown; the same calls without the dialog %.0f ms "
        "(longest stall %.1f ms, %.1f ms of processor time) (%.2fx)\n",
        savedChunks, medianOf(saveMs), rounds, saveStall, saveStallCpu, qlonglong(statuses.size()),
        medianOf(savePlainMs), plainStall, plainStallCpu, medianOf(saveMs) / medianOf(savePlainMs));
    for (const QString& status : statuses) std::printf("  %s\n", qPrintable(status));

    // A new space made from the same PDF by the creation run, beside the document processor alone.
    const app::PickedFile picked{pdf.fileName(), std::nullopt, QStringLiteral("report.pdf")};
    std::vector<double> runMs, processorMs;
    double runStall = 0, runStallCpu = 0, processorStall = 0, processorStallCpu = 0;
    qlonglong chunkStatuses = 0, runStatusCount = 0;
    bool runFailed = false;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool alone = (turn == 0) == (round % 2 == 0);
            if (alone) {
                const QString storage = QStringLiteral("processor%1").arg(round);
                const QString space = await(insertSpace(owner, storage));
                app::SupabaseDocumentProcessor processor = app::SupabaseDocumentProcessor::forSpace(storage);
                stalls.start();
                timer.start();
                await(processor.processDocumentWithUpstage(picked, {}, space));
                processorMs.push_back(msSince(timer));
                processorStall = std::max(processorStall, stalls.stopMs());
                processorStallCpu = std::max(processorStallCpu, stalls.longestCpuMs());
                continue;
            }
            app::SpaceInfo info;
            info.title = QStringLiteral("run%1").arg(round);
            info.storageId = info.title;
            const auto creation = std::make_shared<app::SpaceCreationRun>(info);
            QStringList runStatuses;
            QObject::connect(creation.get(), &app::SpaceCreationRun::changed, [&] {
                const QString status = creation->status();
                if (!status.isEmpty() && (runStatuses.isEmpty() || runStatuses.last() != status))
                    runStatuses.append(status);
            });
            stalls.start();
            timer.start();
            const std::optional<app::SpaceCreationResult> made = await(creation->run({picked}, {}, {}));
            runMs.push_back(msSince(timer));
            runStall = std::max(runStall, stalls.stopMs());
            runStallCpu = std::max(runStallCpu, stalls.longestCpuMs());
            runFailed = runFailed || !made || made->hasErrors;
            chunkStatuses = 0;
            for (const QString& status : runStatuses)
                if (status.startsWith(QStringLiteral("임베딩 생성 중... ("))) ++chunkStatuses;
            runStatusCount = runStatuses.size();
        }
    }
    std::printf(
        "new space from a 100-page PDF: %.0f ms (median of %d), longest GUI stall %.1f ms (%.1f ms of its "
        "processor time), %lld chunk statuses of %lld shown%s; the document processor alone %.0f ms "
        "(longest stall %.1f ms, %.1f ms of processor time) (%.2fx)\n",
        medianOf(runMs), rounds, runStall, runStallCpu, chunkStatuses, runStatusCount,
        runFailed ? " (A RUN FAILED)" : "", medianOf(processorMs), processorStall, processorStallCpu,
        medianOf(runMs) / medianOf(processorMs));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QCommandLineParser parser;
    norv::bench::addAccountBenchOptions(parser, QStringLiteral("Rounds of the save and of the run."));
    parser.addOption({QStringLiteral("sources"), QStringLiteral("Stored sources."), QStringLiteral("count"),
                      QStringLiteral("500")});
    parser.process(application);
    return norv::bench::reportingFailures([&] { return run(parser); });
}
