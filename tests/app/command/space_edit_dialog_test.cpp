/*
 * Exercises the dialog that edits an existing space, from queueing files, videos and notes to
 * saving, deleting and changing members, against an embedded backend and fake outside services. A
 * case usually makes its rows, opens the dialog over the fixture's window, fills the queues held
 * by the dialog's shared work object and awaits the save. The save stores the content first, then
 * updates the space and its members, and embeds last, so a case can find rows that exist but are
 * not yet processed. After a success the dialog is gone and its bar is on the window; after a
 * failure it stays open with the bar on itself. Rows, chunks and stored objects are read back from
 * the backend rather than from the widgets.
 */
#include "app/features/command/views/spaces/space_edit_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/views/spaces/source_list.h"
#include "app/space_notes_bridge.h"
#include "platform/async/fake_clock.h"
#include "tests/app/command/space_rows.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/app/shared/service_keys_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_document_parse_server.h"
#include "tests/support/fake_embedding_server.h"
#include "tests/support/fake_transcript_server.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::ConsoleCapture;
using norv::test::FakeDocumentParseServer;
using norv::test::FakeEmbeddingServer;
using norv::test::FakeOEmbedServer;
using norv::test::FakeTranscriptServer;

// The id at its end is the key under which the fixture registers the video's title and channel.
const QString kEditedVideoUrl = QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ");

// The text of the bar the widget's window shows; empty without one.
QString barOf(QWidget* widget) {
    // Used for the bar over a dialog that is still open; barText() reads the one on the fixture's
    // window, where it is found after the dialog has closed.
    SnackBar* bar = SnackBar::current(widget);
    return bar ? bar->text() : QString();
}

// The edit dialog as a real widget offscreen over the embedded backend, the real vector store and the fake
// outside services.
class SpaceEditDialogTest : public ServiceKeysFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        carol = addUser(QStringLiteral("carol@example.com"), QStringLiteral("carol"));
        // Ann is added last and the cases then act as her; those that switch to Bob come back with
        // signIn(kEmail).
        ann = addUser(kEmail, QStringLiteral("ann"));
        useEnv("OPENAI_BASE_URL=" + embeddings.baseUrl().toEncoded() +
               "\nUPSTAGE_API_URL=" + upstage.baseUrl().toEncoded() + "\n");
        writeKeys({{"OPENAI_API_KEY", embeddings.apiKey}, {"UPSTAGE_API_KEY", upstage.apiKey}});
        upstage.reply.elements = {{1, "paragraph", "quarterly report text", ""}};
        // The title given here becomes the video's name: its row is later looked up as "노래 영상",
        // and the channel is stored as the author.
        oembed.videos.insert(QStringLiteral("dQw4w9WgXcQ"),
                             {QStringLiteral("노래 영상"), QStringLiteral("채널")});
        spaceId = addSpaceRow(ann, QStringLiteral("team"), QStringLiteral("members_only"));
        window.resize(1200, 800);
        window.show();
        // A fatal failure during set-up keeps the case's body from running, so no case works
        // without its folder.
        ASSERT_TRUE(files.isValid());
    }

    SpaceModel space(QStringList members = {}) const {
        // Describes the row made in SetUp. The storage id "team" is also the folder that
        // storedObjects() lists, so the two have to stay alike. `members` holds the user ids the
        // dialog is told about at the start.
        SpaceModel model;
        model.id = spaceId;
        model.title = QStringLiteral("team");
        model.description = QStringLiteral("설명");
        model.storageId = QStringLiteral("team");
        model.ownerId = ann;
        model.visibility = QStringLiteral("members_only");
        model.category = QStringLiteral("법률");
        model.members = std::move(members);
        return model;
    }

    // A dialog over the window, deleted on close; its start-up reads have finished.
    SpaceEditDialog* openDialog(const SpaceModel& model) {
        // The transcript and video-info addresses are passed in directly, while those of the
        // embedding and parse services come from the environment set in SetUp.
        SpaceEditWork::Services services;
        services.transcriptBaseUrl = transcripts.baseUrl().toString();
        services.oEmbedEndpoint = oembed.endpoint();
        auto* dialog = new SpaceEditDialog(model, makeSpaceNotesAccess(), &window, services);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        // The work may report a change without a new status, so empty texts and immediate repeats
        // are left out and `statuses` reads as the sequence of steps. The dialog is the
        // connection's context, which ends the recording when the dialog is deleted.
        QObject::connect(dialog->work().get(), &SpaceEditWork::changed, dialog, [this, dialog] {
            const QString status = dialog->work()->status();
            if (!status.isEmpty() && (statuses.isEmpty() || statuses.constLast() != status))
                statuses.append(status);
        });
        // These are EXPECTs because the function returns a pointer, so a load that does not finish
        // is reported but the dialog is still handed back.
        EXPECT_TRUE(waitUntil([&] { return !dialog->membersLoading() && !dialog->notesLoading(); }));
        EXPECT_TRUE(waitUntil([&] { return dialog->storedFiles().hasValue(); }));
        return dialog;
    }

    // The default content is a short header; the text that ends up embedded is whatever the fake
    // parse server is set to reply.
    QString writeFile(const QString& name, const QByteArray& bytes = "%PDF-1.7 report") {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // Stores a note and gives it back in the form the queue takes. The id has to be the backend's,
    // because the file ids of stored notes are built around it.
    OwnNote note(const QString& title, QJsonArray content, const QString& creator = {}) {
        const QJsonObject row =
            wait(backend()
                     .from(QStringLiteral("notes"))
                     .insert(QJsonObject{{"title", title},
                                         {"creator_id", creator.isEmpty() ? ann : creator},
                                         {"content", content}})
                     .select()
                     .single()
                     .execute())
                .toObject();
        return {row["id"].toString(), title, content, ann, false, 0, QDateTime::currentDateTime()};
    }

    // Sorted by creation time, so the index of a row tells when it was stored; the first save case
    // depends on this for its file, video and note.
    QList<QJsonObject> fileRows() {
        QList<QJsonObject> out;
        for (const QJsonValue& row : wait(backend()
                                              .from(QStringLiteral("space_files"))
                                              .select()
                                              .eq(QStringLiteral("space_id"), spaceId)
                                              .order(QStringLiteral("created_at"))
                                              .execute())
                                         .toArray())
            out.append(row.toObject());
        return out;
    }
    QJsonObject rowNamed(const QString& name) {
        for (const QJsonObject& row : fileRows())
            if (row["file_name"].toString() == name) return row;
        // Without a match the caller gets an empty object, whose fields read as empty strings, so
        // a missing row fails a status check instead of crashing.
        return {};
    }
    // Names of the uploaded objects in the space's folder; a row in the table of the same name
    // does not by itself mean there is an object.
    QStringList storedObjects() {
        QStringList names;
        for (const auto& object :
             wait(backend().storage().from(QStringLiteral("space_files")).list(QStringLiteral("team"))))
            names.append(object.name);
        return names;
    }
    QStringList memberRows() {
        QStringList out;
        for (const QJsonValue& row : wait(backend()
                                              .from(QStringLiteral("space_members"))
                                              .select()
                                              .eq(QStringLiteral("space_id"), spaceId)
                                              .execute())
                                         .toArray())
            out.append(row["user_id"].toString() + u':' + row["role"].toString());
        out.sort();
        return out;
    }
    void addMemberRow(const QString& userId, const QString& role = QStringLiteral("member")) {
        wait(backend()
                 .from(QStringLiteral("space_members"))
                 .insert(QJsonObject{{"space_id", spaceId}, {"user_id", userId}, {"role", role}})
                 .execute());
    }
    static void signIn(const QString& email) { wait(auth().signInWithPassword(email, kPassword)); }
    QString barText() const {
        // The lookup takes a non-const widget and this method is const, hence the cast; the window
        // is not changed.
        SnackBar* bar = SnackBar::current(const_cast<QWidget*>(&window));
        return bar ? bar->text() : QString();
    }
    // Runs `open` and hands back the dialog it opened.
    static QDialog* opened(SpaceEditDialog* owner, const std::function<void()>& open) {
        // Stays null when `open` shows no dialog, which one case checks for on purpose. The signal
        // must come while open() runs, as the connection ends right after it.
        QDialog* found = nullptr;
        const auto connection =
            QObject::connect(owner, &SpaceEditDialog::dialogOpened, [&](QDialog* dialog) { found = dialog; });
        open();
        QObject::disconnect(connection);
        return found;
    }

    ScopedProviderKeys providerKeys;
    FakeEmbeddingServer embeddings;
    FakeDocumentParseServer upstage;
    FakeTranscriptServer transcripts;
    FakeOEmbedServer oembed;
    QTemporaryDir files;
    // Declared after the servers and the folder, so it is destroyed before them, along with any
    // dialog still parented to it.
    QWidget window;
    QString ann, bob, carol, spaceId;
    QStringList statuses;
};

// --- The save ---

TEST_F(SpaceEditDialogTest, ADocumentAVideoAndANoteAreStoredThenEmbeddedWithTheirStatuses) {
    // Text, an image embed and text again, so the stored chunk shows how an embed is written
    // between two inserts.
    const OwnNote meeting =
        note(QStringLiteral("회의"),
             {QJsonObject{{"insert", "첫 줄\n"}}, QJsonObject{{"insert", QJsonObject{{"image", "a.png"}}}},
              QJsonObject{{"insert", "끝\n"}}});
    SpaceEditDialog* dialog = openDialog(space());
    QPointer<SpaceEditDialog> alive(dialog);
    wait(dialog->addPickedFiles({writeFile(QStringLiteral("report.pdf"))}));
    // The queue is filled directly, passing by the URL dialog, which has a case of its own.
    dialog->work()->pendingYouTubeUrls.append(kEditedVideoUrl);
    dialog->work()->pendingNotes.append(meeting);
    dialog->titleField()->setText(QStringLiteral("  새 제목 "));
    wait(dialog->_onSaveChanges());

    // Two rounds over the same three items: the first stores each one, then come the space and its
    // members, and the second embeds. The video goes by its address in the first round and by its
    // title in the second, since the title is known by then. The document alone has a step for
    // text extraction.
    const QStringList expected = {QStringLiteral("파일 업로드 중..."),
                                  QStringLiteral("파일 업로드 중 (1/3): report.pdf"),
                                  QStringLiteral("YouTube 처리 중 (2/3): ") + kEditedVideoUrl,
                                  QStringLiteral("노트 처리 중 (3/3): 회의"),
                                  QStringLiteral("공간 정보 업데이트 중..."),
                                  QStringLiteral("멤버십 정보 업데이트 중..."),
                                  QStringLiteral("벡터 임베딩 생성 중..."),
                                  QStringLiteral("벡터 임베딩 생성 중 (1/3): report.pdf"),
                                  QStringLiteral("문서 텍스트 추출 중... - report.pdf"),
                                  QStringLiteral("벡터 임베딩 생성 중... - report.pdf"),
                                  QStringLiteral("벡터 임베딩 생성 중 (2/3): youtube_노래 영상"),
                                  QStringLiteral("벡터 임베딩 생성 중... - 노래 영상"),
                                  QStringLiteral("벡터 임베딩 생성 중 (3/3): note_회의"),
                                  QStringLiteral("벡터 임베딩 생성 중... - 회의")};
    EXPECT_EQ(statuses, expected);
    // Success closes the dialog and so deletes it; the bar has to be read from the window.
    ASSERT_TRUE(waitUntil([&] { return !alive; }));
    EXPECT_EQ(barText(), QStringLiteral("공간이 성공적으로 업데이트되었습니다."));

    const QList<QJsonObject> rows = fileRows();
    ASSERT_EQ(rows.size(), 3);
    for (const QJsonObject& row : rows) EXPECT_EQ(row["status"].toString(), QStringLiteral("processed"));
    EXPECT_EQ(rows[0]["file_ext"].toString(), QStringLiteral("pdf"));
    EXPECT_EQ(rows[1]["file_ext"].toString(), QStringLiteral("youtube"));
    EXPECT_EQ(rows[1]["title"].toString(), QStringLiteral("노래 영상"));
    EXPECT_EQ(rows[1]["author"].toString(), QStringLiteral("채널"));
    // A note's file id has the form "note_<note id>_<suffix>", so the part at index 1 between
    // underscores is the note's id.
    EXPECT_EQ(rows[2]["file_id"].toString().section(u'_', 1, 1), meeting.id);
    // The transcript carries no time marks; the note is its inserts, an embed as its map.
    EXPECT_EQ(spaceChunks(rows[1]["file_id"].toString()).value(0)["content"].toString(),
              QStringLiteral("첫 번째 문장\n\n두 번째 문장"));
    EXPECT_EQ(
        spaceChunks(rows[1]["file_id"].toString()).value(0)["metadata"].toObject()["source_type"].toString(),
        QStringLiteral("youtube"));
    EXPECT_TRUE(spaceChunks(rows[2]["file_id"].toString())
                    .value(0)["content"]
                    .toString()
                    .contains(QStringLiteral("첫 줄\n{image: a.png}끝")));
    EXPECT_TRUE(spaceChunks(rows[0]["file_id"].toString())
                    .value(0)["content"]
                    .toString()
                    .contains(QStringLiteral("quarterly report text")));
    // The document is the one upload among the three; the video and the note have rows but no
    // object.
    EXPECT_EQ(storedObjects().size(), 1);
    EXPECT_EQ(storedRow(QStringLiteral("spaces"), spaceId)["title"].toString(), QStringLiteral("새 제목"));
    // The reduced request: only the address.
    EXPECT_EQ(transcripts.bodies().value(0),
              QJsonDocument(QJsonObject{{"url", kEditedVideoUrl}}).toJson(QJsonDocument::Compact));
}

TEST_F(SpaceEditDialogTest, WithoutNewContentNoPanelShowsAndTheDialogClosesWithTrue) {
    SpaceEditDialog* dialog = openDialog(space());
    QPointer<SpaceEditDialog> alive(dialog);
    bool panelSeen = false;
    // The panel could be shown and hidden again before the save returns, so it is looked at on
    // every change and one sighting is remembered.
    QObject::connect(dialog->work().get(), &SpaceEditWork::changed, dialog,
                     [&] { panelSeen = panelSeen || dialog->processingPanel()->isVisible(); });
    int result = -1;
    // The result is caught from the signal, as the dialog deletes itself on closing and cannot be
    // asked afterwards.
    QObject::connect(dialog, &QDialog::finished, [&](int code) { result = code; });
    // A changed category with nothing queued still has to be written, which the stored row
    // confirms below.
    dialog->categoryBox()->setCurrentText(QStringLiteral("재무"));
    wait(dialog->_onSaveChanges());
    EXPECT_FALSE(panelSeen);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(barText(), QStringLiteral("공간이 성공적으로 업데이트되었습니다."));
    EXPECT_EQ(storedRow(QStringLiteral("spaces"), spaceId)["category"].toString(), QStringLiteral("재무"));
    EXPECT_TRUE(fileRows().isEmpty());
}

struct TranscriptCase {
    const char* name;
    // The HTTP status the transcript server answers with.
    int status;
    // The value of the "success" flag inside the reply's body, independent of the HTTP status.
    bool success;
    // Whether the video is expected to end up as a processed row.
    bool stored;
};

class SpaceEditTranscripts : public SpaceEditDialogTest,
                             public ::testing::WithParamInterface<TranscriptCase> {};

TEST_P(SpaceEditTranscripts, AnAnswerWithoutTranscriptDropsTheAddressAndTheBarNamesIt) {
    // What decides is the HTTP status and not the flag: 500 and 404 drop the address, while a 200
    // with "success": false still carries a transcript and is stored.
    transcripts.reply.status = GetParam().status;
    if (!GetParam().success) {
        // A readable transcript that says it failed.
        QJsonObject reply = FakeTranscriptServer::transcriptJson(transcripts.reply, kEditedVideoUrl);
        reply.insert(QStringLiteral("success"), false);
        transcripts.reply.rawBody = QJsonDocument(reply).toJson();
    }
    SpaceEditDialog* dialog = openDialog(space());
    QPointer<SpaceEditDialog> alive(dialog);
    dialog->work()->pendingYouTubeUrls.append(kEditedVideoUrl);
    // Set up just before the save so that it counts the lines the save logs.
    ConsoleCapture console;
    wait(dialog->_onSaveChanges());
    // The dialog closes in every case: an address without a transcript is left out and named in
    // the bar, but it does not fail the save.
    ASSERT_TRUE(waitUntil([&] { return !alive; }));
    if (GetParam().stored) {
        ASSERT_EQ(fileRows().size(), 1);
        EXPECT_EQ(fileRows().first()["status"].toString(), QStringLiteral("processed"));
        EXPECT_EQ(barText(), QStringLiteral("공간이 성공적으로 업데이트되었습니다."));
    } else {
        EXPECT_TRUE(fileRows().isEmpty());
        EXPECT_TRUE(barText().contains(QStringLiteral("자막을 가져오지 못한 YouTube: ") + kEditedVideoUrl))
            << barText().toStdString();
        EXPECT_EQ(console.count(QStringLiteral("YouTube 자막 추출 실패 (HTTP %1)").arg(GetParam().status)),
                  1);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SpaceEditTranscripts,
                         ::testing::Values(TranscriptCase{"ServerError", 500, true, false},
                                           TranscriptCase{"NotFound", 404, true, false},
                                           TranscriptCase{"SuccessFalse", 200, false, true}),
                         norv::test::CaseName());

TEST_F(SpaceEditDialogTest, AnEmptyVideoIdFailsTheSaveAndTheDialogStaysWithTheAddressQueued) {
    // The answer arrives but names no video. Unlike a refused request, this fails the save as a
    // whole.
    transcripts.reply.videoId = QString();
    SpaceEditDialog* dialog = openDialog(space());
    dialog->work()->pendingYouTubeUrls.append(kEditedVideoUrl);
    wait(dialog->_onSaveChanges());
    EXPECT_TRUE(dialog->isVisible());
    // The dialog stays open, so the failure bar is on the dialog and not on the window.
    ASSERT_NE(SnackBar::current(dialog), nullptr);
    EXPECT_TRUE(barOf(dialog).startsWith(QStringLiteral("업데이트 실패: ")));
    // The address is still queued, the save button works again and no row was written, so the user
    // can simply try once more.
    EXPECT_EQ(dialog->work()->pendingYouTubeUrls, QStringList{kEditedVideoUrl});
    EXPECT_TRUE(fileRows().isEmpty());
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    EXPECT_FALSE(dialog->processingPanel()->isVisible());
    dialog->close();
}

TEST_F(SpaceEditDialogTest, AnEmptyNoteKeepsItsRowPending) {
    // A note with a title and no inserts gives the embedding round nothing to work on.
    const OwnNote empty = note(QStringLiteral("빈 노트"), {});
    SpaceEditDialog* dialog = openDialog(space());
    dialog->work()->pendingNotes.append(empty);
    ConsoleCapture console;
    wait(dialog->_onSaveChanges());
    ASSERT_EQ(fileRows().size(), 1);
    // The row was made in the storing round, before the lack of text mattered, and keeps the state
    // it was created with. The log names the note with its "note_" prefix.
    EXPECT_EQ(fileRows().first()["status"].toString(), QStringLiteral("pending"));
    EXPECT_EQ(console.count(QStringLiteral("❌ 노트 파일 bytes가 없음: note_빈 노트")), 1);
}

TEST_F(SpaceEditDialogTest, AParseThatNeverAnswersEndsErrorAndTheRestGoesOn) {
    // The server takes the request but holds back the start of its answer, so the call can end by
    // its time limit alone.
    upstage.reply.holdHead = true;
    const OwnNote meeting = note(QStringLiteral("회의"), {QJsonObject{{"insert", "내용\n"}}});
    SpaceEditDialog* dialog = openDialog(space());
    QPointer<SpaceEditDialog> alive(dialog);
    wait(dialog->addPickedFiles({writeFile(QStringLiteral("slow.pdf"))}));
    dialog->work()->pendingNotes.append(meeting);
    norv::FakeClock clock(QDateTime::currentDateTimeUtc());
    // Installed after the dialog has loaded and the file is queued, so the frozen time covers just
    // the save.
    norv::ScopedClock scoped(clock);
    ConsoleCapture console;
    // Started without waiting: the save has to be under way before the clock can be moved past its
    // limit.
    auto saving = dialog->_onSaveChanges();
    // The request must have reached the server first; an earlier advance would pass before the
    // limit had begun to count.
    ASSERT_TRUE(upstage.http.waitForRequests(1));
    // One second beyond the 120 the log line names.
    clock.advance(std::chrono::seconds(121));
    wait(std::move(saving));
    ASSERT_TRUE(waitUntil([&] { return !alive; }));
    EXPECT_EQ(rowNamed(QStringLiteral("slow.pdf"))["status"].toString(), QStringLiteral("error"));
    EXPECT_EQ(rowNamed(QStringLiteral("회의"))["status"].toString(), QStringLiteral("processed"));
    // The upload stays in storage although its text could not be read; the row is what records the
    // failure.
    EXPECT_EQ(storedObjects().size(), 1);
    EXPECT_EQ(console.count(QStringLiteral("❌ Upstage API 타임아웃 (120초)")), 1);
    EXPECT_EQ(console.count(QStringLiteral("❌ Upstage API 호출 중 예외 발생: API 호출 타임아웃")), 1);
    EXPECT_EQ(console.count(QStringLiteral("❌ 예외 타입: HttpError")), 1);
    // The held answer is let go once the checks are done, before the server goes down with the
    // fixture.
    upstage.reply.holdHead = false;
    upstage.http.releaseHeld();
}

// What the log says of each kind of answer the parse call can get.
TEST_F(SpaceEditDialogTest, TheParseCallLogsTheStatusAndWhatWentWrong) {
    struct Case {
        const char* name;
        int status;
        QByteArray rawBody;
        QStringList lines;
    };
    // The three outcomes of a parse: a refused status, a good status with an unreadable body, and
    // a usable reply. An empty rawBody leaves the server to build its normal answer from the
    // elements set in SetUp.
    const QList<Case> cases = {
        {"server error",
         500,
         {},
         {"📥 Upstage API 응답: 500", "❌ Upstage API 호출 실패: 500", "❌ 응답 내용: "}},
        {"broken body", 200, "{not json", {"📥 Upstage API 응답: 200", "❌ 응답 파싱 완전 실패: "}},
        {"text", 200, {}, {"📥 Upstage API 응답: 200", "✅ 텍스트 추출 완료: 1개 요소, "}},
    };
    // Built by hand with the fake address and an empty vectorizer, as nothing is embedded here.
    const SupabaseDocumentProcessor processor(backend(), QStringLiteral("box"), {}, QString(),
                                              upstage.baseUrl().toString());
    for (const Case& c : cases) {
        // Both fields are set on every pass, so the broken body does not carry over into the next
        // case.
        upstage.reply.status = c.status;
        upstage.reply.rawBody = c.rawBody;
        ConsoleCapture console;
        const std::optional<QString> text = wait(SpaceEditWork::parseDocument(
            processor, PickedFile{std::nullopt, QByteArray("%PDF-1.7"), "a.pdf"}));
        // Text comes back for the last case alone. The broken body shows that a status of 200 is
        // not enough.
        EXPECT_EQ(text.has_value(), QString::fromUtf8(c.name) == QStringLiteral("text")) << c.name;
        EXPECT_EQ(console.count(QStringLiteral("📤 Upstage API 요청 시작...")), 1) << c.name;
        for (const QString& line : c.lines)
            EXPECT_EQ(console.count(line), 1) << c.name << " " << line.toStdString();
    }
}

TEST_F(SpaceEditDialogTest, ClosingDuringASaveLetsItFinishWithoutBarOrResult) {
    // The transcript is held so that the save stands still at a known point while the dialog is
    // closed.
    transcripts.reply.hold = true;
    SpaceEditDialog* dialog = openDialog(space());
    QPointer<SpaceEditDialog> alive(dialog);
    dialog->work()->pendingYouTubeUrls.append(kEditedVideoUrl);
    // Shares ownership of the work, so its progress can be followed after the dialog has been
    // deleted.
    const std::shared_ptr<SpaceEditWork> work = dialog->work();
    int result = -1;
    QObject::connect(dialog, &QDialog::finished, [&](int code) { result = code; });
    auto saving = dialog->_onSaveChanges();
    // Makes sure the save has got as far as the transcript request, so the click really falls in
    // the middle of it.
    ASSERT_TRUE(transcripts.http.waitForRequests(1));
    // Closing stays possible during a save, while a second save is blocked.
    EXPECT_TRUE(dialog->closeButton()->isEnabled());
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    // The dialog ends as rejected at the click, without waiting for the save to come to its end.
    EXPECT_EQ(result, QDialog::Rejected);
    transcripts.reply.hold = false;
    transcripts.http.releaseHeld();
    // The work runs on without its dialog; when it is done the row is processed, but no bar has
    // appeared on the window.
    ASSERT_TRUE(waitUntil([&] { return !work->isSaving(); }));
    wait(std::move(saving));
    EXPECT_EQ(barText(), QString());
    ASSERT_EQ(fileRows().size(), 1);
    EXPECT_EQ(fileRows().first()["status"].toString(), QStringLiteral("processed"));
}

// --- Mends ---

TEST_F(SpaceEditDialogTest, LikeNamedNotesAndPrefixedFileNamesEachEmbedIntoTheirOwnRow) {
    // The names are chosen to collide: two notes called "x" beside a file "note_x.pdf", and a note
    // and a file both called "plan.pdf". Pairing content with rows by name would mix them up, so
    // each has to be found through its own file id.
    const OwnNote first = note(QStringLiteral("x"), {QJsonObject{{"insert", "first note\n"}}});
    const OwnNote second = note(QStringLiteral("x"), {QJsonObject{{"insert", "second note\n"}}});
    const OwnNote likeDocument = note(QStringLiteral("plan.pdf"), {QJsonObject{{"insert", "note body\n"}}});
    SpaceEditDialog* dialog = openDialog(space());
    wait(dialog->addPickedFiles(
        {writeFile(QStringLiteral("note_x.pdf")), writeFile(QStringLiteral("plan.pdf"))}));
    dialog->work()->pendingNotes = {first, second, likeDocument};
    wait(dialog->_onSaveChanges());
    const QList<QJsonObject> rows = fileRows();
    // Three notes and two files, each with a row of its own in spite of the shared names.
    ASSERT_EQ(rows.size(), 5);
    for (const QJsonObject& row : rows) {
        EXPECT_EQ(row["status"].toString(), QStringLiteral("processed"))
            << row["file_name"].toString().toStdString();
        const QList<QJsonObject> chunks = spaceChunks(row["file_id"].toString());
        ASSERT_FALSE(chunks.isEmpty());
        const QString text = chunks.first()["content"].toString();
        if (row["file_ext"].toString() == QLatin1String("note")) {
            // For a note the expected text is chosen by the note id inside the file id, so text
            // put into the wrong row shows up. Both documents get the same parsed text from the
            // fake server.
            const QString id = row["file_id"].toString().section(u'_', 1, 1);
            const QString expected = id == first.id    ? QStringLiteral("first note")
                                     : id == second.id ? QStringLiteral("second note")
                                                       : QStringLiteral("note body");
            EXPECT_EQ(text.trimmed(), expected);
        } else {
            EXPECT_TRUE(text.contains(QStringLiteral("quarterly report text"))) << text.toStdString();
        }
    }
}

TEST_F(SpaceEditDialogTest, ASecondSaveAfterAPartFailureStoresNothingTwice) {
    // Makes the first save fail at the video, after the document has already been stored.
    transcripts.reply.videoId = QString();
    SpaceEditDialog* dialog = openDialog(space());
    QPointer<SpaceEditDialog> alive(dialog);
    wait(dialog->addPickedFiles({writeFile(QStringLiteral("report.pdf"))}));
    dialog->work()->pendingYouTubeUrls.append(kEditedVideoUrl);
    wait(dialog->_onSaveChanges());
    ASSERT_TRUE(dialog->isVisible());
    // The stored document has left the queue of files but is remembered as new content awaiting
    // its embedding. That is what keeps the second save from uploading it again.
    EXPECT_TRUE(dialog->work()->pendingFiles.isEmpty());
    EXPECT_EQ(dialog->work()->newContent().size(), 1);
    transcripts.reply.videoId = QStringLiteral("dQw4w9WgXcQ");
    wait(dialog->_onSaveChanges());
    ASSERT_TRUE(waitUntil([&] { return !alive; }));
    const QList<QJsonObject> rows = fileRows();
    // One document and one video: a repeated upload would give a third row, and a second object
    // below.
    ASSERT_EQ(rows.size(), 2);
    for (const QJsonObject& row : rows) EXPECT_EQ(row["status"].toString(), QStringLiteral("processed"));
    EXPECT_EQ(storedObjects().size(), 1);
}

TEST_F(SpaceEditDialogTest, ClosingWithEntriesNotYetEmbeddedMarksTheirRowsError) {
    // Brings about the same half-finished save: the document has its row, but the embedding round
    // was not reached, so it is still "pending".
    transcripts.reply.videoId = QString();
    SpaceEditDialog* dialog = openDialog(space());
    wait(dialog->addPickedFiles({writeFile(QStringLiteral("report.pdf"))}));
    dialog->work()->pendingYouTubeUrls.append(kEditedVideoUrl);
    wait(dialog->_onSaveChanges());
    ASSERT_EQ(fileRows().size(), 1);
    EXPECT_EQ(fileRows().first()["status"].toString(), QStringLiteral("pending"));
    // No later save can pick up these entries once the dialog is gone, so closing has to turn
    // their rows from "pending" to "error".
    dialog->close();
    // The update runs after close() has returned, so the row is read again on each poll.
    ASSERT_TRUE(waitUntil([&] { return fileRows().first()["status"].toString() == QLatin1String("error"); }));
}

TEST_F(SpaceEditDialogTest, AFailingDeleteLeavesChunksAndRow) {
    // Bob's public space, which Ann sees but does not own: the backend refuses her deletion whole.
    signIn(QStringLiteral("bob@example.com"));
    const QString bobs = addSpaceRow(bob, QStringLiteral("bobs"), QStringLiteral("public"));
    wait(backend()
             .from(QStringLiteral("space_files"))
             .insert(QJsonObject{
                 {"file_id", "f1"}, {"space_id", bobs}, {"file_name", "a.txt"}, {"file_ext", "txt"}})
             .execute());
    QJsonArray embedding;
    // The vector has the length the fake embedding server works with; its values do not matter, as
    // nothing is searched.
    for (int i = 0; i < FakeEmbeddingServer::kDimensions; ++i) embedding.append(0.01);
    wait(backend()
             .from(QStringLiteral("space_documents"))
             .insert(QJsonObject{
                 {"space_id", bobs}, {"file_id", "f1"}, {"content", "c"}, {"embedding", embedding}})
             .execute());
    signIn(kEmail);
    // The model from the helper is turned towards Bob's space while Ann is the one signed in.
    SpaceModel model = space();
    model.id = bobs;
    model.ownerId = bob;
    model.storageId = QStringLiteral("bobs");
    model.visibility = QStringLiteral("public");
    SpaceEditDialog* dialog = openDialog(model);
    ASSERT_TRUE(waitUntil(
        [&] { return dialog->storedFiles().hasValue() && dialog->storedFiles().value().size() == 1; }));
    // The task stops at its question and goes on after the helper has returned, so it is kept
    // outside the callback that starts it.
    std::optional<QCoro::Task<void>> deleting;
    QDialog* question = opened(dialog, [&] {
        deleting.emplace(dialog->_deleteFile(QStringLiteral("a.txt"), QStringLiteral("f1"), false));
    });
    ASSERT_NE(question, nullptr);
    int ended = 0;
    QObject::connect(dialog, &SpaceEditDialog::actionEnded, [&] { ++ended; });
    // Closing the question with 1 confirms the deletion; 0 would call it off.
    question->done(1);
    wait(std::move(*deleting));
    // The end is announced for a failed deletion too.
    EXPECT_EQ(ended, 1);
    ASSERT_NE(SnackBar::current(dialog), nullptr);
    EXPECT_TRUE(barOf(dialog).startsWith(QStringLiteral("삭제 실패: ")));
    // Read as the owner again, so that a missing row would mean it was deleted and not that Ann
    // may not see it.
    signIn(QStringLiteral("bob@example.com"));
    EXPECT_EQ(spaceChunks(QStringLiteral("f1")).size(), 1);
    EXPECT_EQ(spaceFileRow(QStringLiteral("f1"))["file_name"].toString(), QStringLiteral("a.txt"));
    dialog->close();
}

// --- Membership ---

struct MembershipCase {
    const char* name;
    // The visibility chosen in the dialog before saving; the space itself starts as
    // "members_only".
    const char* visibility;
    // Member rows before (b = bob, c = carol), then the selection changes: "-c" removes carol's chip,
    // "+c" selects carol.
    QStringList stored;
    QStringList changes;
    // True makes the dialog load while nobody is signed in, so it does not learn who the stored
    // members are.
    bool loadFails;
    // Rows after, owner's row besides.
    QStringList after;
};

// A member the backend refuses to add is named, by user name, in the orange bar shown once the dialog has
// closed; the rest of the save stands.
TEST_F(SpaceEditDialogTest, AMemberThatCannotBeAddedIsNamedInTheOrangeBar) {
    // Makes the database refuse each insert into the member table, so the save fails at that step
    // and nowhere else.
    runSql(
        QStringLiteral("CREATE TRIGGER no_members BEFORE INSERT ON space_members BEGIN "
                       "SELECT RAISE(ABORT, 'members refused'); END"));
    SpaceEditDialog* dialog = openDialog(space());
    QPointer<SpaceEditDialog> alive(dialog);
    UserProfileModel user;
    user.id = bob;
    // The name holds markup, and the bar's text must give it back letter for letter.
    user.userName = QStringLiteral("<b>bob</b>");
    dialog->_toggleUserSelection(user);
    // Another change in the same save, used at the end to show that the space's own update was
    // kept.
    dialog->categoryBox()->setCurrentText(QStringLiteral("재무"));
    wait(dialog->_onSaveChanges());
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
    SnackBar* bar = SnackBar::current(&window);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(
        bar->text(),
        QStringLiteral("공간이 업데이트되었지만 일부가 반영되지 않았습니다. 변경하지 못한 멤버: <b>bob</b>"));
    // The warning colour tells a save that left something out from a complete one.
    EXPECT_EQ(bar->background(), theme::color::snackBarWarning);
    EXPECT_EQ(wait(backend().from("spaces").select("category").eq("id", spaceId).single().execute())
                  .toObject()["category"]
                  .toString(),
              QStringLiteral("재무"));
}

class SpaceEditMembership : public SpaceEditDialogTest,
                            public ::testing::WithParamInterface<MembershipCase> {};

TEST_P(SpaceEditMembership, MemberRowsFollowVisibilityAndSelectionAndOwnerRowsStay) {
    const MembershipCase& c = GetParam();
    const QHash<QString, QString> ids{{"b", bob}, {"c", carol}};
    // The owner has a member row as well. It has to survive every case, so it is part of each
    // expectation.
    addMemberRow(ann, QStringLiteral("owner"));
    QStringList members{ann};
    for (const QString& who : c.stored) {
        addMemberRow(ids[who]);
        members.append(ids[who]);
    }
    // Signed out while the dialog opens and signed in again before the save: the load goes wrong,
    // but the save itself is allowed.
    if (c.loadFails) wait(auth().signOut());
    SpaceEditDialog* dialog = openDialog(space(members));
    if (c.loadFails) signIn(kEmail);
    for (const QString& change : c.changes) {
        UserProfileModel user;
        // A change is a sign and a letter: "-c" removes the user whose id is stored under "c", and
        // "+c" selects the same one.
        user.id = ids[change.mid(1)];
        user.userName = change.mid(1);
        if (change.startsWith(u'-'))
            dialog->_removeMember(user);
        else
            dialog->_toggleUserSelection(user);
    }
    // Found by the value behind the entry rather than by its label, so the wording on screen can
    // change freely.
    dialog->visibilityBox()->setCurrentIndex(
        dialog->visibilityBox()->findData(QString::fromLatin1(c.visibility)));
    wait(dialog->_onSaveChanges());
    QStringList expected{ann + QStringLiteral(":owner")};
    for (const QString& who : c.after) expected.append(ids[who] + QStringLiteral(":member"));
    // Sorted in the same way as memberRows(), as the ids differ from run to run.
    expected.sort();
    EXPECT_EQ(memberRows(), expected);
}

// With "members_only" the rows follow the selection: stored b with "+c" gives b and c, and b and c
// with "-c" gives b. The two other visibilities remove every member, even one just selected. After
// a failed load, b is missing from the dialog but was not removed by the user, so b stays and c is
// added.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpaceEditMembership,
    ::testing::Values(
        MembershipCase{"MembersOnlyKeepsAndAdds", "members_only", {"b"}, {"+c"}, false, {"b", "c"}},
        MembershipCase{"MembersOnlyRemovesAnUnselected", "members_only", {"b", "c"}, {"-c"}, false, {"b"}},
        MembershipCase{
            "MembersOnlyWithNoneSelectedRemovesAll", "members_only", {"b", "c"}, {"-b", "-c"}, false, {}},
        MembershipCase{"PublicRemovesEveryMember", "public", {"b"}, {"+c"}, false, {}},
        MembershipCase{"PrivateRemovesEveryMember", "private", {"b", "c"}, {}, false, {}},
        MembershipCase{"NoRowsNothingSelected", "members_only", {}, {}, false, {}},
        MembershipCase{"FailedLoadRemovesNobody", "members_only", {"b"}, {"+c"}, true, {"b", "c"}}),
    norv::test::CaseName());

TEST_F(SpaceEditDialogTest, TheSearchLeavesOutTheOwnerAndTheSelected) {
    SpaceEditDialog* dialog = openDialog(space());
    wait(dialog->_searchUsers(QStringLiteral("example")));
    QStringList names;
    for (const UserProfileModel& user : dialog->searchResults()) names.append(user.userName);
    names.sort();
    // "example" is part of all three addresses, yet Ann is missing because she owns the space.
    EXPECT_EQ(names, (QStringList{"bob", "carol"}));
    // Puts text in the field so that picking a person can be seen to clear it.
    dialog->memberSearchField()->setText(QStringLiteral("exam"));
    dialog->_toggleUserSelection(dialog->searchResults().first());
    EXPECT_TRUE(dialog->memberSearchField()->text().isEmpty());
    // The person picked leaves the results at once, without a new search; the search that follows
    // has to leave them out as well.
    EXPECT_EQ(dialog->searchResults().size(), 1);
    wait(dialog->_searchUsers(QStringLiteral("example")));
    ASSERT_EQ(dialog->searchResults().size(), 1);
    EXPECT_FALSE(dialog->_isUserSelected(dialog->searchResults().first().id));
    EXPECT_EQ(dialog->memberChips()->count(), 1);
    dialog->close();
}

// --- Sources tab ---

TEST_F(SpaceEditDialogTest, AStoredOrQueuedNameIsRefusedWithItsBarAndLetterCaseCounts) {
    // A stored name is planted before the dialog opens, so that the refusal is tested against
    // stored files and not just queued ones.
    wait(backend()
             .from(QStringLiteral("space_files"))
             .insert(QJsonObject{{"file_id", "v1"}, {"space_id", spaceId}, {"file_name", "Report.pdf"}})
             .execute());
    SpaceEditDialog* dialog = openDialog(space());
    const QString upper = writeFile(QStringLiteral("Report.pdf"));
    // Differs from the stored name in one capital letter, and that is enough to count as another
    // file.
    const QString lower = writeFile(QStringLiteral("report.pdf"));
    wait(dialog->addPickedFiles({upper}));
    ASSERT_NE(SnackBar::current(dialog), nullptr);
    EXPECT_EQ(barOf(dialog), QStringLiteral("파일 \"Report.pdf\"은 이미 존재합니다."));
    // Given twice in one call: the first is queued and the second is refused because of it, which
    // gives one entry and the bar.
    wait(dialog->addPickedFiles({lower, lower}));
    ASSERT_EQ(dialog->work()->pendingFiles.size(), 1);
    EXPECT_EQ(dialog->work()->pendingFiles.first().file.name, QStringLiteral("report.pdf"));
    EXPECT_EQ(barOf(dialog), QStringLiteral("파일 \"report.pdf\"은 이미 존재합니다."));
    // The file is 15 bytes long, and 15 / 1024 is about 0.0146, shown as "0.01 KB".
    EXPECT_EQ(dialog->pendingList()->sourceModel()->rows().first().second, QStringLiteral("0.01 KB"));
    EXPECT_FALSE(dialog->pendingHeading()->isHidden());
    dialog->_removePendingFile(QStringLiteral("report.pdf"));
    // isHidden() tells whether the heading itself was hidden. isVisible() would also be false when
    // the tab around it is not showing.
    EXPECT_TRUE(dialog->pendingHeading()->isHidden());
    dialog->close();
}

TEST_F(SpaceEditDialogTest, TheUrlDialogTrimsRefusesARepeatAndClosesOnAnEmptyField) {
    SpaceEditDialog* dialog = openDialog(space());
    // Opens the URL dialog anew each time. The field has to be empty after every press of the add
    // button, whether the address was taken, refused or missing.
    const auto add = [&](const QString& text) {
        QDialog* urlDialog = opened(dialog, [&] { dialog->_showAddYouTubeDialog(); });
        ASSERT_NE(urlDialog, nullptr);
        dialog->urlField()->setText(text);
        urlDialog->findChild<QPushButton*>(QStringLiteral("urlAddButton"))->click();
        EXPECT_TRUE(dialog->urlField()->text().isEmpty());
    };
    add(QStringLiteral("  ") + kEditedVideoUrl + QStringLiteral("  "));
    EXPECT_EQ(dialog->work()->pendingYouTubeUrls, QStringList{kEditedVideoUrl});
    add(kEditedVideoUrl);
    EXPECT_EQ(dialog->work()->pendingYouTubeUrls.size(), 1);
    EXPECT_EQ(barOf(dialog), QStringLiteral("이미 추가된 URL입니다."));
    // An empty field is no error: the dialog closes and the queue stays as it was.
    add(QString());
    EXPECT_EQ(dialog->work()->pendingYouTubeUrls.size(), 1);
    dialog->close();
}

TEST_F(SpaceEditDialogTest, TheNotePickerOffersAccessibleNotesNeitherStoredNorQueued) {
    const OwnNote stored = note(QStringLiteral("저장됨"), {QJsonObject{{"insert", "a\n"}}});
    const OwnNote queued = note(QStringLiteral("대기"), {QJsonObject{{"insert", "b\n"}}});
    // Ann's three notes take one role each: stored in the space, waiting in the queue, and free to
    // add. Bob's shared note shows that the offer is not limited to one's own.
    const OwnNote free = note(QStringLiteral("자유"), {QJsonObject{{"insert", "c\n"}}});
    signIn(QStringLiteral("bob@example.com"));
    const QJsonObject shared =
        wait(backend()
                 .from(QStringLiteral("notes"))
                 .insert(QJsonObject{{"title", "공유"},
                                     {"creator_id", bob},
                                     {"is_shared", true},
                                     {"content", QJsonArray{QJsonObject{{"insert", "d\n"}}}}})
                 .select()
                 .single()
                 .execute())
            .toObject();
    signIn(kEmail);
    wait(backend()
             .from(QStringLiteral("space_files"))
             .insert(QJsonObject{{"file_id", QStringLiteral("note_%1_1").arg(stored.id)},
                                 {"space_id", spaceId},
                                 {"file_name", "저장됨"},
                                 {"file_ext", "note"}})
             .execute());
    SpaceEditDialog* dialog = openDialog(space());
    // All four notes are loaded; leaving out the stored and the queued one is the picker's work.
    EXPECT_EQ(dialog->availableNotes().size(), 4);
    dialog->work()->pendingNotes.append(queued);
    QDialog* picker = opened(dialog, [&] { dialog->_showAddNoteDialog(); });
    ASSERT_NE(picker, nullptr);
    auto* list = picker->findChild<SourceListView*>(QStringLiteral("noteList"));
    QStringList offered;
    for (const SourceRow& row : list->sourceModel()->rows()) offered.append(row.first);
    EXPECT_EQ(offered, (QStringList{"자유", "공유"}));
    auto* confirmButton = picker->findChild<QPushButton*>(QStringLiteral("noteConfirmButton"));
    EXPECT_FALSE(confirmButton->isEnabled());
    // A tap changes its own row only: the list is not replaced (it keeps its place) and one row is redrawn.
    int resets = 0;
    QList<int> changedRows;
    QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(list->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         for (int row = from.row(); row <= to.row(); ++row) changedRows.append(row);
                     });
    // Row 1 is ticked, then row 0, then row 1 is unticked and ticked again. Both end up ticked,
    // and the rows redrawn are 1, 0, 1, 1: one for each tap.
    Q_EMIT list->clicked(list->model()->index(1, 0));
    Q_EMIT list->clicked(list->model()->index(0, 0));
    Q_EMIT list->clicked(list->model()->index(1, 0));
    Q_EMIT list->clicked(list->model()->index(1, 0));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(changedRows, (QList<int>{1, 0, 1, 1}));
    EXPECT_TRUE(list->sourceModel()->rows()[0].checked);
    EXPECT_TRUE(list->sourceModel()->rows()[1].checked);
    EXPECT_EQ(confirmButton->text(), QStringLiteral("2개 추가"));
    EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("noteBadge"))->text(), QStringLiteral("2개 선택됨"));
    confirmButton->click();
    // The two chosen notes are added behind the one already waiting, so the queue goes from one to
    // three.
    ASSERT_EQ(dialog->work()->pendingNotes.size(), 3);
    EXPECT_EQ(dialog->work()->pendingNotes[1].id, free.id);
    EXPECT_EQ(dialog->work()->pendingNotes[2].id, shared["id"].toString());
    // Every note is now stored or queued, so no picker opens and a bar explains why.
    EXPECT_EQ(opened(dialog, [&] { dialog->_showAddNoteDialog(); }), nullptr);
    EXPECT_EQ(barOf(dialog), QStringLiteral("추가할 수 있는 노트가 없습니다."));
    dialog->close();
}

TEST_F(SpaceEditDialogTest, DeletingRemovesChunksAndRowAndTheObjectOnlyForAnUpload) {
    const OwnNote meeting = note(QStringLiteral("회의"), {QJsonObject{{"insert", "내용\n"}}});
    // A first dialog saves one document, one note and one video, so that there are real rows,
    // chunks and an upload to delete.
    SpaceEditDialog* first = openDialog(space());
    QPointer<SpaceEditDialog> alive(first);
    wait(first->addPickedFiles({writeFile(QStringLiteral("report.pdf"))}));
    first->work()->pendingNotes.append(meeting);
    first->work()->pendingYouTubeUrls.append(kEditedVideoUrl);
    wait(first->_onSaveChanges());
    ASSERT_TRUE(waitUntil([&] { return !alive; }));
    ASSERT_EQ(storedObjects().size(), 1);
    const QString documentId = rowNamed(QStringLiteral("report.pdf"))["file_id"].toString();
    const QString noteId = rowNamed(QStringLiteral("회의"))["file_id"].toString();
    const QString videoId = rowNamed(QStringLiteral("노래 영상"))["file_id"].toString();

    SpaceEditDialog* dialog = openDialog(space());
    // The deletions work on a second dialog, which must have read the three rows back from the
    // backend first.
    ASSERT_TRUE(waitUntil(
        [&] { return dialog->storedFiles().hasValue() && dialog->storedFiles().value().size() == 3; }));
    // Stored sources are split by kind into three lists, each with one entry here. The list at
    // index 1 is that of the videos and shows the channel as its second text.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dialog->storedLists()[i]->sourceModel()->rowCount(), 1) << i;
    EXPECT_EQ(dialog->storedLists()[1]->sourceModel()->rows().first().second, QStringLiteral("채널"));
    int ended = 0;
    QObject::connect(dialog, &SpaceEditDialog::actionEnded, [&] { ++ended; });
    // Starts a deletion, answers its question and waits for the end. A choice of 0 cancels and 1
    // confirms, and the number doubles as the expected count of actionEnded signals, since a
    // cancelled deletion sends none.
    const auto answer = [&](const std::function<QCoro::Task<void>()>& start, int choice) {
        std::optional<QCoro::Task<void>> deleting;
        QDialog* question = opened(dialog, [&] { deleting.emplace(start()); });
        ASSERT_NE(question, nullptr);
        const int before = ended;
        question->done(choice);
        wait(std::move(*deleting));
        EXPECT_EQ(ended, before + choice);
        EXPECT_FALSE(dialog->isBusy());
        // Lets the reloading that follows a deletion finish before the next one begins.
        settleBackend();
    };
    // Cancelled first: all three rows must still be there before the same note is deleted for
    // good.
    answer([&] { return dialog->_deleteFile(QStringLiteral("회의"), noteId, true); }, 0);
    EXPECT_EQ(fileRows().size(), 3);
    answer([&] { return dialog->_deleteFile(QStringLiteral("회의"), noteId, true); }, 1);
    EXPECT_EQ(barOf(dialog), QStringLiteral("\"회의\"이(가) 삭제되었습니다."));
    EXPECT_TRUE(spaceChunks(noteId).isEmpty());
    // Deleting the note or the video leaves the document's upload alone; the object goes when the
    // document itself is deleted.
    EXPECT_EQ(storedObjects().size(), 1);
    answer([&] { return dialog->_deleteYouTubeFile(videoId, QStringLiteral("노래 영상")); }, 1);
    EXPECT_TRUE(spaceChunks(videoId).isEmpty());
    EXPECT_EQ(storedObjects().size(), 1);
    answer([&] { return dialog->_deleteFile(QStringLiteral("report.pdf"), documentId, false); }, 1);
    EXPECT_TRUE(spaceChunks(documentId).isEmpty());
    EXPECT_TRUE(fileRows().isEmpty());
    EXPECT_TRUE(storedObjects().isEmpty());
    ASSERT_TRUE(waitUntil(
        [&] { return dialog->storedFiles().hasValue() && dialog->storedFiles().value().isEmpty(); }));
    // With no stored sources left, each of the list headings has to go too.
    for (QLabel* heading : dialog->storedHeadings()) EXPECT_TRUE(heading->isHidden());
    dialog->close();
}

TEST(SpaceEditText, NoteTextIsTheInsertsInOrderWithEmbedsAsMaps) {
    // Plain text, an embed and formatted text: the embed is written out as a map and the
    // formatting leaves no trace, giving "a\n{divider: true}b".
    const QJsonArray ops{QJsonObject{{"insert", "a\n"}},
                         QJsonObject{{"insert", QJsonObject{{"divider", true}}}},
                         QJsonObject{{"insert", "b"}, {"attributes", QJsonObject{{"bold", true}}}}};
    EXPECT_EQ(SpaceEditWork::noteText(ops), QStringLiteral("a\n{divider: true}b"));
    // A link whose data is a map keeps what the map holds.
    const QJsonArray links{
        QJsonObject{{"insert", QJsonObject{{"noteLink", QJsonObject{{"id", "n1"}, {"title", "회의록"}}}}}},
        QJsonObject{{"insert", QJsonObject{{"image", QJsonArray{1.5, QJsonValue::Null, "x"}}}}}};
    EXPECT_EQ(SpaceEditWork::noteText(links),
              QStringLiteral("{noteLink: {id: n1, title: 회의록}}{image: [1.5, null, x]}"));
    // The extension is what follows the last dot, in its own letter case: "a.b.PDF" gives "PDF". A
    // name without a dot is returned whole.
    EXPECT_EQ(SpaceEditWork::rowExtension(QStringLiteral("a.b.PDF")), QStringLiteral("PDF"));
    EXPECT_EQ(SpaceEditWork::rowExtension(QStringLiteral("README")), QStringLiteral("README"));
    // The id is what stands between the underscores, hyphens included: "note_abc-1_17" gives
    // "abc-1". A file id of another form gives an empty string.
    EXPECT_EQ(SpaceEditDialog::noteIdOfFileId(QStringLiteral("note_abc-1_17")), QStringLiteral("abc-1"));
    EXPECT_EQ(SpaceEditDialog::noteIdOfFileId(QStringLiteral("plain")), QString());
}

}  // namespace
}  // namespace app::test
