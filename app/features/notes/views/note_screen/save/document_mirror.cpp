#include "app/features/notes/views/note_screen/save/document_mirror.h"

#include <atomic>
#include <utility>

#include "platform/async/background.h"

namespace app::note_screen {

using norv::richtext::Delta;
using Document = DocumentMirror::Document;

namespace {

// Owned from here on, and deleted on a pool thread, whoever lets go of it last.
std::shared_ptr<Document> pooled(Document* document) {
    return {document, [](const Document* held) { norv::startInBackground([held] { delete held; }); }};
}

}  // namespace

struct DocumentMirror::Core {
    // Counts resets: work begun before one is not taken in after it.
    quint64 generation = 0;
    // The copy, equal to the editor's document before `pending`; null while unknown.
    std::shared_ptr<Document> copy;
    bool lost = true;
    QList<Delta> pending;
    // Changes taken into the copy so far: a copy made on the pool is taken in only when nothing was taken
    // in since it began (snapshots asked for together make one copy each).
    quint64 applied = 0;
};

DocumentMirror::DocumentMirror() : core_(std::make_shared<Core>()) {}

void DocumentMirror::reset(std::shared_ptr<const Document> document) {
    Core& core = *core_;
    ++core.generation;
    // Changed in place only once the mirror is its last holder.
    core.copy = std::const_pointer_cast<Document>(std::move(document));
    core.lost = !core.copy;
    core.pending.clear();
}

void DocumentMirror::lose() {
    Core& core = *core_;
    ++core.generation;
    core.copy.reset();
    core.lost = true;
    core.pending.clear();
}

void DocumentMirror::record(const Delta& change) {
    Core& core = *core_;
    if (core.lost) return;
    core.pending.append(change);
}

qsizetype DocumentMirror::pendingChanges() const {
    return core_->pending.size();
}

QCoro::Task<std::shared_ptr<const Document>> DocumentMirror::snapshot(std::function<const Document&()> live) {
    const std::shared_ptr<Core> core = core_;
    const quint64 generation = core->generation;
    for (;;) {
        if (core->generation != generation) co_return std::shared_ptr<const Document>();
        if (core->lost) {
            // The one copy made here: after a replacement the mirror was not told of.
            core->copy = pooled(new Document(live()));
            core->lost = false;
            core->pending.clear();
            co_return std::shared_ptr<const Document>(core->copy);
        }
        if (core->pending.isEmpty()) co_return std::shared_ptr<const Document>(core->copy);
        if (core->copy.use_count() == 1) {
            // Nobody else reads it: the changes are applied where they fall. What its last reader did
            // (holding some of its lines, say) comes before.
            std::atomic_thread_fence(std::memory_order_acquire);
            for (const Delta& change : std::as_const(core->pending)) core->copy->compose(change);
            core->applied += core->pending.size();
            core->pending.clear();
            co_return std::shared_ptr<const Document>(core->copy);
        }
        // Another holder still reads the copy: a new one is made and brought up to date on the pool.
        const qsizetype taken = core->pending.size();
        const quint64 appliedBefore = core->applied;
        std::unique_ptr<Document> fresh;
        {
            // The copy is moved out of the job: a share of it kept there would make the next change copy it
            // again.
            auto copying = norv::runInBackground(
                [from = std::shared_ptr<const Document>(core->copy), changes = core->pending] {
                    auto made = std::make_unique<Document>(*from);
                    for (const Delta& change : changes) made->compose(change);
                    return made;
                });
            fresh = co_await copying;
        }
        if (core->generation != generation) co_return std::shared_ptr<const Document>();
        if (core->applied != appliedBefore) continue;
        core->copy = pooled(fresh.release());
        core->pending.remove(0, taken);
        core->applied += taken;
    }
}

}  // namespace app::note_screen
