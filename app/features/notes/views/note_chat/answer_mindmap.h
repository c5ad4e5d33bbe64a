#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <optional>

#include "app/features/authentication/repo/authentication_repository.h"

class QWidget;

namespace app {

// Opens an answer as a mind map in a window of its own, made by `model` with the key of `user` (the
// signed-in user), and says so on `host` (if it is still there). Throws when no user is signed in, their
// profile has not loaded, the key cannot be read or the map cannot be made; the caller shows that failure its
// own way.
QCoro::Task<void> openAnswerMindmap(QPointer<QWidget> host, QString text, QString model,
                                    std::optional<AuthUser> user);

}  // namespace app
