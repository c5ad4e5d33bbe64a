#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/command/models/space_file_info.h"
#include "app/features/command/models/space_model.h"
#include "platform/state/state.h"

namespace app {

class AuthenticationRepository;
class SpacesRepository;

// The signed-in user's visible spaces, and the member, update, delete and file operations the space views
// call. Reads never fail (they print and give an empty value); changes print and rethrow.
class SpacesViewModel : public norv::AsyncNotifier<QList<SpaceModel>> {
public:
    QCoro::Task<QList<SpaceModel>> build() override;

    QCoro::Task<void> refreshUserSpaces();
    QCoro::Task<void> addMember(QString spaceId, QString userId);
    QCoro::Task<void> removeMember(QString spaceId, QString userId);
    QCoro::Task<QList<QJsonObject>> getSpaceMembers(QString spaceId);
    // Writes all four columns, changed or not.
    QCoro::Task<void> updateSpace(QString spaceId, QString title, QString description, QString visibility,
                                  QString category);
    // Takes the space out of the list at once, then deletes it; on failure the list is read again before
    // the error reaches the caller.
    QCoro::Task<void> deleteSpace(QString spaceId);
    QCoro::Task<void> deleteFile(QString spaceId, QString storageId, QString fileNameOrId);
    QCoro::Task<std::optional<QByteArray>> downloadFile(QString storageId, QString fileId);
    QCoro::Task<QList<SpaceFileInfo>> getSpaceFileInfos(QString spaceId);
    // getSpaceFileInfos over `repository`, without a notifier: an empty list (and a printed line) when the
    // read fails.
    static QCoro::Task<QList<SpaceFileInfo>> readSpaceFileInfos(std::shared_ptr<SpacesRepository> repository,
                                                                QString spaceId);

private:
    void takeRepositories();
    std::optional<QString> signedInUserId() const;
    QCoro::Task<QList<SpaceModel>> loadUserSpaces(QString userId);

    std::shared_ptr<SpacesRepository> _repository;
    std::shared_ptr<AuthenticationRepository> _authenticationRepository;
};

extern const norv::AsyncNotifierProvider<SpacesViewModel> spacesProvider;
// The files of one space, newest first, read once per id until invalidated.
extern const norv::FutureProviderFamily<QList<SpaceFileInfo>, QString> spaceFileInfosProvider;
// The signed-in user's spaces (as getUserSpaces reads them), read again after every change of `spaces`,
// one read at a time; one empty list when nobody is signed in.
extern const norv::StreamProvider<QList<SpaceModel>> spacesStreamProvider;
// One space, read again after every change of its row; a read that fails (the space is gone) is an error.
extern const norv::StreamProviderFamily<SpaceModel, QString> spaceDetailStreamProvider;

}  // namespace app
