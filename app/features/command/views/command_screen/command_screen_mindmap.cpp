/*
 * Turns one chat answer into a mind map and shows it beside the conversation. The request checks
 * the signed-in user and the loaded profile, fetches the API key for the selected model, has the
 * model rewrite the answer as an outline, then opens the panel and hands it that outline. A busy
 * flag, mirrored in the message list, spans the whole run and is cleared on success and failure
 * alike.
 */
#include <stdexcept>

#include "app/common/services/llm_model_service.h"
#include "app/common/services/markmap_service.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/command/views/command_screen/command_screen.h"
#include "app/features/command/views/command_screen/mindmap_panel.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/errors.h"

namespace app {

void CommandScreen::setMindmapPanelShown(bool shown) {
    _showMindmapPanel = shown;
    mindmap_->setPanelShown(shown);
}

QCoro::Task<void> CommandScreen::_showAnswerAsMindmap(int row) {
    // A stale or out-of-range row is dropped silently, as is a second request; with 3 rows, only 0
    // to 2 pass.
    if (_isGeneratingMindmap || row < 0 || row >= history_->rowCount()) co_return;
    QPointer<CommandScreen> self(this);
    _isGeneratingMindmap = true;
    list_->setMindmapBusy(true);
    // Copied before the first suspension, because the history may change while the key and the
    // outline are awaited.
    const QString answer = history_->entry(row).text;
    try {
        const std::optional<AuthUser> user = signedInUser();
        if (!user) throw std::runtime_error("User not logged in");
        if (!norv::container().read(usersProvider(user->id)).hasValue())
            throw std::runtime_error("User profile not loaded");
        // One copy serves both calls, so choosing another model meanwhile cannot pair one model's
        // name with another's key.
        const QString model = _selectedModel;
        auto fetching = LLMModelService::getApiKey(model);
        const QString key = co_await fetching;
        auto processing = MarkmapService::instance().processTextForMarkmapWithLLM(answer, key, model);
        const MarkmapContent content = co_await processing;
        if (!self) co_return;
        setMindmapPanelShown(true);
        auto showing = mindmap_->showOutline(content.markdown);
        co_await showing;
        if (self)
            showSnackBar(this, QStringLiteral("🧠 마인드맵이 표시됩니다!"), theme::color::green,
                         std::chrono::seconds(3));
    } catch (...) {
        if (self)
            showSnackBar(
                this, QStringLiteral("마인드맵 생성 오류: ") + norv::describeError(std::current_exception()),
                theme::color::red, theme::size::snackBarDuration);
    }
    // Reached after success and after a caught error; without this reset every later request would
    // be refused at the top.
    if (!self) co_return;
    _isGeneratingMindmap = false;
    list_->setMindmapBusy(false);
}

}  // namespace app
