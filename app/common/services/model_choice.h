#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace app {

// The model a chat changes to when the header's picker reports one: the latest choice wins over changes
// still underway, and a change that fails leaves the model that answers in place.
class ModelChoice {
public:
    // Whether a later choice than `modelName` is underway, so that `modelName` must not take over.
    bool supersedes(const QString& modelName) const {
        return !requested_.isEmpty() && requested_ != modelName;
    }

    // Runs `initialize` for `modelName` (an empty name is ignored). When it fails and `modelName` is still
    // the latest choice, `failed` gets the error's text. `alive` tells whether the owner (and so this) still
    // stands; nothing is touched once it does not.
    QCoro::Task<void> change(QString modelName, std::function<QCoro::Task<void>(QString)> initialize,
                             std::function<bool()> alive, std::function<void(const QString& error)> failed);

    // What the chat says when `chosen` could not be taken and `answering` goes on answering.
    static QString failureText(const QString& chosen, const QString& answering, const QString& error);

private:
    QString requested_;
};

}  // namespace app
