/*
 * Consumes an answer stream as a coroutine, accumulating the text and keeping the latest source
 * lists, and reports through the handlers until an ending is reached.
 */
#include "app/features/command/services/chat_web_answer.h"

namespace app::chat_web {

QCoro::Task<Outcome> readAnswer(QCoro::AsyncGenerator<StreamedResponseData> stream, Handlers handlers) {
    QString answer;
    std::optional<ChatResponse> links;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        // The view may go while the next item is awaited, so this check comes before the item is
        // handed on; the one after the loop covers the last wait.
        if (!handlers.alive()) co_return Outcome{Outcome::Kind::Stopped, {}};
        const StreamedResponseData& item = *it;
        if (item.progress) {
            handlers.onProgress(*item.progress);
        } else if (item.content) {
            answer += *item.content;
            handlers.onAnswer(answer, links);
        } else if (item.urlData) {
            links = item.urlData;
            handlers.onAnswer(answer, links);
        } else if (item.error) {
            co_return Outcome{Outcome::Kind::Failed, *item.error};
        }
        co_await ++it;
    }
    if (!handlers.alive()) co_return Outcome{Outcome::Kind::Stopped, {}};
    co_return Outcome{};
}

}  // namespace app::chat_web
