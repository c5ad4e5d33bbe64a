/*
 * Runs the template lists and the single-template operations on top of one repository. The lists
 * share one kind of state and change it by copying the current one with a few fields replaced.
 * Their methods read that state again after the await, so changes made during the request are
 * kept, and skip the update once the notifier is unmounted. Loading or saving one template reports
 * its progress through a separate async state and returns its result directly. build sets the
 * repository, so it has to run first.
 */
#include "app/features/automation/view_models/template_notifiers.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/features/automation/repo/automation_template_repo.h"
#include "platform/state/errors.h"

namespace app {

TemplateListState copyWith(const TemplateListState& state, const TemplateListChanges& changes) {
    TemplateListState copy = state;
    if (changes.templates) copy.templates = *changes.templates;
    if (changes.isLoading) copy.isLoading = *changes.isLoading;
    // The error has two layers: an omitted field leaves the outer one empty and keeps the old
    // text, while a filled outer one with nothing inside clears it.
    if (changes.error) copy.error = *changes.error;
    if (changes.hasMore) copy.hasMore = *changes.hasMore;
    return copy;
}

QList<AutomationTemplateModel> withLike(QList<AutomationTemplateModel> templates, const QString& templateId,
                                        bool liked) {
    // The list came in by value, so the loop changes this copy and the caller's list stays as it
    // was.
    for (AutomationTemplateModel& model : templates) {
        if (model.id != templateId) continue;
        // A like takes 4 to 5 and an unlike takes 4 to 3; an unlike at 0 gives max(0, -1), so the
        // count stays 0.
        model = model.copyWith({.isLikedByCurrentUser = liked,
                                .likesCount = std::max<qint64>(0, model.likesCount + (liked ? 1 : -1))});
    }
    return templates;
}

TemplateListState TemplateListNotifier::build() {
    repository_ = ref().watch(automationTemplateRepoProvider);
    return TemplateListState();
}

QCoro::Task<void> TemplateListNotifier::toggleLike(QString templateId) {
    const auto self = shared_from_this();
    const auto repository = repository_;
    // A failure goes to the caller, which says so; the list stays as it was (it did not fail to load).
    auto toggling = repository->toggleTemplateLike(templateId);
    const bool liked = co_await toggling;
    if (mounted()) setState(copyWith(state(), {.templates = withLike(state().templates, templateId, liked)}));
}

QCoro::Task<void> MyTemplatesNotifier::loadMyTemplates(std::optional<QString> searchQuery) {
    const auto self = shared_from_this();
    const auto repository = repository_;
    // Only the flag and the error change here, so the earlier templates stay in the state during
    // the load and after a failed one.
    setState(copyWith(state(), {.isLoading = true, .error = std::optional<QString>()}));
    std::exception_ptr failure;
    try {
        auto loading = repository->getMyTemplates(searchQuery);
        QList<AutomationTemplateModel> templates = co_await loading;
        if (mounted()) setState(copyWith(state(), {.templates = std::move(templates), .isLoading = false}));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (mounted()) setState(copyWith(state(), {.isLoading = false, .error = norv::describeError(failure)}));
}

QCoro::Task<bool> MyTemplatesNotifier::deleteTemplate(QString templateId) {
    const auto self = shared_from_this();
    const auto repository = repository_;
    std::exception_ptr failure;
    try {
        auto deleting = repository->deleteTemplate(templateId);
        co_await deleting;
        // The repository has deleted the template by now, so the result is true even when the
        // notifier is unmounted and its list is left alone.
        if (mounted()) {
            QList<AutomationTemplateModel> templates = state().templates;
            templates.removeIf([&](const AutomationTemplateModel& model) { return model.id == templateId; });
            setState(copyWith(state(), {.templates = std::move(templates)}));
        }
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (mounted()) setState(copyWith(state(), {.error = norv::describeError(failure)}));
    co_return false;
}

TemplateListState PublicTemplatesNotifier::build() {
    offset_ = 0;
    return TemplateListNotifier::build();
}

QCoro::Task<void> PublicTemplatesNotifier::loadTemplates(bool refresh, std::optional<QString> searchQuery) {
    const auto self = shared_from_this();
    const auto repository = repository_;
    if (refresh) {
        offset_ = 0;
        // Setting hasMore lets a refresh pass that part of the check below after an earlier load
        // had reached the last page.
        setState(copyWith(state(), {.templates = QList<AutomationTemplateModel>(), .hasMore = true}));
    }
    if (state().isLoading || !state().hasMore) co_return;
    setState(copyWith(state(), {.isLoading = true, .error = std::optional<QString>()}));
    std::exception_ptr failure;
    try {
        auto loading = repository->getPublicTemplates(offset_, searchQuery);
        const QList<AutomationTemplateModel> page = co_await loading;
        if (!mounted()) co_return;
        // offset_ moves on only when a page has arrived, by the number of templates received: 0
        // and a page of 3 give 3. A failure leaves it unchanged, so the next call asks for the
        // same page.
        offset_ += page.size();
        // A page shorter than kPageSize is taken as the last. When the total is an exact multiple
        // of kPageSize, one more fetch returns an empty page and ends the paging.
        setState(copyWith(state(), {.templates = refresh ? page : state().templates + page,
                                    .isLoading = false,
                                    .hasMore = page.size() >= AutomationTemplateRepo::kPageSize}));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (mounted()) setState(copyWith(state(), {.isLoading = false, .error = norv::describeError(failure)}));
}

TemplateOperationState TemplateOperationsNotifier::build() {
    repository_ = ref().watch(automationTemplateRepoProvider);
    return TemplateOperationState::data(Unit{});
}

QCoro::Task<std::optional<QList<ScriptNodePtr>>> TemplateOperationsNotifier::loadTemplate(
    QString templateId) {
    const auto self = shared_from_this();
    const auto repository = repository_;
    setState(TemplateOperationState::loading());
    std::exception_ptr failure;
    try {
        auto fetching = repository->getTemplate(templateId);
        const std::optional<AutomationTemplateModel> found = co_await fetching;
        // Caught by the handler below, so a missing template ends like a failed request, with an
        // error state and no nodes.
        if (!found) throw norv::MessageError(QStringLiteral("Template not found"));
        // This is part of the same try: if the use can't be recorded, the load counts as failed
        // and the caller gets no nodes.
        auto recording = repository->recordTemplateUsage(templateId);
        co_await recording;
        QList<ScriptNodePtr> nodes = found->toScriptNodes();
        setState(TemplateOperationState::data(Unit{}));
        co_return nodes;
    } catch (...) {
        failure = std::current_exception();
    }
    setState(TemplateOperationState::error(failure));
    co_return std::nullopt;
}

QCoro::Task<std::optional<AutomationTemplateModel>> TemplateOperationsNotifier::saveTemplate(
    QString createdBy, std::optional<QString> description, bool isPublic, QString name,
    QList<ScriptNodePtr> nodes, QString shareLevel) {
    const auto self = shared_from_this();
    const auto repository = repository_;
    setState(TemplateOperationState::loading());
    std::exception_ptr failure;
    try {
        // Built inside the try so that a failure while converting the nodes also ends in the error
        // state and doesn't leave it at loading.
        AutomationTemplateModel model = AutomationTemplateBuilder::createFromScriptNodes(
            createdBy, description, isPublic, name, nodes, shareLevel);
        auto creating = repository->createTemplate(std::move(model));
        AutomationTemplateModel stored = co_await creating;
        setState(TemplateOperationState::data(Unit{}));
        co_return stored;
    } catch (...) {
        failure = std::current_exception();
    }
    setState(TemplateOperationState::error(failure));
    co_return std::nullopt;
}

const norv::NotifierProvider<MyTemplatesNotifier> myTemplatesProvider{{.name = "myTemplatesProvider"}};
const norv::NotifierProvider<PublicTemplatesNotifier> publicTemplatesProvider{
    {.name = "publicTemplatesProvider"}};
const norv::NotifierProvider<TemplateOperationsNotifier> templateOperationsProvider{
    {.name = "templateOperationsProvider"}};
const norv::FutureProvider<QList<AutomationTemplateModel>> popularTemplatesProvider{
    [](norv::Ref& ref) -> QCoro::Task<QList<AutomationTemplateModel>> {
        // ref is used only before the first suspension, and the local shared pointer keeps the
        // repository alive until the fetch ends.
        const std::shared_ptr<AutomationTemplateRepo> repository = ref.watch(automationTemplateRepoProvider);
        auto loading = repository->getPopularTemplates();
        co_return co_await loading;
    },
    {.name = "popularTemplatesProvider"}};

}  // namespace app
