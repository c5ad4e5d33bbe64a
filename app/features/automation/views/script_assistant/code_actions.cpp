/*
 * Carries out the action blocks of an assistant's answer on the cell editor, one after another in
 * the order they appear. processCodeActions decodes each block, falling back to the tolerant
 * parser, and hands the object to perform, which picks the operation by its "action" text.
 * Outcomes go to the chat as system messages through the host, and an exception ends its own block
 * while later blocks still run. The editor is a QPointer because it can be destroyed while a
 * coroutine is suspended, so it is tested again before it is used after a wait.
 */
#include "app/features/automation/views/script_assistant/code_actions.h"

#include <QJsonValue>
#include <climits>
#include <stdexcept>

#include "app/common/console.h"
#include "app/features/automation/views/custom_script_edit_panel/custom_script_edit_panel.h"
#include "app/features/automation/views/script_assistant/assistant_text.h"
#include "platform/async/delay.h"

namespace app::script_assistant {

namespace {

// Builds the exception without throwing it; its text, such as "cell_index" must be a whole number,
// reaches the chat through the catch in processCodeActions.
std::runtime_error missing(const char* key, const char* type) {
    return std::runtime_error(std::string("\"") + key + "\" must be " + type);
}

QString requiredText(const QJsonObject& action, const char* key) {
    const QJsonValue value = action.value(QLatin1String(key));
    if (!value.isString()) throw missing(key, "a text");
    return value.toString();
}

// Absent and null both count as not given, but a value of another type throws, so a numeric
// "description" fails the whole block.
std::optional<QString> optionalText(const QJsonObject& action, const char* key) {
    const QJsonValue value = action.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) throw missing(key, "a text or absent");
    return value.toString();
}

int requiredIndex(const QJsonObject& action, const char* key) {
    const QJsonValue value = action.value(QLatin1String(key));
    const double number = value.toDouble();
    if (!value.isDouble() || number != double(qint64(number)) || number < INT_MIN || number > INT_MAX)
        throw missing(key, "a whole number");
    return int(number);
}

QString withDescription(QString line, const std::optional<QString>& description) {
    if (description) line += QStringLiteral(": ") + *description;
    return line;
}

}  // namespace

namespace {

// One block's object; throws with the message shown when a required key is missing or mistyped.
QCoro::Task<> perform(QPointer<CustomScriptEditPanel> editor, CodeActionHost host, QJsonObject action) {
    // A block without an action name ends here silently, as does the empty map of a failed
    // tolerant parse; a name matching no branch below also does nothing.
    const std::optional<QString> name = optionalText(action, "action");
    if (!name || !editor) co_return;

    if (*name == QLatin1String("create_cell")) {
        // Both keys are read before the editor is touched, so a mistyped one throws with the cells
        // unchanged.
        const QString code = requiredText(action, "code");
        const std::optional<QString> description = optionalText(action, "description");
        const QStringList cells = editor->getCurrentCells();
        qsizetype empty = -1;
        // Stops at the first blank cell. With cells "x = 1" and "  ", empty becomes 1: the editor
        // gets the zero-based 1 and the message says cell 2.
        for (qsizetype i = 0; i < cells.size() && empty < 0; ++i)
            if (cells[i].trimmed().isEmpty()) empty = i;
        if (empty >= 0) {
            editor->onUpdateCell(int(empty), code);
            host.addSystemMessage(withDescription(
                QStringLiteral("✅ Added code to existing empty cell %1").arg(empty + 1), description));
        } else {
            editor->onCreateNewCell(code);
            host.addSystemMessage(withDescription(QStringLiteral("✅ Created new code cell"), description));
        }
    } else if (*name == QLatin1String("execute_cell")) {
        const int index = requiredIndex(action, "cell_index");
        // Widened before adding 1, so an index of INT_MAX gives 2147483648 instead of overflowing
        // int.
        const QString number = QString::number(qint64(index) + 1);
        if (index >= 0 && index < editor->cells().size()) {
            // The run is confirmed for the code shown; a cell that changed meanwhile is not run.
            const CodeCellPtr cell = editor->cells()[index];
            // A copy of the text as the user is asked about it, needed for the comparison after
            // the wait.
            const QString code = cell->code;
            auto asking = host.askConsent(RunConsent{QStringLiteral("Run cell ") + number + u'?', code});
            const bool run = co_await asking;
            if (!editor) co_return;
            if (!run) {
                host.addSystemMessage(QStringLiteral("⏭️ Skipped running cell ") + number);
                co_return;
            }
            // The position is looked up again because cells may have moved during the question. If
            // cell 3 became the first one, now is 0 and the run is announced as cell 1.
            const int now = int(editor->cells().indexOf(cell));
            if (now < 0 || cell->code != code) {
                host.addSystemMessage(
                    QStringLiteral("⏭️ Cell ") + number +
                    QStringLiteral(" changed before the run was confirmed; nothing was run"));
                co_return;
            }
            host.addSystemMessage(QStringLiteral("▶️ Executing cell ") + QString::number(now + 1) +
                                  QStringLiteral("..."));
            editor->onExecuteCell(now);
        } else {
            // Nothing to run: the editor ignores an index outside its cells.
            host.addSystemMessage(QStringLiteral("▶️ Executing cell ") + number + QStringLiteral("..."));
            editor->onExecuteCell(index);
        }
    } else if (*name == QLatin1String("fix_cell")) {
        const int index = requiredIndex(action, "cell_index");
        const QString code = requiredText(action, "code");
        const std::optional<QString> description = optionalText(action, "description");
        editor->onUpdateCell(index, code);
        host.addSystemMessage(withDescription(
            QStringLiteral("🔧 Fixed cell ") + QString::number(qint64(index) + 1), description));
    } else if (*name == QLatin1String("execute_code")) {
        const QString code = requiredText(action, "code");
        // The question shows the same local text that is run later, so the two cannot differ.
        auto asking = host.askConsent(RunConsent{QStringLiteral("Run this code?"), code});
        const bool run = co_await asking;
        if (!editor) co_return;
        if (!run) {
            host.addSystemMessage(QStringLiteral("⏭️ Skipped running the code"));
            co_return;
        }
        host.addSystemMessage(QStringLiteral("⚡ Executing code..."));
        auto running = editor->onExecuteCode(code);
        const QString result = co_await running;
        host.addSystemMessage(QStringLiteral("📤 Execution result: ") + result);
    } else if (*name == QLatin1String("read_cell")) {
        const int index = requiredIndex(action, "cell_index");
        const QStringList cells = editor->getCurrentCells();
        const QString number = QString::number(qint64(index) + 1);
        // A blank cell gets the same answer as an index out of range.
        if (index >= 0 && index < cells.size() && !cells[index].trimmed().isEmpty())
            host.addSystemMessage(QStringLiteral("📖 Cell ") + number +
                                  QStringLiteral(" content:\n```python\n") + cells[index] +
                                  QStringLiteral("\n```"));
        else
            host.addSystemMessage(QStringLiteral("❌ Cell ") + number +
                                  QStringLiteral(" not found or is empty"));
    }
}

}  // namespace

// The parameters are taken by value so that the coroutine frame owns them across every suspension;
// references could dangle once the caller moves on.
QCoro::Task<> processCodeActions(QPointer<CustomScriptEditPanel> editor, CodeActionHost host,
                                 QString answer) {
    for (const ActionBlock& block : findActionBlocks(answer)) {
        // Tested before the processing state is switched on, so an editor that disappeared during
        // an earlier block ends the loop with that state already off.
        if (!editor) co_return;
        host.setProcessing(true);
        bool failed = false;
        QString failure;
        try {
            const DecodedAction decoded = decodeActionJson(block.json);
            QJsonObject action;
            if (decoded.object) {
                action = *decoded.object;
            } else {
                printLine(QStringLiteral("JSON parsing failed, trying alternative parsing: ") +
                          decoded.error);
                action = parseJsonAlternatively(block.json);
            }
            auto performing = perform(editor, host, action);
            co_await performing;
        } catch (const std::exception& error) {
            // The handler only records the failure, since co_await is not allowed inside a catch;
            // the reporting and the awaited pause follow outside it.
            failed = true;
            failure = QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
        }
        if (failed) {
            printLine(QStringLiteral("Error processing code action: ") + failure);
            printLine(QStringLiteral("Original JSON string: ") + block.json);
            host.addSystemMessage(QStringLiteral("❌ Error processing code action: ") + failure);
            host.addSystemMessage(QStringLiteral(
                "💡 Tip: Please use proper JSON format with escaped quotes for multi-line code."));
        } else {
            // The pause runs while processing is still on, and also after blocks that did nothing
            // or were declined; a failed block skips it.
            auto pausing = norv::delay(kPauseAfterActionBlock);
            co_await pausing;
        }
        host.setProcessing(false);
    }
}

}  // namespace app::script_assistant
