#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QVariant>
#include <vector>

#include "app/features/notes/models/note_model.h"
#include "app/features/users/models/user_profile_model.h"

namespace app {

class RemotePicture;

// The hits of one tab of the note search panel, for a list view that paints its rows. The hits of a query
// arrive in pieces and are appended as they come. What a row shows beyond its note (the snippet, the
// author's profile and picture) is made when a view first asks for it: a query may match ten thousand
// notes, and only the rows scrolled into view are ever painted. Each author is read once.
class SearchHitModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        NoteIdRole = Qt::UserRole + 1,
        SharedRole,         // bool
        SnippetRole,        // the plain text of the content, cut as SearchNoteWidget::snippetOf does
        DayRole,            // the creation day, yyyy-MM-dd in local time
        AuthorStatusRole,   // int: an AuthorStatus
        AuthorNameRole,     // once shown
        AuthorEmailRole,    // once shown
        AuthorPictureRole,  // QPixmap: the avatar once fetched, null for none
    };
    enum AuthorStatus { AuthorLoading, AuthorFailed, AuthorShown };

    explicit SearchHitModel(QObject* parent);
    ~SearchHitModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Replaces the hits.
    void reset(QList<NoteModel> notes);
    // Adds hits after those held.
    void append(QList<NoteModel> notes);
    qsizetype count() const { return count_; }
    // The hit of `row`, 0 <= row < count().
    const NoteModel& noteAt(qsizetype row) const;

private:
    struct Author {
        AuthorStatus status = AuthorLoading;
        UserProfileModel profile;
        QPixmap picture;
        RemotePicture* remote = nullptr;
    };
    // The author as known now; the first ask starts reading it, outside the asking call (a paint).
    const Author& author(const QString& userId) const;
    void watchAuthor(const QString& userId);
    void showProfile(const QString& userId, const UserProfileModel& profile);
    void authorsChanged();

    // The hits in the pieces they came in: a piece added never moves those held, so adding one costs what
    // the piece holds, however many came before it.
    std::vector<QList<NoteModel>> pieces_;
    std::vector<qsizetype> pieceStarts_;  // the row of each piece's first hit
    qsizetype count_ = 0;
    mutable QHash<qsizetype, QString> snippets_;
    mutable QHash<QString, Author> authors_;
};

}  // namespace app
