#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/features/command/models/space_model.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

// Spaces, their members, their stored source files and whole-space deletion, over the backend client.
// Reads that cannot fail for the caller (getUserSpaces, getMembers, downloadFile) print and give an empty
// value; writes print and rethrow. Object paths are {storage id}/{name} in bucket `space_files`; a storage
// id or name that is not one plain path segment ("", ".", "..", or holding "/" or "\") names no object,
// so that no name can reach the bucket's root or another space's folder.
class SpacesRepository {
public:
    explicit SpacesRepository(norv::backend::BackendClient client);

    // Owned spaces, then members-only spaces the user is a member of, then other owners' public spaces,
    // each with the ids of its members.
    QCoro::Task<QList<SpaceModel>> getUserSpaces(QString userId);
    QCoro::Task<SpaceModel> getSpaceById(QString spaceId);
    // The rows of `spaces`, again after every change.
    norv::Stream<QList<QJsonObject>> subscribeToSpaces() const;
    // The row of one space (an empty object when there is none), again after every change.
    norv::Stream<QJsonObject> subscribeToSpaceById(QString spaceId) const;
    QCoro::Task<void> addMember(QString spaceId, QString userId);
    QCoro::Task<void> removeMember(QString spaceId, QString userId);
    // Entries `user_id`, `role` and `users` (the member's profile, or a placeholder).
    QCoro::Task<QList<QJsonObject>> getMembers(QString spaceId);
    QCoro::Task<void> updateSpace(QString spaceId, QJsonObject updates);
    // Storage folder first (never failing), then the backend's delete_space_complete.
    QCoro::Task<void> deleteSpace(QString spaceId);
    QCoro::Task<void> deleteStorageFolder(QString storageId);
    QCoro::Task<void> deleteSpaceFile(QString spaceId, QString storageId, QString fileNameOrId);
    // A stored source's chunks and its `space_files` row, together in the backend's delete_space_file
    // (owner checked there): on failure both stay. The stored object is not touched.
    QCoro::Task<void> deleteFileRows(QString spaceId, QString fileId);
    // file_id, file_name, file_ext, status, title, author, url of the space's files, newest first.
    QCoro::Task<QList<QJsonObject>> getSpaceFileInfos(QString spaceId);
    // A download is held whole until it is written out, so a stored file larger than this is not fetched.
    static constexpr qint64 kDownloadLimit = 256LL * 1024 * 1024;
    // The stored file's bytes; none when it cannot be read or is larger than `limit` bytes.
    QCoro::Task<std::optional<QByteArray>> downloadFile(QString storageId, QString fileId,
                                                        qint64 limit = kDownloadLimit);

    // {storageId}/{name}, or none when either part is not one plain path segment.
    static std::optional<QString> objectPath(const QString& storageId, const QString& name);
    // The paths a stored file may lie at, in the order they are tried (until one removes an object), each
    // once.
    static QStringList storageCandidates(const QString& storageId, const QString& fileNameOrId,
                                         const std::optional<QString>& fileId,
                                         const std::optional<QString>& fileName);

private:
    QCoro::Task<void> attemptStorageDelete(QString storageId, QString fileNameOrId,
                                           std::optional<QString> fileId, std::optional<QString> fileName);
    QCoro::Task<QStringList> memberIds(QString spaceId);

    norv::backend::BackendClient client_;
};

// The one repository over the process-wide backend client.
extern const norv::Provider<std::shared_ptr<SpacesRepository>> spacesRepositoryProvider;

}  // namespace app
