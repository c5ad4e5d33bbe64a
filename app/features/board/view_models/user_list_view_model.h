#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>

#include "app/features/users/models/user_profile_model.h"
#include "platform/state/state.h"

namespace app {

class UserRepository;

// Every other user's profile, in the backend's order; keyed by the user to leave out.
class UserListViewModel : public norv::AsyncNotifier<QList<UserProfileModel>> {
public:
    explicit UserListViewModel(QString userId);

    QCoro::Task<QList<UserProfileModel>> build() override;

    const QList<UserProfileModel>& users() const { return _users; }

private:
    QString _userId;
    std::shared_ptr<UserRepository> _userRepository;
    QList<UserProfileModel> _users;
};

extern const norv::AsyncNotifierProviderFamily<UserListViewModel, QString> userListProvider;

// The numbers of the user's posts, comments and merge requests (`postCount`, `commentCount`,
// `mergeRequestCount`), kept until invalidated.
extern const norv::FutureProviderFamily<QMap<QString, int>, QString> userStatsProvider;

}  // namespace app
