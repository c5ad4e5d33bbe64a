/*
 * Lets overlapping model changes settle on the newest choice: a call stores its name in requested_
 * before awaiting, and afterwards clears it or calls `failed` only if that name still stands
 * there.
 */
#include "app/common/services/model_choice.h"

#include "app/common/console.h"
#include "platform/state/errors.h"

namespace app {

QCoro::Task<void> ModelChoice::change(QString modelName, std::function<QCoro::Task<void>(QString)> initialize,
                                      std::function<bool()> alive,
                                      std::function<void(const QString& error)> failed) {
    if (modelName.isEmpty()) co_return;
    requested_ = modelName;
    try {
        auto initializing = initialize(modelName);
        co_await initializing;
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Model change error: ") + error);
        // alive() is asked first because requested_ may be gone with its owner after the await.
        if (!alive() || requested_ != modelName) co_return;
        // Cleared before the callback, so supersedes() no longer counts the failed name as
        // underway.
        requested_.clear();
        failed(error);
        co_return;
    }
    if (alive() && requested_ == modelName) requested_.clear();
}

QString ModelChoice::failureText(const QString& chosen, const QString& answering, const QString& error) {
    return chosen + QStringLiteral(" 모델로 바꾸지 못했습니다. ") + answering +
           QStringLiteral(" 모델이 계속 답합니다: ") + error;
}

}  // namespace app
