/*
 * Goes from a signed-in user to an opened mind map: it checks the user and the loaded profile,
 * awaits the key, awaits the map and then reports success on the host widget.
 */
#include "app/features/notes/views/note_chat/answer_mindmap.h"

#include <QWidget>
#include <chrono>
#include <stdexcept>

#include "app/common/services/llm_model_service.h"
#include "app/common/services/markmap_service.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/users/view_models/user_view_model.h"

namespace app {

QCoro::Task<void> openAnswerMindmap(QPointer<QWidget> host, QString text, QString model,
                                    std::optional<AuthUser> user) {
    if (!user) throw std::runtime_error("User not logged in");
    if (!norv::container().read(usersProvider(user->id)).hasValue())
        throw std::runtime_error("User profile not loaded");
    auto fetching = LLMModelService::getApiKey(model);
    const QString key = co_await fetching;
    auto opening = MarkmapService::instance().openMarkmap(text, key, model);
    co_await opening;
    // The host may have been destroyed during either await; the QPointer is null then and the
    // message is skipped.
    if (host)
        showSnackBar(
            host, QStringLiteral("🧠 마인드맵이 새 창에서 열렸습니다! (AI 최적화 완료)"),
            theme::color::green, std::chrono::seconds(3));
}

}  // namespace app
