/*
 * Drives a space creation run from picked files, video links and notes to the rows, chunks,
 * members and stored objects it should leave behind. The fixture points the app at local fake
 * servers and fills a shared SpaceInfo. A test adjusts that info or the fakes, calls makeRun,
 * starts run and waits on it, while the fixture's step list collects status and progress. Results
 * are then read back from the backend tables and storage, so the checks cover what was written as
 * well as what was returned. The last test needs no fixture, because it formats transcript text
 * directly.
 */
#include "app/features/command/services/space_creation_run.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <cmath>
#include <memory>

#include "app/features/command/services/space_vector_store_service.h"
#include "tests/app/command/space_rows.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/app/shared/service_keys_fixture.h"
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

// The id after v= has to match the key given to the oEmbed fake in SetUp; otherwise the stored
// title and author would be the defaults.
const QString kVideoUrl = QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ");

// A creation run over the embedded backend, the real vector store and the fake outside services.
class SpaceCreationRunTest : public ServiceKeysFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(kEmail, QStringLiteral("ann"));
        // One KEY=value pair per line; both base URLs point at the local fakes, whose API keys are
        // written next.
        useEnv("OPENAI_BASE_URL=" + embeddings.baseUrl().toEncoded() +
               "\nUPSTAGE_API_URL=" + upstage.baseUrl().toEncoded() + "\n");
        writeKeys({{"OPENAI_API_KEY", embeddings.apiKey}, {"UPSTAGE_API_KEY", upstage.apiKey}});
        upstage.reply.elements = {{1, "paragraph", "quarterly report text", ""}};
        // Only this video id has a title and channel. Other ids exercise the fallback names.
        oembed.videos.insert(QStringLiteral("dQw4w9WgXcQ"),
                             {QStringLiteral("노래 영상"), QStringLiteral("채널")});
        info.title = QStringLiteral("팀 공간");
        info.description = QStringLiteral("설명");
        // The storage id plays two parts: storedObjects lists the bucket under it, and
        // expectNothingLeft finds the space row by it. The other tables are keyed by the space id
        // instead.
        info.storageId = QStringLiteral("user_%1_1700000000000").arg(ann);
        info.visibility = QStringLiteral("members_only");
        info.category = QStringLiteral("법률");
        info.memberIds = {bob};
    }

    // Hands the current info to the run's constructor, so a test that needs other members or
    // titles edits info before calling this.
    std::shared_ptr<SpaceCreationRun> makeRun() {
        SpaceCreationRun::Services services;
        services.transcriptBaseUrl = transcripts.baseUrl().toString();
        services.oEmbedEndpoint = oembed.endpoint();
        auto run = std::make_shared<SpaceCreationRun>(info, services);
        // The lambda holds a raw pointer, because a shared_ptr stored in the run's own connection
        // would keep the run alive for good. It also writes to the fixture, which therefore has to
        // outlive the run.
        QObject::connect(run.get(), &SpaceCreationRun::changed, run.get(), [this, raw = run.get()] {
            // A changed signal that leaves both status and progress as they were adds nothing, so
            // tests can compare whole sequences without counting repeated signals.
            if (steps.isEmpty() || steps.constLast().first != raw->status() ||
                steps.constLast().second != raw->progress())
                steps.append({raw->status(), raw->progress()});
        });
        return run;
    }

    // The default content suits tests that need a file but not its text; names ending in pdf are
    // given their own bytes.
    static PickedFile file(const QString& name, const QByteArray& bytes = "bytes") {
        return {std::nullopt, bytes, name};
    }
    // The fixed true and 3 come back in the chunk metadata as is_shared and likes_count, where the
    // notes test checks them.
    OwnNote note(const QString& id, const QString& title, QJsonArray content) const {
        return {id, title, std::move(content), ann, true, 3, QDateTime(QDate(2024, 5, 1), QTime(9, 30))};
    }

    // No match gives an empty list. Callers that read one row use value(0), which then yields an
    // empty object, so a missing row fails an expectation instead of crashing.
    QList<QJsonObject> rows(const QString& table, const QString& column, const QString& value) {
        QList<QJsonObject> out;
        for (const QJsonValue& row :
             wait(backend().from(table).select().eq(column, value).execute()).toArray())
            out.append(row.toObject());
        return out;
    }
    QStringList storedObjects() {
        QStringList names;
        for (const auto& object :
             wait(backend().storage().from(QStringLiteral("space_files")).list(info.storageId)))
            names.append(object.name);
        return names;
    }
    // Nothing of the space is left: row, files, chunks, members and stored objects.
    void expectNothingLeft(const QString& spaceId) {
        EXPECT_TRUE(rows(QStringLiteral("spaces"), QStringLiteral("storage_id"), info.storageId).isEmpty());
        for (const char* table : {"space_files", "space_documents", "space_members"})
            EXPECT_TRUE(rows(QString::fromLatin1(table), QStringLiteral("space_id"), spaceId).isEmpty())
                << table;
        EXPECT_TRUE(storedObjects().isEmpty());
    }

    ScopedProviderKeys providerKeys;
    FakeEmbeddingServer embeddings;
    FakeDocumentParseServer upstage;
    FakeTranscriptServer transcripts;
    FakeOEmbedServer oembed;
    // Input for the next makeRun; storedObjects and expectNothingLeft also read its storage id.
    SpaceInfo info;
    // User ids from SetUp: ann owns the notes and is part of the storage id, bob is the member to
    // be added.
    QString ann, bob;
    // Distinct consecutive pairs of status and progress, oldest first. The fixture is built anew
    // for each test, so the list starts empty.
    QList<std::pair<QString, double>> steps;
};

TEST_F(SpaceCreationRunTest, TwoFilesAndAVideoAreStoredWithTheirProgressRowsAndMembers) {
    auto run = makeRun();
    const auto result =
        wait(run->run({file("plan.md"), file("report.PDF", "%PDF-1.7 report")}, {kVideoUrl}, {}));
    ASSERT_TRUE(result.has_value());

    // The parse service puts its own status lines between these, so the bar is checked only at the
    // start of each source and at the two closing steps.
    QList<std::pair<QString, double>> milestones;
    for (const auto& step : steps)
        if (step.first.startsWith(QStringLiteral("파일 처리 중")) ||
            step.first.startsWith(QStringLiteral("YouTube")) ||
            step.first == QStringLiteral("공간 정보 업데이트 중...") ||
            step.first == QStringLiteral("모든 콘텐츠 처리 완료!"))
            milestones.append(step);
    ASSERT_EQ(milestones.size(), 5);
    EXPECT_EQ(milestones[0].first, QStringLiteral("파일 처리 중... (1/3) - plan.md"));
    EXPECT_EQ(milestones[1].first, QStringLiteral("파일 처리 중... (2/3) - report.PDF"));
    EXPECT_EQ(milestones[2].first, QStringLiteral("YouTube 자막 처리 중... (3/3)"));
    // Files and videos share the first 0.8 of the bar equally. With three sources, the second
    // starts at 0.8 / 3 = 0.2667 and the third at 1.6 / 3 = 0.5333; the info update stands at 0.9
    // and completion at 1.0.
    const double expected[] = {0.0, 0.2667, 0.5333, 0.9, 1.0};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(milestones[i].second, expected[i], 1e-4) << i;
    // The parse service's steps replace the status line while the document is in work.
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](const auto& s) {
        return s.first == QStringLiteral("문서 텍스트 추출 중... - report.PDF");
    }));

    const QString spaceId = *run->temporarySpaceId();
    const QJsonObject space = rows(QStringLiteral("spaces"), QStringLiteral("id"), spaceId).value(0);
    EXPECT_EQ(space["title"].toString(), info.title);
    EXPECT_EQ(space["description"].toString(), info.description);
    EXPECT_EQ(space["visibility"].toString(), QStringLiteral("members_only"));
    EXPECT_EQ(space["category"].toString(), QStringLiteral("법률"));
    EXPECT_EQ(rows(QStringLiteral("space_members"), QStringLiteral("space_id"), spaceId)
                  .value(0)["user_id"]
                  .toString(),
              bob);

    ASSERT_EQ(result->fileIds.size(), 2);
    const QJsonObject plain = spaceFileRow(result->fileIds[0]);
    EXPECT_EQ(plain["file_ext"].toString(), QStringLiteral("md"));
    EXPECT_EQ(plain["status"].toString(), QStringLiteral("processed"));
    EXPECT_EQ(spaceFileRow(result->fileIds[1])["status"].toString(), QStringLiteral("processed"));
    // Two files but one parse call: the markdown file is read without the service, and the
    // upper-case PDF extension is still recognised.
    EXPECT_EQ(upstage.calls().size(), 1);

    ASSERT_EQ(result->youtubeTranscripts.size(), 1);
    const QList<QJsonObject> files = rows(QStringLiteral("space_files"), QStringLiteral("space_id"), spaceId);
    ASSERT_EQ(files.size(), 3);
    QJsonObject video;
    // The file id continues after the video id, so the row is found by prefix. If none matches,
    // video stays empty and the title check fails.
    for (const QJsonObject& row : files)
        if (row["file_id"].toString().startsWith(QStringLiteral("youtube_dQw4w9WgXcQ_"))) video = row;
    EXPECT_EQ(video["title"].toString(), QStringLiteral("노래 영상"));
    EXPECT_EQ(video["file_name"].toString(), QStringLiteral("노래 영상"));
    EXPECT_EQ(video["author"].toString(), QStringLiteral("채널"));
    EXPECT_EQ(video["url"].toString(), kVideoUrl);
    EXPECT_EQ(video["file_ext"].toString(), QStringLiteral("txt"));
    EXPECT_EQ(video["status"].toString(), QStringLiteral("processed"));
    const QList<QJsonObject> chunks = spaceChunks(video["file_id"].toString());
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0]["content"].toString(),
              QStringLiteral("[00:00 - 00:45] 첫 번째 문장\n\n[01:15 - 02:01] 두 번째 문장"));
    EXPECT_EQ(chunks[0]["metadata"]["video_id"].toString(), QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_EQ(chunks[0]["metadata"]["source_type"].toString(), QStringLiteral("youtube"));
    // The duration equals the end of the last line: 02:01 is 2 * 60 + 1 = 121 seconds.
    EXPECT_EQ(chunks[0]["metadata"]["total_duration"].toDouble(), 121.0);

    EXPECT_FALSE(result->hasErrors);
    EXPECT_EQ(result->spaceInfo.storageId, info.storageId);
    EXPECT_FALSE(run->isRunning());
}

TEST_F(SpaceCreationRunTest, NotesLeaveTheBarStandingAndAreStoredAsMarkdownOrTheirText) {
    info.memberIds.clear();
    auto run = makeRun();
    // The header attribute sits on the newline that ends the line, not on the title text, and has
    // to turn that line into a markdown heading.
    const QJsonArray heading{QJsonObject{{"insert", "제목"}},
                             QJsonObject{{"insert", "\n"}, {"attributes", QJsonObject{{"header", 1}}}},
                             QJsonObject{{"insert", "본문\n"}}};
    // The numeric insert and the delete do not fit a plain document, so the note falls back to its
    // text: the string inserts are joined and the rest is dropped, giving "앞 뒤".
    const QJsonArray broken{QJsonObject{{"insert", "앞 "}}, QJsonObject{{"insert", 7}},
                            QJsonObject{{"insert", "뒤"}}, QJsonObject{{"delete", 2}}};
    const auto result = wait(run->run({}, {}, {note("n1", "첫 노트", heading), note("n2", "둘째", broken)}));
    ASSERT_TRUE(result.has_value());
    // Notes do not count as bar sources, so progress stays at 0.0 until the info update. The
    // comparison covers every recorded step and is exact, so a new status line in the run breaks
    // it.
    QList<std::pair<QString, double>> expected{{"업로드 준비 중...", 0.0},
                                               {"노트 처리 중...", 0.0},
                                               {"노트 처리 중... (1/2) - 첫 노트", 0.0},
                                               {"노트 처리 중... (2/2) - 둘째", 0.0},
                                               {"공간 정보 업데이트 중...", 0.9},
                                               {"공간 생성 완료!", 0.9},
                                               {"모든 콘텐츠 처리 완료!", 1.0}};
    EXPECT_EQ(steps, expected);
    const QList<QJsonObject> files =
        rows(QStringLiteral("space_files"), QStringLiteral("space_id"), *run->temporarySpaceId());
    ASSERT_EQ(files.size(), 2);
    for (const QJsonObject& row : files) {
        EXPECT_EQ(row["file_ext"].toString(), QStringLiteral("note"));
        EXPECT_EQ(row["author"].toString(), QStringLiteral("Note Author"));
        EXPECT_EQ(row["status"].toString(), QStringLiteral("processed"));
        const QList<QJsonObject> chunks = spaceChunks(row["file_id"].toString());
        ASSERT_EQ(chunks.size(), 1);
        if (row["title"].toString() == QStringLiteral("첫 노트")) {
            EXPECT_TRUE(chunks[0]["content"].toString().startsWith(QStringLiteral("# 제목")))
                << chunks[0]["content"].toString().toStdString();
            EXPECT_EQ(chunks[0]["metadata"]["note_id"].toString(), QStringLiteral("n1"));
            EXPECT_EQ(chunks[0]["metadata"]["is_shared"].toBool(), true);
            EXPECT_EQ(chunks[0]["metadata"]["likes_count"].toInt(), 3);
            EXPECT_EQ(chunks[0]["metadata"]["source_type"].toString(), QStringLiteral("internal_note"));
        } else {
            EXPECT_EQ(chunks[0]["content"].toString(), QStringLiteral("앞 뒤"));
        }
    }
}

TEST_F(SpaceCreationRunTest, FailedSourcesAndMembersAreReportedAndLeaveOneErrorRowEach) {
    // One good id, one that belongs to no user, and a repeat of the first. The repeat is reported
    // as not added although bob's first entry was stored, hence one member row at the end.
    info.memberIds = {bob, QStringLiteral("00000000-0000-4000-8000-00000000dead"), bob};
    transcripts.replies.insert(QStringLiteral("https://youtu.be/aaaaaaaaaaa"), [] {
        FakeTranscriptServer::Reply failed;
        failed.status = 500;
        failed.detail = QStringLiteral("boom");
        return failed;
    }());
    FakeTranscriptServer::Reply unknownVideo;  // no oEmbed entry: defaults are kept
    unknownVideo.videoId = QStringLiteral("bbbbbbbbbbb");
    unknownVideo.chunks = {{QStringLiteral("embedding fails here: poison"), 0, 10}};
    transcripts.replies.insert(QStringLiteral("https://youtu.be/bbbbbbbbbbb"), unknownVideo);
    // Fails the embedding step for the second video and for the note, whose texts both contain the
    // word. They get past fetching and fail later than the first video does.
    embeddings.failWhenInputContains = QStringLiteral("poison");
    auto run = makeRun();
    ConsoleCapture console;
    const auto result = wait(run->run(
        {}, {QStringLiteral("https://youtu.be/aaaaaaaaaaa"), QStringLiteral("https://youtu.be/bbbbbbbbbbb")},
        {note("n3", "독 노트", QJsonArray{QJsonObject{{"insert", "poison\n"}}})}));
    // Failing sources do not abort the run: it still returns a result and reaches the final
    // status, and the failures are listed in it.
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->hasErrors);
    // Videos are named by their link and notes by their title, in the order they were worked
    // through.
    EXPECT_EQ(result->failedSources,
              (QStringList{"https://youtu.be/aaaaaaaaaaa", "https://youtu.be/bbbbbbbbbbb", "독 노트"}));
    EXPECT_EQ(result->membersNotAdded, (QStringList{"00000000-0000-4000-8000-00000000dead", bob}));
    // The second transcript was fetched, but a video whose embedding failed is not counted among
    // the results.
    EXPECT_TRUE(result->youtubeTranscripts.isEmpty());
    EXPECT_TRUE(console.contains(QStringLiteral("❌ 자막 추출 실패: https://youtu.be/aaaaaaaaaaa")));
    EXPECT_TRUE(console.contains(QStringLiteral("   기본값 사용: YouTube_bbbbbbbbbbb by Unknown")));

    const QList<QJsonObject> files =
        rows(QStringLiteral("space_files"), QStringLiteral("space_id"), *run->temporarySpaceId());
    ASSERT_EQ(files.size(), 2);  // the failed request wrote nothing; each later failure one row
    for (const QJsonObject& row : files) {
        EXPECT_EQ(row["status"].toString(), QStringLiteral("error"))
            << row["file_id"].toString().toStdString();
        EXPECT_TRUE(spaceChunks(row["file_id"].toString()).isEmpty());
        if (row["file_ext"].toString() == QStringLiteral("txt")) {
            EXPECT_EQ(row["title"].toString(), QStringLiteral("YouTube_bbbbbbbbbbb"));
            EXPECT_EQ(row["author"].toString(), QStringLiteral("Unknown"));
        }
    }
    EXPECT_EQ(
        rows(QStringLiteral("space_members"), QStringLiteral("space_id"), *run->temporarySpaceId()).size(),
        1);
    EXPECT_EQ(run->status(), QStringLiteral("모든 콘텐츠 처리 완료!"));
}

TEST_F(SpaceCreationRunTest, CancellingInTheSecondFileLeavesNoRowChunkOrObject) {
    auto run = makeRun();
    upstage.reply.holdHead = true;
    auto running = run->run({file("a.md"), file("b.pdf", "%PDF b"), file("c.pdf", "%PDF c")}, {}, {});
    // Blocks until b.pdf has reached the parse service, so the cancel lands in the middle of the
    // second file.
    ASSERT_TRUE(upstage.http.waitForRequests(1));
    // Read while the run is in flight, because the checks after the cancel still need the id to
    // search by.
    const QString spaceId = *run->temporarySpaceId();
    // An object already exists at this point, so the later check for empty storage proves a
    // removal.
    EXPECT_EQ(storedObjects().size(), 1);
    auto cancelling = run->cancel();
    // The flag is up as soon as cancel returns its future, before anything waits on it.
    EXPECT_TRUE(run->isCleaningUp());
    // Holding is switched off before the release, so that a c.pdf request sent by mistake would be
    // answered and show up in the call count.
    upstage.reply.holdHead = false;
    upstage.http.releaseHeld();
    wait(std::move(cancelling));
    // A cancelled run ends with an empty result, not an exception.
    EXPECT_FALSE(wait(std::move(running)).has_value());
    EXPECT_EQ(upstage.calls().size(), 1);  // c.pdf was never sent
    expectNothingLeft(spaceId);
    EXPECT_FALSE(run->isCleaningUp());
}

TEST_F(SpaceCreationRunTest, CancellingAHeldTranscriptDropsTheRequestAndLeavesNothing) {
    transcripts.reply.hold = true;
    auto run = makeRun();
    auto running = run->run({file("a.md")}, {kVideoUrl}, {});
    ASSERT_TRUE(transcripts.http.waitForRequests(1));
    const QString spaceId = *run->temporarySpaceId();
    wait(run->cancel());  // returns without the held answer
    EXPECT_FALSE(wait(std::move(running)).has_value());
    expectNothingLeft(spaceId);
    // Released only after the checks, so neither the cancel nor the cleanup can have depended on
    // the answer.
    transcripts.http.releaseHeld();
}

TEST_F(SpaceCreationRunTest, WithoutASignedInUserTheRunFailsAndWritesNothing) {
    wait(auth().signOut());
    auto run = makeRun();
    // Unlike a cancel, a missing user surfaces as an exception from the awaited run, and the run
    // returns to idle with an empty status.
    EXPECT_THROW(wait(run->run({file("a.md")}, {}, {})), std::exception);
    EXPECT_FALSE(run->isRunning());
    EXPECT_TRUE(run->status().isEmpty());
    EXPECT_TRUE(storedObjects().isEmpty());
}

TEST(SpaceCreationText, TranscriptLinesCarryTheirTimeRangesABlankLineApart) {
    YouTubeTranscriptResponse transcript;
    // Fractions of a second are cut, not rounded: 75.9 becomes 75, or 01:15. Minutes run past 60
    // with no hour field: 3725.5 becomes 3725 = 62 * 60 + 5, or 62:05.
    transcript.chunks = {{QStringLiteral("하나"), 75.9, 121}, {QStringLiteral("둘"), 3725.5, 3790}};
    EXPECT_EQ(SpaceCreationRun::transcriptDocument(transcript),
              QStringLiteral("[01:15 - 02:01] 하나\n\n[62:05 - 63:10] 둘"));
}

}  // namespace
}  // namespace app::test
