/*
 * Calls to the slash handlers change no state; the one computation is a backward scan for a line's
 * start.
 */
#include <QList>
#include <QString>
#include <algorithm>

#include "app/features/notes/views/note_screen/note_screen_state.h"

namespace app {

void NoteScreenState::reinsertSlashPlaceholders(const QList<SlashPlaceholderInfo>& placeholders) {
    Q_UNUSED(placeholders);
}

void NoteScreenState::handleSlashPlaceholderInteraction() {}

void NoteScreenState::showSlashCommandMenu(bool atLineStart) {
    Q_UNUSED(atLineStart);
}

void NoteScreenState::closeSlashMenu() {}

qsizetype NoteScreenState::findLineStart(const QString& text, qsizetype position) {
    if (position <= 0) return 0;
    // Starts before the caret, so a newline at position itself ends the current line: in "ab\ncd",
    // 2 gives 0 and 4 gives 3. The min keeps a position past the end in range.
    for (qsizetype i = std::min(position, text.size()) - 1; i >= 0; --i)
        if (text.at(i) == QLatin1Char('\n')) return i + 1;
    return 0;
}

}  // namespace app
