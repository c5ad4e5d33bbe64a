/*
 * Returns note content unchanged and completes an image insertion request at once, ignoring the
 * position it was given.
 */
#include <QCoro/QCoroTask>
#include <QJsonArray>

#include "app/features/notes/views/note_screen/note_screen_state.h"

namespace app {

QCoro::Task<QJsonArray> NoteScreenState::processImagesInContent(QJsonArray content) {
    co_return content;
}

QCoro::Task<void> NoteScreenState::pickAndInsertImage(qint64 position) {
    Q_UNUSED(position);
    co_return;
}

}  // namespace app
