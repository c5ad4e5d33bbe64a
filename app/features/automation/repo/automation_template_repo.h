#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/automation/models/automation_template_model.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

// Reads and writes templates as the backend client's signed-in user. Every failure is passed on as a
// norv::MessageError: a fixed prefix ("Failed to ...: ") and the caught error's text; nothing is printed
// except a failed use record, which never fails. Counts are the backend's: a like or a use writes only its
// own row, and nobody writes another user's template.
class AutomationTemplateRepo {
public:
    static constexpr qint64 kPageSize = 20;

    explicit AutomationTemplateRepo(norv::backend::BackendClient client);

    // The user's templates, newest first, at most one page; names matched case-insensitively.
    QCoro::Task<QList<AutomationTemplateModel>> getMyTemplates(
        std::optional<QString> searchQuery = std::nullopt);
    // One page of public templates from `offset`, newest first. Works signed out.
    QCoro::Task<QList<AutomationTemplateModel>> getPublicTemplates(
        qint64 offset, std::optional<QString> searchQuery = std::nullopt);
    // The ten most liked public templates, newer first among equals.
    QCoro::Task<QList<AutomationTemplateModel>> getPopularTemplates();
    // None when no row the user may read has the id.
    QCoro::Task<std::optional<AutomationTemplateModel>> getTemplate(QString templateId);
    // Stored as the signed-in user, whatever the model names.
    QCoro::Task<AutomationTemplateModel> createTemplate(AutomationTemplateModel model);
    // The creator's only; likes and uses go with it.
    QCoro::Task<void> deleteTemplate(QString templateId);
    // True when the template is liked afterwards.
    QCoro::Task<bool> toggleTemplateLike(QString templateId);
    // Never fails: a failure is printed.
    QCoro::Task<void> recordTemplateUsage(QString templateId);

private:
    // The signed-in user's id; none when nobody is signed in.
    std::optional<QString> userId() const;
    QString requireUser() const;
    QCoro::Task<QList<AutomationTemplateModel>> list(norv::backend::FilterBuilder query);

    norv::backend::BackendClient client_;
};

extern const norv::Provider<std::shared_ptr<AutomationTemplateRepo>> automationTemplateRepoProvider;

}  // namespace app
