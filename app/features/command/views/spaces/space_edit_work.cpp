/*
 * Runs the whole save of an edited space as one coroutine and reports its progress through
 * changed(). save() first drains the queues of files, video links and notes into rows of
 * space_files, then updates the space's details and its members, and last embeds the new sources
 * in the vector store. newContent_ carries each stored entry from the first step to the last, so
 * entries survive a failure in between and the next save embeds them. A row starts as "pending"
 * and turns "processed" or "error" with the fate of its embedding. The longer coroutines hold a
 * shared_ptr to the object, so it must be owned by one.
 */
#include "app/features/command/views/spaces/space_edit_work.h"

#include <QDateTime>
#include <QJsonValue>
#include <algorithm>
#include <exception>
#include <utility>

#include "app/common/console.h"
#include "app/common/services/document_parse_client.h"
#include "app/features/command/services/space_vector_store_service.h"
#include "app/features/command/services/transcript_client.h"
#include "app/features/command/services/youtube_metadata_client.h"
#include "app/features/command/services/youtube_replies.h"
#include "app/features/command/view_models/spaces_view_model.h"
#include "platform/async/background.h"
#include "platform/backend/backend_client.h"
#include "platform/net/http_client.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

namespace {

const QString kEditFiles = QStringLiteral("space_files");
const QString kEditFileId = QStringLiteral("file_id");
const QString kEditStatus = QStringLiteral("status");

norv::backend::BackendClient& editClient() {
    return norv::backend::BackendClient::instance();
}

// Gives the length of the text, not the text itself, for a log line. "null" stands for no text and
// "0" for an empty one.
QString editOrNull(const std::optional<QString>& text) {
    return text ? QString::number(text->size()) : QStringLiteral("null");
}

// The kind of a failure, for the log.
QString failureKind(const std::exception_ptr& failure) {
    // Rethrowing is how the type inside an exception_ptr can be examined. The specific handlers
    // must stay ahead of std::exception, because the first matching one wins.
    try {
        std::rethrow_exception(failure);
    } catch (const norv::HttpError&) {
        return QStringLiteral("HttpError");
    } catch (const DocumentProcessingError&) {
        return QStringLiteral("DocumentProcessingError");
    } catch (const std::exception&) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// True just for an HttpError that carries the time-out flag; other exceptions count as no
// time-out. The pointer must hold an exception, since rethrowing a null one is undefined.
bool timedOut(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const norv::HttpError& error) {
        return error.timedOut;
    } catch (...) {
        return false;
    }
}

// Why a document-parse call gave no text: no answer at all (the time limit, or any other exception), an
// answer of another status than 200 with its body, or a body that could not be read.
void logParseFailure(const std::exception_ptr& failure, const std::optional<int>& status,
                     const QByteArray& body) {
    // The status is filled in by the reply callback in parseDocument, so an empty one means the
    // call failed before that callback ran.
    if (!status) {
        QString error = norv::describeError(failure);
        if (timedOut(failure)) {
            printLine(QStringLiteral("❌ Upstage API 타임아웃 (120초)"));
            error = QStringLiteral("API 호출 타임아웃");
        }
        printLine(QStringLiteral("❌ Upstage API 호출 중 예외 발생: ") + error);
        printLine(QStringLiteral("❌ 예외 타입: ") + failureKind(failure));
    } else if (*status != 200) {
        printLine(QStringLiteral("❌ Upstage API 호출 실패: %1").arg(*status));
        // An error page can be long: its start says what went wrong.
        printLine(QStringLiteral("❌ 응답 내용: ") + QString::fromUtf8(body.left(2000)));
    } else {
        printLine(QStringLiteral("❌ 응답 파싱 완전 실패: ") + norv::describeError(failure));
    }
}

}  // namespace

// The initialisers read the members space_ and services_, as the parameters have been moved from.
// This needs both to be declared ahead of processor_ in the class, since members are initialised
// in order of declaration.
SpaceEditWork::SpaceEditWork(SpaceModel space, Services services)
    : space_(std::move(space)),
      services_(std::move(services)),
      processor_(services_.processor
                     ? *services_.processor
                     : SupabaseDocumentProcessor(editClient(), space_.storageId, {},
                                                 SupabaseDocumentProcessor::defaultExcelParserBaseUrl())) {
    // A vector store handed in by the caller wins; otherwise the container's provider supplies it.
    // embedEntry later uses the pointer without checking it.
    if (!services_.vectorStore)
        services_.vectorStore = norv::container().read(spaceVectorStoreServiceProvider);
}

SpaceEditWork::~SpaceEditWork() = default;

// Looks at the three queues alone. Entries already stored but not yet embedded sit in newContent_
// and do not count here, though save() still embeds them.
bool SpaceEditWork::hasPendingContent() const {
    return !pendingFiles.isEmpty() || !pendingYouTubeUrls.isEmpty() || !pendingNotes.isEmpty();
}

// Compares names exactly, including case, so "a.pdf" and "a.PDF" are two files. Sources already
// stored are not looked at.
bool SpaceEditWork::hasPendingFile(const QString& name) const {
    return std::any_of(pendingFiles.cbegin(), pendingFiles.cend(),
                       [&](const PendingSpaceFile& pending) { return pending.file.name == name; });
}

// Emits changed() even when the text stays the same; an empty text clears the status.
void SpaceEditWork::setStatus(const QString& status) {
    status_ = status;
    Q_EMIT changed();
}

void SpaceEditWork::setProcessing(bool processing) {
    processing_ = processing;
    Q_EMIT changed();
}

// Gives strictly rising numbers, so two ids made by this object within one millisecond still
// differ. If the last value was 1000 and the clock still says 1000, or has been set back to 990,
// the result is 1001.
qint64 SpaceEditWork::idMillis() {
    lastMillis_ = std::max(lastMillis_ + 1, QDateTime::currentMSecsSinceEpoch());
    return lastMillis_;
}

// Takes what follows the last dot and keeps its case: "a.tar.gz" gives "gz" and "a." gives an
// empty text. A name without a dot is returned whole, so "README" gives "README".
QString SpaceEditWork::rowExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? fileName : fileName.mid(dot + 1);
}

namespace {

// The plain text form of an embed's value: maps as {key: value, ...} and lists as [a, b], each value in the
// same form all the way down, so that a link's title inside a map is kept.
QString plainForm(const QJsonValue& value) {
    // Nested values go through the same function, so {"link": {"title": "A", "n": 2}} becomes
    // {link: {n: 2, title: A}}. QJsonObject walks its keys in sorted order, which makes the result
    // independent of the order in the source.
    if (value.isObject()) {
        const QJsonObject map = value.toObject();
        QStringList pairs;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            pairs.append(it.key() + QStringLiteral(": ") + plainForm(it.value()));
        return u'{' + pairs.join(QStringLiteral(", ")) + u'}';
    }
    if (value.isArray()) {
        QStringList items;
        for (const QJsonValue& item : value.toArray()) items.append(plainForm(item));
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    // Handled before the general conversion, which would turn null into an empty text. Strings
    // come out below without quotes.
    if (value.isNull() || value.isUndefined()) return QStringLiteral("null");
    return value.toVariant().toString();
}

}  // namespace

// Joins the "insert" values in order with nothing between them and ignores the other keys of an
// operation. For example, "Hi " followed by {"image": "x"} gives "Hi {image: x}". An operation
// whose insert is neither a string nor an object adds nothing.
QString SpaceEditWork::noteText(const QJsonArray& operations) {
    QString text;
    for (const QJsonValue& operation : operations) {
        const QJsonValue insert = operation.toObject().value(QStringLiteral("insert"));
        if (insert.isString())
            text += insert.toString();
        else if (insert.isObject())
            text += plainForm(insert);
    }
    return text;
}

// An exception from one step skips the steps after it and reaches the caller once the state has
// been reset. Trouble with a single member or a single embedding does not throw; it ends up in the
// outcome or in the row's status.
QCoro::Task<SpaceEditWork::Outcome> SpaceEditWork::save(Details details) {
    // Keeps the object alive across the suspensions below, even if its other owners let go
    // meanwhile.
    const auto self = shared_from_this();
    // Set before the first suspension, so that an abandon() arriving during the save leaves the
    // marking of rows to the end of this function.
    saving_ = true;
    outcome_ = {};
    const bool hasNew = hasPendingContent();
    setProcessing(hasNew);
    // The exception is carried out of the handler because co_await is not allowed inside a catch
    // block, and the clean-up below has to wait.
    std::exception_ptr failure;
    try {
        if (hasNew) {
            setStatus(QStringLiteral("파일 업로드 중..."));
            auto storing = uploadAndProcessContent();
            co_await storing;
        }
        setStatus(QStringLiteral("공간 정보 업데이트 중..."));
        auto updating = norv::container()
                            .notifier(spacesProvider)
                            .updateSpace(space_.id, details.title.trimmed(), details.description.trimmed(),
                                         details.visibility, details.category);
        co_await updating;
        setStatus(QStringLiteral("멤버십 정보 업데이트 중..."));
        auto membership = updateMembership(details.visibility, details.memberIds, details.membersKnown);
        co_await membership;
        // Tests newContent_ and not hasNew: after a save that stored its sources but failed on the
        // details or members, the queues are empty while these entries still wait for embedding.
        if (!newContent_.isEmpty()) {
            setStatus(QStringLiteral("벡터 임베딩 생성 중..."));
            auto embedding = processNewlyAddedContent();
            co_await embedding;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Both flags change before setStatus emits changed(), so listeners see the finished state in
    // one go.
    saving_ = false;
    processing_ = false;
    setStatus(QString());
    // Entries are left here when a step before the embedding failed. With the work abandoned, no
    // later save is expected to pick them up, so their rows are marked as errors before the
    // failure is passed on.
    if (abandoned_ && !newContent_.isEmpty()) {
        auto marking = markAbandoned();
        co_await marking;
    }
    if (failure) std::rethrow_exception(failure);
    co_return outcome_;
}

QCoro::Task<void> SpaceEditWork::uploadAndProcessContent() {
    const auto self = shared_from_this();
    // Counted once up front, because the queues shrink as the loops run. With two files, one link
    // and one note, the note is shown as 4/4.
    const int total = int(pendingFiles.size() + pendingYouTubeUrls.size() + pendingNotes.size());
    if (total == 0) co_return;
    int k = 0;
    // Each item leaves its queue as soon as it is stored and recorded, so that a save that fails further
    // on does not store it a second time.
    while (!pendingFiles.isEmpty()) {
        // A copy, so the item outlives the suspensions below. The front of the queue must stay the
        // same until removeFirst(), which drops whatever stands there; the two loops below rely on
        // this too.
        const PendingSpaceFile pending = pendingFiles.first();
        const PickedFile& file = pending.file;
        setStatus(QStringLiteral("파일 업로드 중 (%1/%2): %3").arg(++k).arg(total).arg(file.name));
        auto uploading = processor_.uploadFileToStorage(file);
        const QString fileId = co_await uploading;
        const QJsonObject row{{kEditFileId, fileId},
                              {QStringLiteral("space_id"), space_.id},
                              {QStringLiteral("file_name"), file.name},
                              {QStringLiteral("file_ext"), rowExtension(file.name)},
                              {kEditStatus, QStringLiteral("pending")}};
        auto inserting = editClient().from(kEditFiles).insert(row).execute();
        co_await inserting;
        // The entry is recorded only after the row exists, because embedding later updates that
        // row by its file id. A throw further up leaves the file in its queue for the next save.
        newContent_.append({NewSpaceContent::Kind::document, fileId, file.name, file.name, file});
        pendingFiles.removeFirst();
    }
    while (!pendingYouTubeUrls.isEmpty()) {
        const QString url = pendingYouTubeUrls.first();
        setStatus(QStringLiteral("YouTube 처리 중 (%1/%2): %3").arg(++k).arg(total).arg(url));
        TranscriptClient transcripts(services_.transcriptBaseUrl);
        auto extracting = transcripts.fetchTranscript(url);
        const std::optional<YouTubeTranscriptResponse> transcript = co_await extracting;
        // A video without a transcript gets no row. Its link is reported in the outcome and still
        // leaves the queue, whereas an exception keeps it there for another try.
        if (transcript) {
            auto storing = processYouTubeTranscript(*transcript);
            co_await storing;
        } else {
            outcome_.urlsWithoutTranscript.append(url);
        }
        pendingYouTubeUrls.removeFirst();
    }
    while (!pendingNotes.isEmpty()) {
        const OwnNote note = pendingNotes.first();
        setStatus(QStringLiteral("노트 처리 중 (%1/%2): %3").arg(++k).arg(total).arg(note.title));
        auto storing = processSingleNote(note);
        co_await storing;
        pendingNotes.removeFirst();
    }
}

QCoro::Task<void> SpaceEditWork::processYouTubeTranscript(YouTubeTranscriptResponse transcript) {
    const QString videoId = transcript.videoId;
    // The id is put into a watch link and parsed again; it is accepted only if the very same text
    // comes back. This happens before the id goes into the metadata request and the file id.
    if (videoId.isEmpty() || YouTubeMetadataClient::parseVideoId(
                                 QStringLiteral("https://www.youtube.com/watch?v=") + videoId) != videoId)
        throw YouTubeReplyError(QStringLiteral("잘못된 YouTube 동영상 ID: ") + videoId);
    YouTubeVideoInfo video;
    {
        YouTubeMetadataClient metadata(services_.oEmbedEndpoint);
        auto looking = metadata.getVideo(videoId);
        video = co_await looking;
    }
    // Chunks are separated by a blank line: "a" and "b" give "a\n\nb".
    QStringList texts;
    for (const YouTubeTranscriptChunk& chunk : transcript.chunks) texts.append(chunk.text);
    const QString text = texts.join(QStringLiteral("\n\n"));
    // The time part keeps the ids apart when the same video is added more than once.
    const QString fileId = QStringLiteral("youtube_%1_%2").arg(videoId).arg(idMillis());
    const QJsonObject row{{kEditFileId, fileId},
                          {QStringLiteral("space_id"), space_.id},
                          {QStringLiteral("file_name"), video.title},
                          {QStringLiteral("file_ext"), QStringLiteral("youtube")},
                          {kEditStatus, QStringLiteral("pending")},
                          {QStringLiteral("title"), video.title},
                          {QStringLiteral("author"), video.author},
                          {QStringLiteral("url"), transcript.originalUrl}};
    auto inserting = editClient().from(kEditFiles).insert(row).execute();
    co_await inserting;
    const QByteArray bytes = text.toUtf8();
    // The transcript travels as the bytes of a file without a path, and embedEntry decodes it
    // again. The prefixed name is the key shown in status and log lines; the plain title goes to
    // the vector store.
    newContent_.append({NewSpaceContent::Kind::youtube, fileId, QStringLiteral("youtube_") + video.title,
                        video.title, PickedFile{std::nullopt, bytes, video.title}});
}

QCoro::Task<void> SpaceEditWork::processSingleNote(OwnNote note) {
    // A note without an id gets no row and no entry, and the caller then takes it off the queue.
    if (note.id.isEmpty()) co_return;
    const QString text = noteText(note.content);
    // The dialog reads the note id back out of this form, so the prefix and the trailing time must
    // stay as they are.
    const QString fileId = QStringLiteral("note_%1_%2").arg(note.id).arg(idMillis());
    const QJsonObject row{{kEditFileId, fileId},
                          {QStringLiteral("space_id"), space_.id},
                          {QStringLiteral("file_name"), note.title},
                          {QStringLiteral("file_ext"), QStringLiteral("note")},
                          {kEditStatus, QStringLiteral("pending")}};
    auto inserting = editClient().from(kEditFiles).insert(row).execute();
    co_await inserting;
    newContent_.append({NewSpaceContent::Kind::note, fileId, QStringLiteral("note_") + note.title, note.title,
                        PickedFile{std::nullopt, text.toUtf8(), note.title}});
}

QCoro::Task<void> SpaceEditWork::processNewlyAddedContent() {
    const auto self = shared_from_this();
    // A copy is walked because finished entries leave newContent_ inside the loop. Indexing the
    // shrinking list would skip every second entry.
    const QList<NewSpaceContent> entries = newContent_;
    const int total = int(entries.size());
    for (int i = 0; i < total; ++i) {
        auto embedding = embedEntry(entries[i], i + 1, total);
        co_await embedding;
        // Handled, whatever came of it: its row says so, or stays "pending" for an entry without text.
        newContent_.removeIf([&](const NewSpaceContent& entry) { return entry.fileId == entries[i].fileId; });
    }
    if (total > 0) printLine(QStringLiteral("🎉 모든 벡터 처리 완료, 임시 파일 목록 클리어"));
    newContent_.clear();
    setProcessing(false);
}

// Turns one stored entry into text, embeds it and records the result in its row. Failures are
// logged and written to the row, not thrown, so that one bad source does not stop the ones after
// it.
QCoro::Task<void> SpaceEditWork::embedEntry(NewSpaceContent entry, int index, int total) {
    setStatus(QStringLiteral("벡터 임베딩 생성 중 (%1/%2): %3").arg(index).arg(total).arg(entry.key));
    std::exception_ptr failure;
    try {
        std::optional<QString> text;
        if (entry.kind == NewSpaceContent::Kind::document) {
            setStatus(QStringLiteral("문서 텍스트 추출 중... - ") + entry.key);
            auto parsing = parseDocument(processor_, entry.file);
            text = co_await parsing;
            // An empty extraction is treated like none, which leads to the branch that marks the
            // row as an error.
            if (text && text->isEmpty()) text.reset();
        } else {
            // Notes and transcripts carry their text as bytes. With none, the entry ends here and
            // its row keeps the status "pending".
            if (!entry.file.bytes || entry.file.bytes->isEmpty()) {
                printLine((entry.kind == NewSpaceContent::Kind::youtube
                               ? QStringLiteral("❌ YouTube 파일 bytes가 없음: ")
                               : QStringLiteral("❌ 노트 파일 bytes가 없음: ")) +
                          entry.key);
                co_return;
            }
            text = QString::fromUtf8(*entry.file.bytes);
        }
        if (text && !text->isEmpty() && !entry.fileId.isEmpty()) {
            setStatus(QStringLiteral("벡터 임베딩 생성 중... - ") + entry.title);
            QJsonObject metadata;
            if (entry.kind == NewSpaceContent::Kind::youtube) {
                // The author and the link are read back from the row, since the entry itself keeps
                // only the title.
                auto reading = editClient()
                                   .from(kEditFiles)
                                   .select(QStringLiteral("title,author,url"))
                                   .eq(kEditFileId, entry.fileId)
                                   .maybeSingle()
                                   .execute();
                const QJsonValue found = co_await reading;
                // If the row is not found, the metadata stays empty and the embedding goes ahead
                // without it.
                if (found.isObject()) {
                    const QJsonObject row = found.toObject();
                    const auto textOr = [&](const char* column, const QString& fallback) {
                        const QJsonValue value = row.value(QString::fromLatin1(column));
                        // A null or missing column gives the fallback, as only a string is taken
                        // over.
                        return value.isString() ? value.toString() : fallback;
                    };
                    metadata = {{QStringLiteral("title"), textOr("title", entry.title)},
                                {QStringLiteral("author"), textOr("author", QStringLiteral("Unknown"))},
                                {QStringLiteral("original_url"), textOr("url", QString())},
                                {QStringLiteral("content_type"), QStringLiteral("youtube_transcript")},
                                {QStringLiteral("source_type"), QStringLiteral("youtube")}};
                }
            } else if (entry.kind == NewSpaceContent::Kind::note) {
                metadata = {{QStringLiteral("title"), entry.title},
                            {QStringLiteral("content_type"), QStringLiteral("note")},
                            {QStringLiteral("source_type"), QStringLiteral("internal_note")}};
            }
            // The row is marked "processed" only after this has finished. In the reverse order, a
            // failed embedding would leave a row that claims success until the error is written.
            auto storing = services_.vectorStore->processSpaceDocument(*text, entry.fileId, entry.title,
                                                                       space_.id, metadata);
            co_await storing;
            auto marking = setRowStatus(entry.fileId, QStringLiteral("processed"));
            co_await marking;
            printLine(QStringLiteral("✅ 벡터 처리 완료: ") + entry.title);
        } else {
            printLine(QStringLiteral("❌ 벡터 처리 실패 - 필수 데이터 누락: ") + entry.key +
                      QStringLiteral(", ") + editOrNull(text) + QStringLiteral(", ") + entry.fileId);
            if (!entry.fileId.isEmpty()) {
                auto marking = setRowStatus(entry.fileId, QStringLiteral("error"));
                co_await marking;
            }
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printLine(QStringLiteral("❌ 벡터 처리 중 오류 발생 (") + entry.key + QStringLiteral("): ") +
              norv::describeError(failure));
    // Writing the error status can fail as well, for instance when the connection is what broke.
    // That second failure is only logged, and the row keeps its earlier status.
    std::exception_ptr markFailure;
    try {
        auto marking = setRowStatus(entry.fileId, QStringLiteral("error"));
        co_await marking;
    } catch (...) {
        markFailure = std::current_exception();
    }
    if (markFailure) printLine(QStringLiteral("상태 업데이트 중 오류: ") + norv::describeError(markFailure));
}

// Gives the text of a file, or nullopt after logging why there is none. The processor and the file
// are taken by value, so the coroutine works on its own copies while it is suspended.
QCoro::Task<std::optional<QString>> SpaceEditWork::parseDocument(SupabaseDocumentProcessor processor,
                                                                 PickedFile file) {
    const bool hasBytes = file.bytes && !file.bytes->isEmpty();
    const bool hasPath = file.path && !file.path->isEmpty();
    if (!hasBytes && !hasPath) {
        printLine(QStringLiteral("❌ 파일 데이터가 없음 (bytes와 path 모두 null)"));
        co_return std::nullopt;
    }
    // Bytes take precedence: with both present, the path is dropped so that the request has a
    // single source.
    if (hasBytes) file.path.reset();
    std::optional<QJsonObject> reply;
    std::optional<int> status;
    QByteArray body;
    std::exception_ptr failure;
    try {
        printLine(QStringLiteral("📤 Upstage API 요청 시작..."));
        // The callback stores the status and body in locals of this coroutine, which live on while
        // it waits. They are therefore still there for logParseFailure when the call throws after
        // an answer has arrived.
        auto parsing =
            processor.callUpstageDocumentParse(file, [&status, &body](int answered, const QByteArray& bytes) {
                status = answered;
                body = bytes;
                printLine(QStringLiteral("📥 Upstage API 응답: %1").arg(answered));
            });
        reply = co_await parsing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logParseFailure(failure, status, body);
        co_return std::nullopt;
    }
    if (!reply || !reply->contains(QStringLiteral("elements"))) {
        printLine(QStringLiteral("❌ analysisResult가 null이거나 elements가 없음"));
        co_return std::nullopt;
    }
    const QJsonValue elements = reply->value(QStringLiteral("elements"));
    if (!elements.isArray() || elements.toArray().isEmpty()) {
        printLine(QStringLiteral("❌ elements가 null이거나 비어있음"));
        co_return std::nullopt;
    }
    // A hundred pages' text takes the window several milliseconds to gather and count: the pool does it.
    struct Extracted {
        std::optional<QString> text;
        int skipped = 0;
        qsizetype pages = 0;
        QString error;
    };
    // The reply is moved into the task, so the pool works on data of its own; the local reply must
    // not be read after this.
    auto extracting = norv::runInBackground([reply = std::move(*reply)] {
        Extracted out;
        try {
            out.text = document_parse::extractText(reply, &out.skipped);
        } catch (const std::exception& error) {
            // The error travels back as text inside the result, and the logging is done after the
            // wait.
            out.error = QString::fromUtf8(error.what());
            return out;
        }
        // Counts the page markers in the extracted text; this is the first number in the log line
        // below.
        if (out.text) out.pages = out.text->count(QStringLiteral("(page: "));
        return out;
    });
    Extracted extracted = co_await extracting;
    if (!extracted.error.isEmpty()) {
        printLine(QStringLiteral("❌ 텍스트 추출 중 오류: ") + extracted.error);
        co_return std::nullopt;
    }
    if (!extracted.text) co_return std::nullopt;
    printLine(QStringLiteral("✅ 텍스트 추출 완료: %1개 요소, %2자")
                  .arg(extracted.pages)
                  .arg(extracted.text->size()));
    printLine(QStringLiteral("📊 제외된 차트/그림/푸터: %1개").arg(extracted.skipped));
    // The move is explicit because a member of a local object is not moved implicitly on return.
    co_return std::move(extracted.text);
}

// Writes the status to the row with this file id. A failure is thrown, so callers that are already
// handling an error catch it themselves.
QCoro::Task<void> SpaceEditWork::setRowStatus(QString fileId, QString status) {
    auto updating = editClient()
                        .from(kEditFiles)
                        .update(QJsonObject{{kEditStatus, status}})
                        .eq(kEditFileId, fileId)
                        .execute();
    co_await updating;
}

// Brings the stored members in line with the form. For "members_only" with a and b stored and b
// and c wanted, a is removed and c added; for another visibility both a and b are removed. A
// failure for one person is noted in the outcome and the rest go on.
QCoro::Task<void> SpaceEditWork::updateMembership(QString visibility, QStringList wantedIds,
                                                  bool membersKnown) {
    const auto self = shared_from_this();
    printLine(QStringLiteral("🔄 멤버십 업데이트 시작..."));
    std::exception_ptr failure;
    try {
        SpacesViewModel& spaces = norv::container().notifier(spacesProvider);
        auto reading = spaces.getSpaceMembers(space_.id);
        const QList<QJsonObject> rows = co_await reading;
        QStringList current;
        QStringList owners;
        for (const QJsonObject& row : rows) {
            const QString userId = row.value(QStringLiteral("user_id")).toString();
            // Owners are kept in a list of their own, so they are not among the removals and are
            // not added again if the form lists them.
            if (row.value(QStringLiteral("role")).toString() == QLatin1String("owner"))
                owners.append(userId);
            else if (!current.contains(userId))
                current.append(userId);
        }
        const bool membersOnly = visibility == QLatin1String("members_only");
        QStringList removals;
        // Members the form could not show are not taken for unwanted ones.
        if (!membersOnly || membersKnown)
            for (const QString& id : current)
                if (!membersOnly || !wantedIds.contains(id)) removals.append(id);
        for (const QString& id : removals) {
            std::exception_ptr one;
            try {
                auto removing = spaces.removeMember(space_.id, id);
                co_await removing;
            } catch (...) {
                one = std::current_exception();
            }
            if (one) {
                printLine(QStringLiteral("❌ 멤버 제거 실패 (") + id + QStringLiteral("): ") +
                          norv::describeError(one));
                outcome_.membersNotChanged.append(id);
            }
        }
        // Additions run even when the stored members could not be shown in the form; only the
        // removals are held back in that case.
        if (membersOnly) {
            for (const QString& id : wantedIds) {
                if (current.contains(id) || owners.contains(id)) continue;
                std::exception_ptr one;
                try {
                    auto adding = spaces.addMember(space_.id, id);
                    co_await adding;
                } catch (...) {
                    one = std::current_exception();
                }
                if (one) {
                    printLine(QStringLiteral("❌ 멤버 추가 실패 (") + id + QStringLiteral("): ") +
                              norv::describeError(one));
                    outcome_.membersNotChanged.append(id);
                }
            }
        }
        co_return;
    } catch (...) {
        // Failures of single removals and additions were caught above, so what arrives here is
        // mainly a failure to read the member list. It is passed on as a MembershipUpdateError,
        // which ends the save before the embedding.
        failure = std::current_exception();
    }
    const QString error = norv::describeError(failure);
    printLine(QStringLiteral("❌ 멤버십 업데이트 중 전체 오류: ") + error);
    throw MembershipUpdateError(error);
}

void SpaceEditWork::abandon() {
    abandoned_ = true;
    // During a save the marking is left to save(), which still needs these entries for embedding.
    // Otherwise it starts here without being awaited and keeps the object alive through its own
    // shared_ptr.
    if (!saving_ && !newContent_.isEmpty()) markAbandoned();
}

QCoro::Task<void> SpaceEditWork::markAbandoned() {
    const auto self = shared_from_this();
    // The list is taken over and emptied before the first suspension, so a second call finds
    // nothing to mark again.
    const QList<NewSpaceContent> entries = std::exchange(newContent_, {});
    for (const NewSpaceContent& entry : entries) {
        std::exception_ptr failure;
        try {
            auto marking = setRowStatus(entry.fileId, QStringLiteral("error"));
            co_await marking;
        } catch (...) {
            failure = std::current_exception();
        }
        // A failed update is logged and the loop goes on, so one row does not keep the others from
        // being marked.
        if (failure) printLine(QStringLiteral("상태 업데이트 중 오류: ") + norv::describeError(failure));
    }
}

}  // namespace app
