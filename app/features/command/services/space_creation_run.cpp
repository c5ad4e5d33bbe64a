/*
 * Builds a space in the backend from picked files, YouTube addresses and notes, one source at a
 * time and in that order. run() inserts a placeholder row first, since the source rows and chunks
 * are stored under its id, and handleCompletedUpload() later turns that row into the real space. A
 * source that fails ends up in the result's failedSources, while a cancel travels as a
 * RunCancelled exception from checkpoint() up to run(). The coroutines share the cancelled flag,
 * the temporary space id and the request cancellation, which is how cancel() reaches a run that is
 * waiting on a step. Clean-up is awaited before ended() is emitted, and cancel() waits for that
 * signal.
 */
#include "app/features/command/services/space_creation_run.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <exception>
#include <utility>

#include "app/common/backend_time.h"
#include "app/common/console.h"
#include "app/features/command/services/space_vector_store_service.h"
#include "app/features/command/services/transcript_client.h"
#include "app/features/command/services/youtube_metadata_client.h"
#include "app/features/command/services/youtube_replies.h"
#include "app/features/command/view_models/spaces_view_model.h"
#include "platform/async/await.h"
#include "platform/backend/backend_client.h"
#include "platform/richtext/delta.h"
#include "platform/richtext/delta_markdown.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

namespace {

const QString kRunSpaces = QStringLiteral("spaces");
const QString kRunFiles = QStringLiteral("space_files");
const QString kRunFileId = QStringLiteral("file_id");
// The column tells how far a source has come: "pending" when its row is written before its chunks,
// then "processed" or "error".
const QString kRunStatus = QStringLiteral("status");
// The share of the bar that files and videos fill; the final update takes it to 0.9.
constexpr double kSourcesShare = 0.8;

// Thrown at a checkpoint after the user confirmed the cancel.
struct RunCancelled {};

norv::backend::BackendClient& client() {
    return norv::backend::BackendClient::instance();
}

// An empty string stands for no session; run() writes the value as the owner_id of the temporary
// row.
QString signedInUserId() {
    const auto session = client().auth().currentSession();
    return session ? session->userId() : QString();
}

// Takes what follows the last dot, without the dot: "a.tar.gz" gives "gz", while "README" and
// "name." both give an empty string.
QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

}  // namespace

// The initialisers read the members info_ and services_, because the parameters have been moved
// from by then. This relies on both being declared before processor_ in the class, as members are
// initialised in declaration order.
SpaceCreationRun::SpaceCreationRun(SpaceInfo info, Services services)
    : info_(std::move(info)),
      services_(std::move(services)),
      processor_(services_.processor ? *services_.processor
                                     : SupabaseDocumentProcessor::forSpace(info_.storageId)) {
    // The container is asked only when no store was handed in, so a caller that supplies its own
    // does not touch the provider.
    if (!services_.vectorStore)
        services_.vectorStore = norv::container().read(spaceVectorStoreServiceProvider);
}

SpaceCreationRun::~SpaceCreationRun() = default;

// Changes the text and leaves the bar where it is. After a cancel it does nothing, so a progress
// callback that arrives late cannot put text back on the screen.
void SpaceCreationRun::setStatus(const QString& status) {
    if (cancelled_) return;
    status_ = status;
    Q_EMIT changed();
}

// Text and progress change together under a single changed(), so a listener does not see the new
// text with the old bar.
void SpaceCreationRun::setStatus(const QString& status, double progress) {
    if (cancelled_) return;
    status_ = status;
    progress_ = progress;
    Q_EMIT changed();
}

void SpaceCreationRun::setDetail(const QString& detail) {
    if (cancelled_) return;
    detail_ = detail;
    Q_EMIT changed();
}

// Takes the clock, or one more than the last value when the clock has not moved on or was set
// back. Two calls within millisecond 5000 give 5000 and 5001, which keeps ids built from the same
// note or video apart.
qint64 SpaceCreationRun::idMillis() {
    lastMillis_ = std::max(lastMillis_ + 1, QDateTime::currentMSecsSinceEpoch());
    return lastMillis_;
}

// Called after awaited steps and before new writes. It throws instead of returning a flag, so each
// catch (...) around it needs a RunCancelled handler before it that rethrows; otherwise a cancel
// would be recorded as a failed source.
void SpaceCreationRun::checkpoint() const {
    if (cancelled_) throw RunCancelled{};
}

// The bracketed range at the start of each line is what
// SpaceVectorStoreService::extractTimeInfoFromChunk() looks for. A change to this format must be
// matched there, or chunks lose their start time and link.
QString SpaceCreationRun::transcriptDocument(const YouTubeTranscriptResponse& transcript) {
    QStringList lines;
    for (const YouTubeTranscriptChunk& chunk : transcript.chunks)
        lines.append(QStringLiteral("[%1 - %2] %3")
                         .arg(youtube::formatDuration(chunk.startTime),
                              youtube::formatDuration(chunk.endTime), chunk.text));
    return lines.join(QStringLiteral("\n\n"));
}

// Tries the full Markdown conversion first and falls back to plain text when it throws a
// std::exception, so a note with unusual content can still be stored.
QString SpaceCreationRun::extractNoteContent(const QJsonArray& operations) {
    try {
        const QString markdown =
            norv::richtext::DeltaToMarkdown().convert(norv::richtext::Delta::fromJson(operations));
        // The log shows at most the first 200 characters, with dots when there is more; the whole
        // text is returned.
        printLine(QStringLiteral("📝 Markdown 변환 결과: ") + markdown.left(200) +
                  (markdown.size() > 200 ? QStringLiteral("...") : QString()));
        return markdown;
    } catch (const std::exception& error) {
        printLine(QStringLiteral("❌ Markdown 변환 오류: ") + QString::fromUtf8(error.what()));
    }
    // The fallback joins the string inserts in order. Formatting is lost, and an insert that is an
    // object, such as an embed, is skipped.
    QString text;
    for (const QJsonValue& operation : operations) {
        const QJsonValue insert = operation.toObject().value(QStringLiteral("insert"));
        if (insert.isString()) text += insert.toString();
    }
    return text;
}

QCoro::Task<std::optional<SpaceCreationResult>> SpaceCreationRun::run(QList<PickedFile> files,
                                                                      QStringList youtubeUrls,
                                                                      QList<OwnNote> notes) {
    // Holds a reference in the coroutine frame, so the object outlives every suspension below even
    // if the caller lets go of it.
    const auto self = shared_from_this();
    // Both early returns come before running_ is set, and they emit neither changed() nor ended().
    if (files.isEmpty() && youtubeUrls.isEmpty() && notes.isEmpty()) co_return std::nullopt;
    // A second call during a run gives nothing. So does a call after a cancel, because cancelled_
    // is not reset.
    if (running_ || cancelled_) co_return std::nullopt;
    running_ = true;
    detail_.clear();
    setStatus(QStringLiteral("업로드 준비 중..."), 0.0);

    SpaceCreationResult result;
    result.files = files;
    result.spaceInfo = info_;
    result.selectedNotes = notes;
    // A coroutine may not await inside a catch handler. The handlers therefore only note the
    // outcome, and the clean-up that has to await runs after the try block.
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        // The placeholder already carries the real storage_id, by which handleCompletedUpload()
        // finds the row again. It is private until the details chosen by the user replace these
        // values.
        const QJsonObject temporary{{QStringLiteral("title"), QStringLiteral("임시 공간")},
                                    {QStringLiteral("description"), QStringLiteral("콘텐츠 처리 중...")},
                                    {QStringLiteral("storage_id"), info_.storageId},
                                    {QStringLiteral("owner_id"), signedInUserId()},
                                    {QStringLiteral("visibility"), QStringLiteral("private")}};
        auto inserting =
            client().from(kRunSpaces).insert(temporary).select(QStringLiteral("id")).single().execute();
        const QJsonValue row = co_await inserting;
        // The id is kept before the checkpoint, so a cancel that came during the insert still
        // finds a row to delete.
        temporarySpaceId_ = row.toObject().value(QStringLiteral("id")).toString();
        printLine(QStringLiteral("임시 공간 생성됨: ") + *temporarySpaceId_);
        checkpoint();

        // One count covers the three kinds of source. With two files, one video and one note the
        // total is 4: the video starts at 2 / 4 * 0.8 = 0.4 and the note at 3 / 4 * 0.8 = 0.6.
        const int total = int(files.size() + youtubeUrls.size() + notes.size());
        int done = 0;
        // The pointers to done and result refer to this coroutine's frame. That holds because each
        // step is awaited before the next one starts and before the frame goes.
        auto filing = processFiles(files, total, &done, &result);
        co_await filing;
        auto transcribing = processUrls(youtubeUrls, total, &done, &result);
        co_await transcribing;
        if (!notes.isEmpty()) {
            setStatus(QStringLiteral("노트 처리 중..."), double(done) / total * kSourcesShare);
            auto noting = processSelectedNotes(notes, &result);
            co_await noting;
            done += int(notes.size());
        }
        setStatus(QStringLiteral("공간 정보 업데이트 중..."), 0.9);
        auto completing = handleCompletedUpload(&result);
        co_await completing;
        // handleCompletedUpload() returns normally after a failure of its own, so a cancel that
        // came in the meantime is noticed here.
        checkpoint();
        // Failed sources are turned into the flag here; handleCompletedUpload() sets it for its
        // own failures.
        if (!result.failedSources.isEmpty()) result.hasErrors = true;
        // Cleared before the last changed(), so a listener that sees the full bar also sees
        // isRunning() as false.
        running_ = false;
        setStatus(QStringLiteral("모든 콘텐츠 처리 완료!"), 1.0);
    } catch (const RunCancelled&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (cancelled || failure) {
        // Nothing may stay of a space that was not finished: a retry would meet its storage id again.
        cleaningUp_ = true;
        // The deletion is awaited before ended() goes out, so whoever waits for that signal knows
        // the clean-up attempt is over.
        auto deleting = deleteTemporarySpace();
        co_await deleting;
        cleaningUp_ = false;
        running_ = false;
        // After a plain failure the texts are emptied and announced once. A cancelled run stays
        // silent, as it does in the setters.
        if (failure && !cancelled_) {
            status_.clear();
            detail_.clear();
            Q_EMIT changed();
        }
    }
    // Emitted for success, failure and cancel alike, and before the rethrow, because a cancel()
    // waiting for it would otherwise not return.
    Q_EMIT ended();
    // Once the user has cancelled, an error is no longer of interest; it may simply be the request
    // that the cancel dropped.
    if (failure && !cancelled_) std::rethrow_exception(failure);
    // The member is read as well as the local flag, since a slot of changed() or ended() may have
    // called cancel() after the last checkpoint.
    if (cancelled || cancelled_) co_return std::nullopt;
    co_return result;
}

// Works in two ways: with no run in progress it deletes the space itself, otherwise it sets the
// flag and leaves the deletion to run(). A second call returns at once, without waiting for the
// first.
QCoro::Task<void> SpaceCreationRun::cancel() {
    const auto self = shared_from_this();
    if (cancelled_) co_return;
    cancelled_ = true;
    cleaningUp_ = true;
    // No coroutine is left to clean up here. A run that succeeded keeps its temporarySpaceId_, so
    // a cancel after it deletes the space that was finished.
    if (!running_) {
        requests_.cancel();
        auto deleting = deleteTemporarySpace();
        co_await deleting;
        cleaningUp_ = false;
        co_return;
    }
    // The run notices the cancel once its step in flight has ended, deletes the space and says so; heard
    // from before the requests are dropped, which ends the step in flight.
    auto ending = norv::signalOnce(this, &SpaceCreationRun::ended);
    // On this path run() resets cleaningUp_ once its deletion is over.
    requests_.cancel();
    co_await ending;
}

// A failed deletion is logged and not passed on, so run() and cancel() go on to their own end
// whatever happens here.
QCoro::Task<void> SpaceCreationRun::deleteTemporarySpace() {
    if (!temporarySpaceId_) co_return;
    const QString id = *temporarySpaceId_;
    // Forgotten before the await, so another call during the deletion finds no id and returns.
    temporarySpaceId_.reset();
    printLine(QStringLiteral("불완전한 업로드로 인한 공간 삭제: ") + id);
    std::exception_ptr failure;
    try {
        auto deleting = norv::container().notifier(spacesProvider).deleteSpace(id);
        co_await deleting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) printFailure(QStringLiteral("정리 중 오류 발생: "), failure);
}

// The strings are taken by value, so the coroutine owns them while the update is under way.
QCoro::Task<void> SpaceCreationRun::setFileStatus(QString fileId, QString status) {
    auto updating =
        client().from(kRunFiles).update(QJsonObject{{kRunStatus, status}}).eq(kRunFileId, fileId).execute();
    co_await updating;
}

// Handles each file by itself: a failure adds its name to failedSources and the loop moves on,
// while RunCancelled leaves the loop. Documents go through the processor with their text; other
// files are just stored and given a row.
QCoro::Task<void> SpaceCreationRun::processFiles(QList<PickedFile> files, int total, int* done,
                                                 SpaceCreationResult* result) {
    for (const PickedFile& file : files) {
        checkpoint();
        // The bar shows what was finished before this file, while the text counts from one: the
        // first of four reads 1/4 at 0.0, the second 2/4 at 0.2.
        setStatus(QStringLiteral("파일 처리 중... (%1/%2) - %3").arg(*done + 1).arg(total).arg(file.name),
                  double(*done) / total * kSourcesShare);
        std::exception_ptr failure;
        try {
            QString fileId;
            if (SupabaseDocumentProcessor::isDocumentFile(file)) {
                // The callback holds a weak pointer, so a message that comes after this object has
                // gone is dropped.
                QPointer<SpaceCreationRun> guard(this);
                auto processing = processor_.processDocumentWithUpstage(
                    file,
                    [guard](const QString& message) {
                        if (guard) guard->setStatus(message);
                    },
                    *temporarySpaceId_);
                fileId = co_await processing;
                // The processor records its own failures as an "error" row rather than throwing.
                auto reading = client()
                                   .from(kRunFiles)
                                   .select(kRunStatus)
                                   .eq(kRunFileId, fileId)
                                   .maybeSingle()
                                   .execute();
                const QJsonValue row = co_await reading;
                // With no row at all the status reads as an empty string, which also counts as
                // failed. The id is still added to fileIds below, unlike that of a file whose step
                // threw.
                if (row.toObject().value(kRunStatus).toString() != QLatin1String("processed"))
                    result->failedSources.append(file.name);
            } else {
                // These files get no chunks, so their row is written as "processed" straight away
                // with a count of 0.
                auto uploading = processor_.uploadFileToStorage(file);
                fileId = co_await uploading;
                // A cancel during the upload stops here, before a row is written for a space that
                // is about to be deleted.
                checkpoint();
                const QJsonObject row{{kRunFileId, fileId},
                                      {QStringLiteral("space_id"), *temporarySpaceId_},
                                      {QStringLiteral("file_name"), file.name},
                                      {QStringLiteral("file_ext"), extensionOf(file.name)},
                                      {kRunStatus, QStringLiteral("processed")},
                                      {QStringLiteral("chunks_count"), 0}};
                auto inserting = client().from(kRunFiles).insert(row).execute();
                co_await inserting;
            }
            result->fileIds.append(fileId);
        } catch (const RunCancelled&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            printFailure(QStringLiteral("파일 처리 오류 (%1): ").arg(file.name), failure);
            result->failedSources.append(file.name);
        }
        // Failed files count too, so the bar keeps moving and the next kind of source starts at
        // the right place.
        ++*done;
    }
}

// Fetches and stores one transcript after another, continuing the count that processFiles() left
// in done. A failed address is recorded and the next one is tried.
QCoro::Task<void> SpaceCreationRun::processUrls(QStringList urls, int total, int* done,
                                                SpaceCreationResult* result) {
    for (const QString& url : urls) {
        checkpoint();
        setStatus(QStringLiteral("YouTube 자막 처리 중... (%1/%2)").arg(*done + 1).arg(total),
                  double(*done) / total * kSourcesShare);
        printLine(QStringLiteral("🎬 YouTube 자막 추출 시작: ") + url);
        std::exception_ptr failure;
        try {
            TranscriptClient transcripts(services_.transcriptBaseUrl);
            // Passing requests_ lets cancel() drop this request while it is in flight.
            auto extracting = transcripts.extractYouTubeTranscript(url, requests_);
            const std::optional<YouTubeTranscriptResponse> transcript = co_await extracting;
            // Checked before the empty reply is looked at, so a request dropped by a cancel is not
            // recorded as a failed source.
            checkpoint();
            if (!transcript) {
                printLine(QStringLiteral("❌ 자막 추출 실패: ") + url);
                result->failedSources.append(url);
            } else {
                // Storing comes before the append, so result->youtubeTranscripts holds just the
                // transcripts whose chunks were stored.
                auto storing = processYouTubeTranscript(*transcript);
                co_await storing;
                result->youtubeTranscripts.append(*transcript);
            }
        } catch (const RunCancelled&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            printFailure(QStringLiteral("❌ YouTube 자막 처리 오류 (%1): ").arg(url), failure);
            result->failedSources.append(url);
        }
        ++*done;
    }
}

// Writes a "pending" row, stores the chunks, then marks the row "processed". After a failure it
// marks a row that exists as "error" and rethrows, leaving it to processUrls() to record the
// address.
QCoro::Task<void> SpaceCreationRun::processYouTubeTranscript(YouTubeTranscriptResponse transcript) {
    std::optional<QString> fileId;
    std::exception_ptr failure;
    try {
        // An address without a video id is thrown into this function's own handler below. No row
        // exists yet, so nothing is marked and the error goes on to the caller.
        if (!YouTubeMetadataClient::parseVideoId(transcript.originalUrl))
            throw YouTubeReplyError(QStringLiteral("Invalid YouTube URL: ") + transcript.originalUrl);
        const QString lookupId = *YouTubeMetadataClient::parseVideoId(transcript.originalUrl);
        // These defaults stay when the lookup fails, as a missing title or author is no reason to
        // lose the transcript.
        QString title = QStringLiteral("YouTube_") + transcript.videoId;
        QString author = QStringLiteral("Unknown");
        std::exception_ptr lookupFailure;
        try {
            YouTubeMetadataClient metadata(services_.oEmbedEndpoint);
            auto looking = metadata.getVideo(lookupId, requests_);
            const YouTubeVideoInfo video = co_await looking;
            title = video.title;
            author = video.author;
        } catch (...) {
            lookupFailure = std::current_exception();
        }
        // Stands outside the inner try, whose catch (...) would take RunCancelled for a failed
        // lookup and carry on with the defaults.
        checkpoint();
        if (lookupFailure) {
            printLine(QStringLiteral("⚠️ YouTube 비디오 정보 가져오기 실패: ") +
                      norv::describeError(lookupFailure));
            printLine(QStringLiteral("   기본값 사용: ") + title + QStringLiteral(" by ") + author);
        }

        const QString text = transcriptDocument(transcript);
        const QString id = QStringLiteral("youtube_%1_%2").arg(transcript.videoId).arg(idMillis());
        // The row goes in before the chunks, because processSpaceDocument() later writes
        // chunks_count to the row with this file_id.
        const QJsonObject row{{kRunFileId, id},
                              {QStringLiteral("space_id"), *temporarySpaceId_},
                              {QStringLiteral("file_name"), title},
                              {QStringLiteral("file_ext"), QStringLiteral("txt")},
                              {kRunStatus, QStringLiteral("pending")},
                              {QStringLiteral("chunks_count"), 0},
                              {QStringLiteral("title"), title},
                              {QStringLiteral("author"), author},
                              {QStringLiteral("url"), transcript.originalUrl}};
        auto inserting = client().from(kRunFiles).insert(row).execute();
        co_await inserting;
        // Set after the insert has succeeded, so a value here means there is a row that can be
        // marked "error".
        fileId = id;
        checkpoint();
        // These entries are copied into the metadata of each chunk. original_url is also the base
        // of a chunk's timestamp link, and content_type is decided again for each chunk by
        // chunkMetadata().
        const QJsonObject metadata{{QStringLiteral("video_id"), transcript.videoId},
                                   {QStringLiteral("title"), title},
                                   {QStringLiteral("author"), author},
                                   {QStringLiteral("original_url"), transcript.originalUrl},
                                   {QStringLiteral("language"), transcript.language},
                                   {QStringLiteral("total_duration"), transcript.totalDuration},
                                   {QStringLiteral("content_type"), QStringLiteral("youtube_transcript")},
                                   {QStringLiteral("source_type"), QStringLiteral("youtube")}};
        QPointer<SpaceCreationRun> guard(this);
        auto storing = services_.vectorStore->processSpaceDocument(
            text, id, title, *temporarySpaceId_, metadata, [guard](const VectorProcessingProgress& step) {
                if (guard) guard->setDetail(step.message);
                printLine(QStringLiteral("✅ ") + step.message);
            });
        co_await storing;
        checkpoint();
        // Marked once the chunks and their count are stored, so "processed" means the source can
        // be searched.
        auto marking = setFileStatus(id, QStringLiteral("processed"));
        co_await marking;
        co_return;
    } catch (const RunCancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("❌ YouTube 자막 벡터 처리 오류: "), failure);
    // A row already written says the source failed, rather than staying "pending".
    if (fileId && !cancelled_) {
        // A failure of this second write is logged on its own, so that the first failure is the
        // one rethrown below.
        try {
            auto marking = setFileStatus(*fileId, QStringLiteral("error"));
            co_await marking;
        } catch (...) {
            printFailure(QStringLiteral("❌ 에러 상태 저장 실패: "), std::current_exception());
        }
    }
    std::rethrow_exception(failure);
}

// Stores each note the way a transcript is stored, with a row first and its chunks after. A failed
// note is recorded by its title and left with an "error" row where that can be written.
QCoro::Task<void> SpaceCreationRun::processSelectedNotes(QList<OwnNote> notes, SpaceCreationResult* result) {
    const int count = int(notes.size());
    for (int k = 0; k < count; ++k) {
        checkpoint();
        const OwnNote& note = notes[k];
        // Counts notes alone and passes no progress, so the bar stays where run() set it before
        // the first note.
        setStatus(QStringLiteral("노트 처리 중... (%1/%2) - %3").arg(k + 1).arg(count).arg(note.title));
        std::optional<QString> fileId;
        std::exception_ptr failure;
        try {
            const QString text = extractNoteContent(note.content);
            const QString id = QStringLiteral("note_%1_%2").arg(note.id).arg(idMillis());
            const QJsonObject row{{kRunFileId, id},
                                  {QStringLiteral("space_id"), *temporarySpaceId_},
                                  {QStringLiteral("file_name"), note.title},
                                  {QStringLiteral("file_ext"), QStringLiteral("note")},
                                  {kRunStatus, QStringLiteral("pending")},
                                  {QStringLiteral("chunks_count"), 0},
                                  {QStringLiteral("title"), note.title},
                                  {QStringLiteral("author"), QStringLiteral("Note Author")},
                                  {QStringLiteral("url"), QJsonValue::Null}};
            auto inserting = client().from(kRunFiles).insert(row).execute();
            co_await inserting;
            fileId = id;
            checkpoint();
            // created_at here is the note's own time. It replaces the storing time that
            // chunkMetadata() would otherwise put under the same key.
            const QJsonObject metadata{{QStringLiteral("note_id"), note.id},
                                       {QStringLiteral("title"), note.title},
                                       {QStringLiteral("creator_id"), note.creatorId},
                                       {QStringLiteral("created_at"), formatBackendTime(note.createdAt)},
                                       {QStringLiteral("content_type"), QStringLiteral("note")},
                                       {QStringLiteral("source_type"), QStringLiteral("internal_note")},
                                       {QStringLiteral("is_shared"), note.isShared},
                                       {QStringLiteral("likes_count"), note.likesCount}};
            QPointer<SpaceCreationRun> guard(this);
            auto storing = services_.vectorStore->processSpaceDocument(
                text, id, note.title, *temporarySpaceId_, metadata,
                [guard](const VectorProcessingProgress& step) {
                    if (guard) guard->setDetail(step.message);
                    printLine(QStringLiteral("✅ ") + step.message);
                });
            co_await storing;
            checkpoint();
            auto marking = setFileStatus(id, QStringLiteral("processed"));
            co_await marking;
        } catch (const RunCancelled&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) continue;
        printFailure(QStringLiteral("❌ 노트 처리 오류 (%1): ").arg(note.title), failure);
        result->failedSources.append(note.title);
        try {
            if (fileId) {
                // The row already written says the note failed; no second row beside it.
                auto marking = setFileStatus(*fileId, QStringLiteral("error"));
                co_await marking;
            } else {
                // The failure came before a row was known to be written, so one is made under a
                // fresh id just to show the note as failed.
                const QJsonObject row{{kRunFileId, QStringLiteral("note_%1_%2").arg(note.id).arg(idMillis())},
                                      {QStringLiteral("space_id"), *temporarySpaceId_},
                                      {QStringLiteral("file_name"), note.title},
                                      {QStringLiteral("file_ext"), QStringLiteral("note")},
                                      {kRunStatus, QStringLiteral("error")},
                                      {QStringLiteral("chunks_count"), 0}};
                auto inserting = client().from(kRunFiles).insert(row).execute();
                co_await inserting;
            }
        } catch (...) {
            printFailure(QStringLiteral("❌ 에러 상태 저장 실패: "), std::current_exception());
        }
    }
}

// Replaces the placeholder details and then adds the members. Failures other than a cancel are
// reported through the result instead of thrown, so the space and its stored sources are kept.
QCoro::Task<void> SpaceCreationRun::handleCompletedUpload(SpaceCreationResult* result) {
    int added = 0;
    std::exception_ptr failure;
    try {
        const QJsonObject details{{QStringLiteral("title"), info_.title},
                                  {QStringLiteral("description"), info_.description},
                                  {QStringLiteral("visibility"), info_.visibility},
                                  {QStringLiteral("category"), info_.category}};
        auto updating = client()
                            .from(kRunSpaces)
                            .update(details)
                            .eq(QStringLiteral("storage_id"), info_.storageId)
                            .execute();
        co_await updating;
        checkpoint();
        if (temporarySpaceId_) {
            // Members are added one by one in list order, which lets added serve as the position
            // of the first one missing.
            for (const QString& member : info_.memberIds) {
                auto adding =
                    norv::container().notifier(spacesProvider).addMember(*temporarySpaceId_, member);
                co_await adding;
                checkpoint();
                ++added;
            }
        }
        setStatus(QStringLiteral("공간 생성 완료!"));
        co_return;
    } catch (const RunCancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    const QString error = norv::describeError(failure);
    // This text shows briefly, as run() follows it with its closing status unless the run was
    // cancelled.
    setStatus(QStringLiteral("오류 발생: ") + error);
    printLine(QStringLiteral("공간 처리 오류: ") + error);
    result->hasErrors = true;
    // With members A, B and C and a failure at B, added is 1 and B and C are listed. If the
    // details update failed, added is 0 and the whole list is.
    result->membersNotAdded = info_.memberIds.mid(added);
}

}  // namespace app
