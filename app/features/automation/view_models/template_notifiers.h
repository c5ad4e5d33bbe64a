#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/authentication/models/unit.h"
#include "app/features/automation/models/automation_template_model.h"
#include "platform/state/state.h"

namespace app {

class AutomationTemplateRepo;

// The state of one template list.
struct TemplateListState {
    QList<AutomationTemplateModel> templates;
    bool isLoading = false;
    std::optional<QString> error;
    // Whether another page may exist.
    bool hasMore = true;

    bool operator==(const TemplateListState& other) const = default;
};

// What a TemplateListState copy replaces; an omitted field is kept. `error` holds an inner none to clear it.
struct TemplateListChanges {
    std::optional<QList<AutomationTemplateModel>> templates = std::nullopt;
    std::optional<bool> isLoading = std::nullopt;
    std::optional<std::optional<QString>> error = std::nullopt;
    std::optional<bool> hasMore = std::nullopt;
};

TemplateListState copyWith(const TemplateListState& state, const TemplateListChanges& changes);

// Each copy of the template with the id takes the new liked flag, and its count moves by one. A list's
// count never shows below 0: the backend's count never is.
QList<AutomationTemplateModel> withLike(QList<AutomationTemplateModel> templates, const QString& templateId,
                                        bool liked);

// A list of templates whose likes change only this list.
class TemplateListNotifier : public norv::Notifier<TemplateListState> {
public:
    TemplateListState build() override;

    // The template's liked flag and count in this list follow the backend's answer; a failure is thrown and
    // leaves the list as it was.
    QCoro::Task<void> toggleLike(QString templateId);

protected:
    std::shared_ptr<AutomationTemplateRepo> repository_;
};

// The signed-in user's templates.
class MyTemplatesNotifier : public TemplateListNotifier {
public:
    // Runs also while another load runs.
    QCoro::Task<void> loadMyTemplates(std::optional<QString> searchQuery = std::nullopt);
    // True when deleted; a failure goes into the state's error.
    QCoro::Task<bool> deleteTemplate(QString templateId);
};

// Everybody's public templates, a page at a time.
class PublicTemplatesNotifier : public TemplateListNotifier {
public:
    TemplateListState build() override;

    // With `refresh` the list starts again from the first page. Ignored while a load runs or when no page
    // is left.
    QCoro::Task<void> loadTemplates(bool refresh = false, std::optional<QString> searchQuery = std::nullopt);

private:
    qint64 offset_ = 0;
};

using TemplateOperationState = norv::AsyncValue<Unit>;

// Loads one template's nodes and saves a scenario as a template. Starts done.
class TemplateOperationsNotifier : public norv::Notifier<TemplateOperationState> {
public:
    TemplateOperationState build() override;

    // The nodes, after one recorded use; none on failure (the state holds the error).
    QCoro::Task<std::optional<QList<ScriptNodePtr>>> loadTemplate(QString templateId);
    // The stored template; none on failure (the state holds the error).
    QCoro::Task<std::optional<AutomationTemplateModel>> saveTemplate(QString createdBy,
                                                                     std::optional<QString> description,
                                                                     bool isPublic, QString name,
                                                                     QList<ScriptNodePtr> nodes,
                                                                     QString shareLevel);

private:
    std::shared_ptr<AutomationTemplateRepo> repository_;
};

extern const norv::NotifierProvider<MyTemplatesNotifier> myTemplatesProvider;
extern const norv::NotifierProvider<PublicTemplatesNotifier> publicTemplatesProvider;
extern const norv::NotifierProvider<TemplateOperationsNotifier> templateOperationsProvider;
// Fetched when first watched, kept until refreshed.
extern const norv::FutureProvider<QList<AutomationTemplateModel>> popularTemplatesProvider;

}  // namespace app
