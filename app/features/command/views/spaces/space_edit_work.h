#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/common/models/own_note.h"
#include "app/common/models/picked_file.h"
#include "app/features/command/models/space_model.h"
#include "app/features/command/models/youtube_transcript_response.h"
#include "app/features/command/services/supabase_document_processor.h"

namespace app {

class SpaceVectorStoreService;

// A document queued in the edit dialog, with the size its card shows.
struct PendingSpaceFile {
    PickedFile file;
    qint64 size = 0;
};

// A source stored and recorded by a save but not yet embedded. Entries are found by the file id of their
// row, never by a name: two sources may share a title.
struct NewSpaceContent {
    enum class Kind { document, youtube, note };
    Kind kind = Kind::document;
    QString fileId;
    // The text the status lines name it by: the file name, "youtube_" + title or "note_" + title.
    QString key;
    // The document's name the chunks are stored under.
    QString title;
    // The document from the panel, or the text in memory (bytes) of a transcript or a note.
    PickedFile file;
};

// The membership step failed as a whole (not one member's change); the save fails with it.
class MembershipUpdateError : public std::runtime_error {
public:
    explicit MembershipUpdateError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// What one save of the edit dialog writes and in which order, apart from the dialog's widgets: it is a
// shared object, so a save goes on to its end when the dialog is closed in the middle, and the dialog only
// reads its status. It holds the queued sources and the stored-but-not-embedded ones between saves.
class SpaceEditWork : public QObject, public std::enable_shared_from_this<SpaceEditWork> {
    Q_OBJECT
public:
    struct Services {
        // Empty: the configured services.
        QString transcriptBaseUrl;
        QString oEmbedEndpoint;
        // None: the space's processor over the configured services.
        std::optional<SupabaseDocumentProcessor> processor;
        // None: the service of spaceVectorStoreServiceProvider.
        std::shared_ptr<SpaceVectorStoreService> vectorStore;
    };

    // The details a save writes.
    struct Details {
        QString title;
        QString description;
        QString visibility;
        QString category;
        // The selected members' ids, in selection order.
        QStringList memberIds;
        // Whether the members the space had at the start were read; when not, a members-only save removes
        // nobody (the form could not show them).
        bool membersKnown = true;
    };

    // What a save left out although it succeeded: addresses without a transcript and members whose
    // change failed (their ids).
    struct Outcome {
        QStringList urlsWithoutTranscript;
        QStringList membersNotChanged;
        bool complete() const { return urlsWithoutTranscript.isEmpty() && membersNotChanged.isEmpty(); }
    };

    explicit SpaceEditWork(SpaceModel space, Services services = {});
    ~SpaceEditWork() override;

    const SpaceModel& space() const { return space_; }

    // The queued sources: files keyed by name (never two of one name), addresses, notes.
    QList<PendingSpaceFile> pendingFiles;
    QStringList pendingYouTubeUrls;
    QList<OwnNote> pendingNotes;

    bool hasPendingContent() const;
    bool hasPendingFile(const QString& name) const;
    const QList<NewSpaceContent>& newContent() const { return newContent_; }

    bool isSaving() const { return saving_; }
    bool isProcessing() const { return processing_; }
    QString status() const { return status_; }

    // The whole save (steps 1-5 of _onSaveChanges): stores the queued sources, updates the space row,
    // reconciles the members, embeds the new content. Throws when a step fails; what finished stays done.
    QCoro::Task<Outcome> save(Details details);
    // Each queued source stored and recorded "pending"; an item leaves its queue once its row exists.
    QCoro::Task<void> uploadAndProcessContent();
    // Each stored source's text embedded, its row marked "processed" or "error".
    QCoro::Task<void> processNewlyAddedContent();
    // Member rows made to follow the visibility and the selection; owner rows untouched.
    QCoro::Task<void> updateMembership(QString visibility, QStringList wantedIds, bool membersKnown);

    // The dialog has gone: entries still waiting to be embedded get their rows marked "error" (at once, or
    // when a running save ends), so that none stays "pending".
    void abandon();

    // The text of a note as the edit dialog stores it: every operation's insert, in order, nothing in
    // between; an embed gives its map's plain form ({key: value}).
    static QString noteText(const QJsonArray& operations);
    // The extension written to a document's row: after the last ".", the whole name without one.
    static QString rowExtension(const QString& fileName);
    // The parse answer's text for a picked file, or none; never throws, prints the dialog's lines.
    static QCoro::Task<std::optional<QString>> parseDocument(SupabaseDocumentProcessor processor,
                                                             PickedFile file);

Q_SIGNALS:
    // Status, processing or saving changed.
    void changed();

private:
    QCoro::Task<void> processYouTubeTranscript(YouTubeTranscriptResponse transcript);
    QCoro::Task<void> processSingleNote(OwnNote note);
    QCoro::Task<void> embedEntry(NewSpaceContent entry, int index, int total);
    QCoro::Task<void> setRowStatus(QString fileId, QString status);
    QCoro::Task<void> markAbandoned();
    void setStatus(const QString& status);
    void setProcessing(bool processing);
    qint64 idMillis();

    SpaceModel space_;
    Services services_;
    SupabaseDocumentProcessor processor_;
    QList<NewSpaceContent> newContent_;
    Outcome outcome_;
    bool saving_ = false;
    bool processing_ = false;
    bool abandoned_ = false;
    QString status_;
    qint64 lastMillis_ = 0;
};

}  // namespace app
