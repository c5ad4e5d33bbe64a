#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QtGlobal>
#include <functional>
#include <memory>

#include "platform/richtext/delta.h"
#include "platform/richtext/document.h"

namespace app::note_screen {

// A copy of the open note's document kept beside the editor, from which a save, a temporary copy or the
// live content takes its snapshot. Copying a long note's document takes the window's thread a frame or
// more; the mirror follows the editor's changes instead and applies them when a snapshot is asked for,
// in place while nobody else holds the copy, else on a copy made on a pool thread. The window's thread
// so does work that grows with what changed since the last snapshot, not with the note.
class DocumentMirror {
public:
    using Document = norv::richtext::Document;

    DocumentMirror();

    // The editor now shows a document equal to `document`, which the mirror may share.
    void reset(std::shared_ptr<const Document> document);
    // The editor's document was replaced by one the mirror was not given: the next snapshot copies the
    // editor's.
    void lose();
    // A change the editor applied to its document.
    void record(const norv::richtext::Delta& change);

    // A document equal to `live()` at the moment the task ends, shared with whoever else holds it; the
    // null pointer when the mirror was reset meanwhile (another document is open). `live` is called only
    // when the mirror lost track of the editor.
    QCoro::Task<std::shared_ptr<const Document>> snapshot(std::function<const Document&()> live);

    // Changes recorded and not yet applied to the copy.
    qsizetype pendingChanges() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace app::note_screen
