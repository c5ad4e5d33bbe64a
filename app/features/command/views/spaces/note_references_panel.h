#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QListView>
#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>

#include "app/common/models/note_reference.h"
#include "app/features/command/views/spaces/url_references_panel.h"

namespace app {

class RemotePicture;
class SpaceNotesAccess;

// What one note card of the panel shows, besides its author.
struct NoteCard {
    QString title;
    QString likes;    // the count, shown also when 0
    QString preview;  // the content's text on one line
    QString date;     // the creation date, yyyy-MM-dd
    bool operator==(const NoteCard&) const = default;
};

// The notes an answer used, one card each; the authors follow the profiles as they are read.
class NoteReferenceModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        LikesRole = Qt::UserRole,
        PreviewRole,
        DateRole,
        AuthorStateRole,  // an AuthorState
        AuthorNameRole,
        AvatarRole,  // the picture, a null pixmap for the person symbol
    };
    enum AuthorState { AuthorLoading, AuthorFailed, AuthorShown };

    explicit NoteReferenceModel(QList<NoteReference> notes, QObject* parent = nullptr);
    ~NoteReferenceModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const NoteReference& reference(int row) const { return notes_.at(row); }

private:
    struct Author {
        AuthorState state = AuthorLoading;
        QString name;
        QPixmap avatar;
        RemotePicture* picture = nullptr;
    };
    void showAuthor(const QString& creatorId);
    void authorChanged(const QString& creatorId);

    QList<NoteReference> notes_;
    QList<NoteCard> cards_;
    QHash<QString, Author> authors_;
};

// The side panel of the chat screen that lists the notes an answer used; a card opens the note's preview.
class NoteReferencesPanel : public ReferencePanelFrame {
    Q_OBJECT
public:
    NoteReferencesPanel(QList<NoteReference> notes, std::function<void()> onClose,
                        std::shared_ptr<SpaceNotesAccess> access, QWidget* parent = nullptr);

    // The card of one reference.
    static NoteCard _buildNoteCard(const NoteReference& reference);
    // The text inserts of `operations` joined, every run of newlines one space, trimmed; embeds and
    // anything else give nothing.
    static QString _extractContentPreview(const QJsonArray& operations);

    QListView* list() const { return list_; }
    NoteReferenceModel* model() const { return model_; }

private:
    QListView* list_;
    NoteReferenceModel* model_;
    std::shared_ptr<SpaceNotesAccess> access_;
};

}  // namespace app
