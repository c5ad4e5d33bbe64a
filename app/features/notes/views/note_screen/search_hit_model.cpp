#include "app/features/notes/views/note_screen/search_hit_model.h"

#include <QMetaObject>
#include <optional>
#include <utility>

#include "app/common/remote_picture.h"
#include "app/features/notes/views/note_screen/search_note_widget.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/state.h"

namespace app {

SearchHitModel::SearchHitModel(QObject* parent) : QAbstractListModel(parent) {}

SearchHitModel::~SearchHitModel() = default;

int SearchHitModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(notes_.size());
}

QVariant SearchHitModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= notes_.size()) return {};
    const NoteModel& note = notes_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return note.title;
        case NoteIdRole:
            return note.id.value_or(QString());
        case SharedRole:
            return note.shared;
        case SnippetRole: {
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
    notes_ = std::move(notes);
    snippets_.clear();
    endResetModel();
}

void SearchHitModel::append(QList<NoteModel> notes) {
    if (notes.isEmpty()) return;
    beginInsertRows({}, int(notes_.size()), int(notes_.size() + notes.size() - 1));
    notes_.append(std::move(notes));
    endInsertRows();
}

const SearchHitModel::Author& SearchHitModel::author(const QString& userId) const {
    auto found = authors_.constFind(userId);
    if (found != authors_.cend()) return *found;
    auto* self = const_cast<SearchHitModel*>(this);
    QMetaObject::invokeMethod(
        self, [self, userId] { self->watchAuthor(userId); }, Qt::QueuedConnection);
    return *authors_.insert(userId, Author{});
}

void SearchHitModel::watchAuthor(const QString& userId) {
    norv::watch(this, usersProvider(userId), [this, userId](const norv::AsyncValue<UserProfileModel>& value) {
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
        author.remote = new RemotePicture(this, [this, userId](std::optional<QPixmap> picture) {
            authors_[userId].picture = picture.value_or(QPixmap());
            authorsChanged();
        });
    if (author.remote->load(url)) author.picture = QPixmap();
}

void SearchHitModel::authorsChanged() {
    if (notes_.isEmpty()) return;
    Q_EMIT dataChanged(index(0), index(int(notes_.size()) - 1),
                       {AuthorStatusRole, AuthorNameRole, AuthorEmailRole, AuthorPictureRole});
}

}  // namespace app
