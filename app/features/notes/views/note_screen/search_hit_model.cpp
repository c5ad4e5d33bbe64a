/*
 * Holds search hits in the pieces they arrived in and answers a view's questions about a row by
 * finding its piece, then the note. Snippets are cached by row until the next reset; authors are
 * cached by user id and outlive it, so a new query finds known authors ready. An unknown author is
 * entered as loading, watched from the event loop, and announced through dataChanged when its
 * state changes, which makes the views ask again.
 */
#include "app/features/notes/views/note_screen/search_hit_model.h"

#include <QMetaObject>
#include <algorithm>
#include <optional>
#include <utility>

#include "app/common/user_picture.h"
#include "app/features/notes/views/note_screen/search_note_widget.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/background.h"
#include "platform/state/state.h"

namespace app {

SearchHitModel::SearchHitModel(QObject* parent) : QAbstractListModel(parent) {}

SearchHitModel::~SearchHitModel() = default;

int SearchHitModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(count_);
}

const NoteModel& SearchHitModel::noteAt(qsizetype row) const {
    // The piece wanted is the last one starting at or before the row. With starts 0, 50 and 120,
    // row 50 finds 120 as the first start above it, steps back to 50 and reads hit 0 of the second
    // piece. This needs strictly rising starts from 0, so no empty piece is ever stored.
    const auto after = std::upper_bound(pieceStarts_.begin(), pieceStarts_.end(), row);
    const auto piece = size_t(after - pieceStarts_.begin()) - 1;
    return pieces_[piece][row - pieceStarts_[piece]];
}

QVariant SearchHitModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count_) return {};
    const NoteModel& note = noteAt(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return note.title;
        case NoteIdRole:
            return note.id.value_or(QString());
        case SharedRole:
            return note.shared;
        case SnippetRole: {
            // Rows can serve as keys because append leaves earlier rows in place and reset empties
            // the cache.
            auto found = snippets_.constFind(index.row());
            if (found == snippets_.cend())
                found = snippets_.insert(
                    index.row(),
                    SearchNoteWidget::snippetOf(SearchNoteWidget::extractPlainText(note.content.toArray())));
            return *found;
        }
        case DayRole:
            return note.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
        case AuthorStatusRole:
            return int(author(note.creator).status);
        case AuthorNameRole:
            return author(note.creator).profile.userName;
        case AuthorEmailRole:
            return author(note.creator).profile.email;
        case AuthorPictureRole:
            return author(note.creator).picture;
        default:
            return {};
    }
}

void SearchHitModel::reset(QList<NoteModel> notes) {
    beginResetModel();
    // Ten thousand hits take the window a frame to free.
    norv::releaseInBackground(std::exchange(pieces_, {}));
    pieceStarts_.clear();
    count_ = 0;
    snippets_.clear();
    if (!notes.isEmpty()) {
        count_ = notes.size();
        pieceStarts_.push_back(0);
        pieces_.push_back(std::move(notes));
    }
    endResetModel();
}

void SearchHitModel::append(QList<NoteModel> notes) {
    if (notes.isEmpty()) return;
    // The last row is inclusive: 20 hits after 50 are rows 50 to 69. Sizes are read before the
    // list is moved away.
    beginInsertRows({}, int(count_), int(count_ + notes.size() - 1));
    pieceStarts_.push_back(count_);
    count_ += notes.size();
    pieces_.push_back(std::move(notes));
    endInsertRows();
}

const SearchHitModel::Author& SearchHitModel::author(const QString& userId) const {
    auto found = authors_.constFind(userId);
    if (found != authors_.cend()) return *found;
    auto* self = const_cast<SearchHitModel*>(this);
    // The entry inserted below keeps later asks from queueing a second watch. With the model as
    // context, the call is dropped if the model goes first.
    QMetaObject::invokeMethod(
        self, [self, userId] { self->watchAuthor(userId); }, Qt::QueuedConnection);
    return *authors_.insert(userId, Author{});
}

void SearchHitModel::watchAuthor(const QString& userId) {
    norv::watch(this, usersProvider(userId), [this, userId](const norv::AsyncValue<UserProfileModel>& value) {
        // Loading and failure change only the status, so a profile and picture already held stay
        // stored.
        value.when([&](const UserProfileModel& profile) { showProfile(userId, profile); },
                   [&] { authors_[userId].status = AuthorLoading; },
                   [&](const QString&) { authors_[userId].status = AuthorFailed; });
        authorsChanged();
    });
}

void SearchHitModel::showProfile(const QString& userId, const UserProfileModel& profile) {
    Author& author = authors_[userId];
    author.status = AuthorShown;
    author.profile = profile;
    // As a profile circle shows it: no usable address, or one that cannot be fetched, shows no picture.
    const QString url = profile.avatarUrl.value_or(QString());
    if (!profile.hasAvatar || url.isEmpty() || url == QLatin1StringView(UserProfileModel::kUndefined)) {
        if (author.remote) author.remote->clear();
        author.picture = QPixmap();
        return;
    }
    if (!author.remote)
        author.remote = new UserPicture(this, [this, userId](std::optional<QPixmap> picture) {
            // Looked up by id again, since a reference into the hash may not outlive later
            // inserts.
            authors_[userId].picture = picture.value_or(QPixmap());
            authorsChanged();
        });
    if (author.remote->load(url)) author.picture = QPixmap();
}

void SearchHitModel::authorsChanged() {
    if (count_ == 0) return;
    // Nothing records which rows an author has, so the whole range is announced, limited to the
    // author roles.
    Q_EMIT dataChanged(index(0), index(int(count_) - 1),
                       {AuthorStatusRole, AuthorNameRole, AuthorEmailRole, AuthorPictureRole});
}

}  // namespace app
