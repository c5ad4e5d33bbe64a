#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/common/models/own_note.h"
#include "app/common/models/picked_file.h"
#include "app/features/command/models/space_info.h"
#include "app/features/command/models/youtube_transcript_response.h"
#include "app/features/command/services/supabase_document_processor.h"
#include "platform/net/cancellation.h"

namespace app {

class SpaceVectorStoreService;

// What a finished creation run hands back.
struct SpaceCreationResult {
    QList<PickedFile> files;
    // The stored ids of the picked files, in order.
    QStringList fileIds;
    SpaceInfo spaceInfo;
    // Whether any source, the final update or a member addition failed.
    bool hasErrors = false;
    QList<YouTubeTranscriptResponse> youtubeTranscripts;
    QList<OwnNote> selectedNotes;
    // What failed, for the report after the dialog closes: source names (file names, URLs, note titles)
    // and the ids of members that were not added.
    QStringList failedSources;
    QStringList membersNotAdded;
};

// The creation of a new space from its sources: a temporary `spaces` row, then every file, video and note
// stored, chunked and embedded one after the other, then the row's details and its members. Status,
// detail and progress follow each step (files and videos share the first 0.8 of the bar; notes leave it
// standing). A source that fails is recorded and the run goes on. A cancelled run, or one that fails
// after its row was inserted, deletes the temporary space once the step in flight has ended, and writes
// nothing for it after that.
class SpaceCreationRun : public QObject, public std::enable_shared_from_this<SpaceCreationRun> {
    Q_OBJECT
public:
    struct Services {
        // Empty: the configured services.
        QString transcriptBaseUrl;
        QString oEmbedEndpoint;
        // None: SupabaseDocumentProcessor::forSpace of the storage id.
        std::optional<SupabaseDocumentProcessor> processor;
        // None: the service of spaceVectorStoreServiceProvider.
        std::shared_ptr<SpaceVectorStoreService> vectorStore;
    };

    // Made as a shared object: a run and its clean-up keep it alive until they end, also when the dialog
    // that started them has gone.
    explicit SpaceCreationRun(SpaceInfo info, Services services = {});
    ~SpaceCreationRun() override;

    // The run (_uploadAndProcessContent). Gives the result once every step is done, nothing when there is
    // no source or the run was cancelled. A failure outside the per-source steps deletes the temporary
    // space and is rethrown.
    QCoro::Task<std::optional<SpaceCreationResult>> run(QList<PickedFile> files, QStringList youtubeUrls,
                                                        QList<OwnNote> notes);
    // Stops the run (_cleanupIncompleteUpload): a transcript or video request in flight is dropped, any
    // other step may finish; then the temporary space, if any, is deleted. Returns when that is done.
    QCoro::Task<void> cancel();

    bool isRunning() const { return running_; }
    bool isCleaningUp() const { return cleaningUp_; }
    bool isCancelled() const { return cancelled_; }
    QString status() const { return status_; }
    QString detail() const { return detail_; }
    double progress() const { return progress_; }
    std::optional<QString> temporarySpaceId() const { return temporarySpaceId_; }

    // One "[mm:ss - mm:ss] text" line per chunk, a blank line apart.
    static QString transcriptDocument(const YouTubeTranscriptResponse& transcript);
    // Markdown of a note's operations; the text inserts joined when they are no document.
    static QString extractNoteContent(const QJsonArray& operations);

Q_SIGNALS:
    // Status, detail or progress changed.
    void changed();
    // The run has ended, whatever the outcome (after its clean-up).
    void ended();

private:
    QCoro::Task<void> processFiles(QList<PickedFile> files, int total, int* done,
                                   SpaceCreationResult* result);
    QCoro::Task<void> processUrls(QStringList urls, int total, int* done, SpaceCreationResult* result);
    QCoro::Task<void> processYouTubeTranscript(YouTubeTranscriptResponse transcript);
    QCoro::Task<void> processSelectedNotes(QList<OwnNote> notes, SpaceCreationResult* result);
    QCoro::Task<void> handleCompletedUpload(SpaceCreationResult* result);
    QCoro::Task<void> deleteTemporarySpace();
    QCoro::Task<void> setFileStatus(QString fileId, QString status);

    void setStatus(const QString& status);
    void setStatus(const QString& status, double progress);
    void setDetail(const QString& detail);
    // Epoch milliseconds for a new file id, never the same twice in one run.
    qint64 idMillis();
    // Throws when the run was cancelled, so that no further step starts.
    void checkpoint() const;

    SpaceInfo info_;
    Services services_;
    SupabaseDocumentProcessor processor_;
    bool running_ = false;
    bool cleaningUp_ = false;
    bool cancelled_ = false;
    QString status_;
    QString detail_;
    double progress_ = 0.0;
    std::optional<QString> temporarySpaceId_;
    norv::Cancellation requests_;
    qint64 lastMillis_ = 0;
};

}  // namespace app
