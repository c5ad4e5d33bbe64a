#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>

namespace app {
class CustomScriptEditPanel;
}

namespace app::script_assistant {

// A run the model asked for, shown to the user with the exact code before anything runs.
struct RunConsent {
    // "Run cell 2?" or "Run this code?".
    QString title;
    QString code;
};

// What the action handling needs of the drawer that shows it.
struct CodeActionHost {
    // Appends one display-only line to the conversation.
    std::function<void(const QString&)> addSystemMessage;
    // The drawer's busy flag: set while one block is handled.
    std::function<void(bool)> setProcessing;
    // Shows the run with "Run" and "Skip" and completes with true for "Run". The model's answer is outside
    // input (its context holds other people's notes, web pages and cell outputs), so nothing it asks for
    // runs without this.
    std::function<QCoro::Task<bool>(RunConsent)> askConsent;
};

inline constexpr std::chrono::milliseconds kPauseAfterActionBlock{100};

// Carries out the action blocks of one finished answer against the cell editor, one block after another;
// completes when the last one is done. Everything it needs is held by value, so the drawer may go meanwhile
// (the host's functions then do nothing).
QCoro::Task<> processCodeActions(QPointer<CustomScriptEditPanel> editor, CodeActionHost host, QString answer);

}  // namespace app::script_assistant
