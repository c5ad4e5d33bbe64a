#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/features/automation/models/custom_script_model.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

// Reads and writes the stored custom scripts and their cells, likes and usage. The user id always comes
// from the caller. Every failure is printed ("Error ...: ") and passed on as a norv::MessageError whose text
// is a fixed prefix ("Failed to ...: ") and the caught error's text. Counts are the backend's: a like or a
// use writes only its own row.
class CustomScriptRepository {
public:
    explicit CustomScriptRepository(norv::backend::BackendClient client);

    // The user's own scripts and everybody's public ones, newest first, each with its cells in cell order
    // and whether the user likes it (read in one query for the whole list).
    QCoro::Task<QList<CustomScriptModel>> getAllAccessibleScripts(QString userId);
    // Inserts the script, then its cells in one request (none when the list is empty).
    QCoro::Task<CustomScriptModel> saveCustomScript(QStringList cellCodes, std::optional<QString> description,
                                                    bool isPublic, QString name, QString shareLevel,
                                                    QString userId);
    // Replaces the owner's script fields and cells in one backend transaction: a refusal or a failure
    // leaves the old row and cells. The answered counts are 0, not the stored ones.
    QCoro::Task<CustomScriptModel> updateCustomScript(QStringList cellCodes,
                                                      std::optional<QString> description, bool isPublic,
                                                      QString name, QString scriptId, QString shareLevel,
                                                      QString userId);
    // Deletes the owner's script; its cells, likes and usage go with it.
    QCoro::Task<bool> deleteCustomScript(QString scriptId, QString userId);
    // True when the script is liked afterwards.
    QCoro::Task<bool> toggleScriptLike(QString scriptId, QString userId);
    QCoro::Task<void> recordScriptUsage(QString scriptId, QString userId);

private:
    norv::backend::BackendClient client_;
};

// The one repository over the process-wide backend client.
extern const norv::Provider<std::shared_ptr<CustomScriptRepository>> customScriptRepositoryProvider;

}  // namespace app
