/*
 * Holds the scripts a user can reach as one async list and passes changes on to the repository. A
 * save, an update, a delete that succeeded and a recorded use go to the repository first and then
 * load the whole list again, so the state shows what the repository returns and not a local edit.
 * Load failures end up in the state, while failures of the other calls are printed. build sets the
 * repository that the other methods copy, so it has to run before them.
 */
#include "app/features/automation/view_models/custom_script_view_model.h"

#include <exception>
#include <utility>

#include "app/common/console.h"
#include "app/features/automation/repo/custom_script_repository.h"

namespace app {

CustomScriptListState CustomScriptViewModel::build() {
    repository_ = ref().watch(customScriptRepositoryProvider);
    return CustomScriptListState::loading();
}

QCoro::Task<void> CustomScriptViewModel::loadAllAccessibleScripts(QString userId) {
    // self keeps the notifier alive while the coroutine is suspended. The copied pointer keeps the
    // load on one repository even if build replaces repository_ in the meantime.
    const auto self = shared_from_this();
    const auto repository = repository_;
    setState(CustomScriptListState::loading());
    CustomScriptListState outcome;
    try {
        auto loading = repository->getAllAccessibleScripts(userId);
        outcome = CustomScriptListState::data(co_await loading);
    } catch (...) {
        // A failed fetch becomes an error state and isn't thrown on, which the reloads after a
        // write depend on.
        outcome = CustomScriptListState::error(std::current_exception());
    }
    setState(std::move(outcome));
}

QCoro::Task<std::optional<CustomScriptModel>> CustomScriptViewModel::saveCustomScript(
    QStringList cellCodes, std::optional<QString> description, bool isPublic, QString name,
    QString shareLevel, QString userId) {
    const auto self = shared_from_this();
    const auto repository = repository_;
    std::exception_ptr failure;
    try {
        auto saving =
            repository->saveCustomScript(cellCodes, description, isPublic, name, shareLevel, userId);
        CustomScriptModel saved = co_await saving;
        // The script is stored by now. If this reload fails, the list shows the error, but the
        // caller still gets the saved script.
        auto reloading = loadAllAccessibleScripts(userId);
        co_await reloading;
        co_return saved;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error in saveCustomScript: "), failure);
    co_return std::nullopt;
}

QCoro::Task<std::optional<CustomScriptModel>> CustomScriptViewModel::updateCustomScript(
    QStringList cellCodes, std::optional<QString> description, bool isPublic, QString name, QString scriptId,
    QString shareLevel, QString userId) {
    const auto self = shared_from_this();
    const auto repository = repository_;
    std::exception_ptr failure;
    try {
        auto updating = repository->updateCustomScript(cellCodes, description, isPublic, name, scriptId,
                                                       shareLevel, userId);
        CustomScriptModel updated = co_await updating;
        auto reloading = loadAllAccessibleScripts(userId);
        co_await reloading;
        co_return updated;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error in updateCustomScript: "), failure);
    co_return std::nullopt;
}

QCoro::Task<bool> CustomScriptViewModel::deleteCustomScript(QString scriptId, QString userId) {
    const auto self = shared_from_this();
    const auto repository = repository_;
    std::exception_ptr failure;
    try {
        auto deleting = repository->deleteCustomScript(scriptId, userId);
        const bool deleted = co_await deleting;
        // An answer of false skips the reload and prints nothing. A thrown failure is printed
        // below, and the caller gets false in both cases.
        if (deleted) {
            auto reloading = loadAllAccessibleScripts(userId);
            co_await reloading;
        }
        co_return deleted;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error in deleteCustomScript: "), failure);
    co_return false;
}

QCoro::Task<bool> CustomScriptViewModel::toggleScriptLike(QString scriptId, QString userId) {
    const auto self = shared_from_this();
    const auto repository = repository_;
    std::exception_ptr failure;
    try {
        auto toggling = repository->toggleScriptLike(scriptId, userId);
        co_return co_await toggling;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error in toggleScriptLike: "), failure);
    // Thrown again after printing, since neither true nor false could tell the caller that the
    // toggle failed.
    std::rethrow_exception(failure);
}

QCoro::Task<void> CustomScriptViewModel::recordScriptUsage(QString scriptId, QString userId) {
    const auto self = shared_from_this();
    const auto repository = repository_;
    std::exception_ptr failure;
    try {
        auto recording = repository->recordScriptUsage(scriptId, userId);
        co_await recording;
        // Reached only when the use was recorded; otherwise the list keeps its state and the
        // coroutine still ends normally.
        auto reloading = loadAllAccessibleScripts(userId);
        co_await reloading;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error in recordScriptUsage: "), failure);
}

const norv::NotifierProvider<CustomScriptViewModel> customScriptViewModelProvider{
    {.name = "customScriptViewModelProvider"}};

}  // namespace app
