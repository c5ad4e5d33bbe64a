#pragma once

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "app/common/services/chat_stream_types.h"

namespace app::chat_web {

// How a web answer's stream ended.
struct Outcome {
    enum class Kind { Completed, Failed, Stopped };
    Kind kind = Kind::Completed;
    // The error item's text when Failed.
    QString error;
};

// What the chat views do with the items of the chat backend's answer stream.
struct Handlers {
    // False once the view has gone: the stream is left.
    std::function<bool()> alive;
    std::function<void(const ProgressInfo& progress)> onProgress;
    // The answer so far with the source lists received so far, after every text piece or source list.
    std::function<void(const QString& answer, const std::optional<ChatResponse>& links)> onAnswer;
};

// Reads the stream to its end, an error item or the view's going; items carrying nothing are passed over.
QCoro::Task<Outcome> readAnswer(QCoro::AsyncGenerator<StreamedResponseData> stream, Handlers handlers);

}  // namespace app::chat_web
