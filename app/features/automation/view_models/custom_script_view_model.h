#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/features/automation/models/custom_script_model.h"
#include "platform/state/state.h"

namespace app {

class CustomScriptRepository;

using CustomScriptListState = norv::AsyncValue<QList<CustomScriptModel>>;

// The scripts the signed-in user can reach. Starts loading and fetches nothing until a screen calls
// loadAllAccessibleScripts; save, update, delete and usage reload the list, a like does not (its caller
// keeps an optimistic copy).
class CustomScriptViewModel : public norv::Notifier<CustomScriptListState> {
public:
    CustomScriptListState build() override;

    // Loading, then the list or the failure.
    QCoro::Task<void> loadAllAccessibleScripts(QString userId);
    // The new script, or none on failure (printed).
    QCoro::Task<std::optional<CustomScriptModel>> saveCustomScript(QStringList cellCodes,
                                                                   std::optional<QString> description,
                                                                   bool isPublic, QString name,
                                                                   QString shareLevel, QString userId);
    // The updated script, or none on failure (printed).
    QCoro::Task<std::optional<CustomScriptModel>> updateCustomScript(QStringList cellCodes,
                                                                     std::optional<QString> description,
                                                                     bool isPublic, QString name,
                                                                     QString scriptId, QString shareLevel,
                                                                     QString userId);
    // False on any failure (printed).
    QCoro::Task<bool> deleteCustomScript(QString scriptId, QString userId);
    // The repository's answer; a failure is printed and passed on.
    QCoro::Task<bool> toggleScriptLike(QString scriptId, QString userId);
    // Never fails: a failure is printed.
    QCoro::Task<void> recordScriptUsage(QString scriptId, QString userId);

private:
    std::shared_ptr<CustomScriptRepository> repository_;
};

extern const norv::NotifierProvider<CustomScriptViewModel> customScriptViewModelProvider;

}  // namespace app
