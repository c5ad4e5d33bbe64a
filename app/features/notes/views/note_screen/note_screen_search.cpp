// The sidebar search: the panel's switch and slide, and the search over the notes the user may read.

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QVariantAnimation>
#include <memory>
#include <utility>

#include "app/common/console.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "app/features/notes/views/note_screen/note_search_index.h"
#include "platform/async/background.h"
#include "platform/backend/transport.h"
#include "platform/state/errors.h"

namespace app {

namespace {

constexpr int kSlideMs = 200;
constexpr double kSlideFrom = -10.0;
constexpr double kSlideTo = 1.0;

// Whether `index` was built from `notes` itself (a list replaced since has other data).
bool indexes(const std::shared_ptr<const NoteSearchIndex>& index, const QList<NoteModel>& notes) {
    if (!index || index->notes().size() != notes.size()) return false;
    return notes.isEmpty() || index->notes().constData() == notes.constData();
}

}  // namespace

void NoteScreenState::setUpSearch() {
    animationController_ = new QVariantAnimation(this);
    animationController_->setDuration(kSlideMs);
    animationController_->setStartValue(kSlideFrom);
    animationController_->setEndValue(kSlideTo);
    connect(animationController_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { animationValue_ = value.toDouble(); });

    // Every write to the notes (own saves, other users' shares) reads the list again once, so that the
    // search and the link views never work on a stale list, and a keystroke never waits for the backend.
    notesWatch_ = noteRepo_->client().transport()->subscribe(QStringLiteral("notes"),
                                                             [this] { loadAllAccessibleNotes(); });
    connect(this, &NoteScreenState::changed, this, [this](Changes what) {
        if (what.testFlag(Accessible) && !indexes(searchIndex_, allAccessibleNotes)) rebuildSearchIndex();
    });
}

QCoro::Task<void> NoteScreenState::prepareKeywordSearch() {
    // The repository outlives the screen: the reading goes on after the screen has gone.
    const std::shared_ptr<NoteRepository> repo = noteRepo_;
    auto preparing = repo->prepareSearch(currentUserId_);
    co_await preparing;
    // The rows the texts were read from are gone.
    note_screen::trimFreedMemory();
}

QCoro::Task<void> NoteScreenState::rebuildSearchIndex() {
    if (buildingSearchIndex_) {
        rebuildSearchIndexAgain_ = true;
        co_return;
    }
    buildingSearchIndex_ = true;
    indexReady_ = std::make_shared<QPromise<void>>();
    indexReady_->start();
    const QPointer<NoteScreenState> self(this);
    do {
        rebuildSearchIndexAgain_ = false;
        QList<NoteModel> source = allAccessibleNotes;
        // Only the notes that changed since the index held are lowered again.
        auto building = norv::runInBackground(
            [source, previous = searchIndex_] { return NoteSearchIndex::build(source, previous); });
        std::shared_ptr<const NoteSearchIndex> built = co_await building;
        if (!self) co_return;
        // The index replaced holds the list it was built from: long notes take the window frames to free.
        note_screen::releaseOnPool(std::exchange(searchIndex_, std::move(built)));
    } while (rebuildSearchIndexAgain_ || !indexes(searchIndex_, allAccessibleNotes));
    buildingSearchIndex_ = false;
    std::shared_ptr<QPromise<void>> ready = std::move(indexReady_);
    ready->finish();
    // The hits shown follow the list they came from.
    if (!searchQuery.isEmpty()) searchAction(searchQuery);
}

void NoteScreenState::toggleSearch() {
    update(MainArea, [this] { showSearch = !showSearch; });
    const auto direction = showSearch ? QAbstractAnimation::Forward : QAbstractAnimation::Backward;
    animationController_->setDirection(direction);
    // A slide under way turns round where it stands.
    if (animationController_->state() != QAbstractAnimation::Running) animationController_->start();
}

QCoro::Task<void> NoteScreenState::searchAction(QString query) {
    const quint64 generation = ++searchGeneration_;
    stopHitScan();
    if (query.isEmpty()) {
        update(Search, [this] {
            searchResults.clear();
            searchResultsKept = 0;
            searchComplete = true;
        });
        co_return;
    }
    const QPointer<NoteScreenState> self(this);
    if (accessibleNotesFailure_) {
        // The list was never read: this keystroke reads it again, and says so when that fails too.
        auto reloading = loadAllAccessibleNotes();
        co_await reloading;
        if (!self || generation != searchGeneration_) co_return;
        if (accessibleNotesFailure_) {
            update(Search, [this] {
                searchResults.clear();
                searchResultsKept = 0;
                searchComplete = true;
            });
            showMessage(
                QStringLiteral("노트 목록을 불러오지 못해 검색할 수 없습니다: ") + *accessibleNotesFailure_,
                true);
            co_return;
        }
    }
    auto preparing = currentSearchIndex();
    std::shared_ptr<const NoteSearchIndex> index = co_await preparing;
    // A later keystroke's search owns the results.
    if (!self || generation != searchGeneration_ || !index) co_return;
    auto scanning = scanForHits(std::move(index), std::move(query));
    co_await scanning;
}

QCoro::Task<std::shared_ptr<const NoteSearchIndex>> NoteScreenState::currentSearchIndex() {
    const QPointer<NoteScreenState> self(this);
    // A list just replaced is searched once its copy is ready.
    while (buildingSearchIndex_ || !indexes(searchIndex_, allAccessibleNotes)) {
        if (!buildingSearchIndex_) {
            // It may be done before it returns.
            rebuildSearchIndex();
            continue;
        }
        // A future, not the signal: a queued signal wait can be called again by a second emission after
        // its coroutine has gone on and ended.
        QFuture<void> ready = indexReady_->future();
        co_await ready;
        if (!self) co_return {};
    }
    // A copy: the task's result is moved from what co_return names.
    co_return std::shared_ptr<const NoteSearchIndex>(searchIndex_);
}

QCoro::Task<QList<NoteModel>> NoteScreenState::searchNotes(QString query) {
    auto preparing = currentSearchIndex();
    const std::shared_ptr<const NoteSearchIndex> index = co_await preparing;
    if (!index) co_return {};
    auto searching = norv::runInBackground([index, query] { return index->search(query); });
    co_return co_await searching;
}

QCoro::Task<void> NoteScreenState::scanForHits(std::shared_ptr<const NoteSearchIndex> index, QString query) {
    auto scan = std::make_shared<QPromise<HitPiece>>();
    scan->start();
    hitScan_ = scan->future();
    hitPiecesTaken_ = 0;
    hitScanNotes_ = index->notes().size();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> finished = done->future();
    // Held by the state alone: a state that goes first takes the promise with it, which ends the wait.
    hitScanDone_ = std::move(done);
    // Each piece reaches the GUI thread as an event of its own; the watcher goes with the scan.
    auto* watcher = new QFutureWatcher<HitPiece>(this);
    hitScanWatcher_ = watcher;
    connect(watcher, &QFutureWatcherBase::resultsReadyAt, this, [this] { takeHitPieces(); });
    connect(watcher, &QFutureWatcherBase::finished, this, [this] { finishHits(); });
    watcher->setFuture(hitScan_);
    norv::startInBackground([scan, index = std::move(index), query = std::move(query)] {
        // A piece goes once the next one is found, so that the last one can say it is the last.
        HitPiece held;
        const qsizetype count = index->notes().size();
        for (qsizetype from = 0; from < count && !scan->isCanceled(); from += kSearchPieceNotes) {
            QList<NoteModel> hits = index->search(query, from, from + kSearchPieceNotes);
            if (hits.isEmpty()) continue;
            if (held.hits) scan->addResult(std::move(held));
            held = HitPiece{std::make_shared<QList<NoteModel>>(std::move(hits)), false};
        }
        if (held.hits) {
            held.last = true;
            scan->addResult(std::move(held));
        }
        scan->finish();
    });
    co_await finished;
}

void NoteScreenState::takeHitPieces() {
    // Every piece there is now, also those whose own events are still to come.
    const int ready = hitScan_.resultCount();
    for (; hitPiecesTaken_ < ready; ++hitPiecesTaken_) {
        const HitPiece piece = hitScan_.resultAt(hitPiecesTaken_);
        // Nothing reads the future's copy again: the list is taken as it is.
        hitsWaitingCount_ += piece.hits->size();
        hitsWaiting_.push_back(std::exchange(*piece.hits, {}));
        hitsEnded_ = hitsEnded_ || piece.last;
    }
    queueHitFlush();
}

void NoteScreenState::finishHits() {
    hitScanWatcher_->deleteLater();
    hitScanWatcher_ = nullptr;
    hitScan_ = {};
    hitsEnded_ = true;
    hitScanFinished_ = true;
    queueHitFlush();
}

void NoteScreenState::queueHitFlush() {
    if (hitFlushQueued_) return;
    hitFlushQueued_ = true;
    // Queued, so that what else waits (input, painting) comes between two flushes.
    QMetaObject::invokeMethod(
        this,
        [this, scan = hitScanCount_] {
            if (scan == hitScanCount_) flushHits();
        },
        Qt::QueuedConnection);
}

void NoteScreenState::flushHits() {
    hitFlushQueued_ = false;
    const qsizetype count = std::min(kSearchRowsPerEvent, hitsWaitingCount_);
    const bool complete = hitsEnded_ && count == hitsWaitingCount_;
    // The first hits replace the previous query's, which stay shown until then; a scan that found nothing
    // leaves none.
    if (count > 0 || (complete && !hitScanDelivered_)) {
        update(Search, [&] {
            searchResultsKept = hitScanDelivered_ ? searchResults.size() : 0;
            if (!hitScanDelivered_) {
                searchResults.clear();
                // Room for every hit the scan may find: a long list that grows is copied each time.
                searchResults.reserve(hitScanNotes_);
            }
            for (qsizetype moved = 0; moved < count;) {
                QList<NoteModel>& piece = hitsWaiting_.front();
                const qsizetype taken = std::min(count - moved, piece.size() - hitsWaitingFrom_);
                const auto first = piece.begin() + hitsWaitingFrom_;
                for (auto hit = first; hit != first + taken; ++hit) searchResults.append(std::move(*hit));
                moved += taken;
                hitsWaitingFrom_ += taken;
                if (hitsWaitingFrom_ == piece.size()) {
                    hitsWaiting_.pop_front();
                    hitsWaitingFrom_ = 0;
                }
            }
            hitsWaitingCount_ -= count;
            searchComplete = complete;
        });
        hitScanDelivered_ = true;
    }
    if (hitsWaitingCount_ > 0) {
        queueHitFlush();
        return;
    }
    if (hitScanFinished_ && hitScanDone_) std::exchange(hitScanDone_, {})->finish();
}

void NoteScreenState::stopHitScan() {
    ++hitScanCount_;
    hitsWaiting_.clear();
    hitsWaitingFrom_ = 0;
    hitsWaitingCount_ = 0;
    hitsEnded_ = false;
    hitScanFinished_ = false;
    hitFlushQueued_ = false;
    hitScanDelivered_ = false;
    hitScan_.cancel();
    hitScan_ = {};
    if (hitScanWatcher_) {
        hitScanWatcher_->disconnect(this);
        hitScanWatcher_->deleteLater();
        hitScanWatcher_ = nullptr;
    }
    // The search action that started it ends.
    if (hitScanDone_) std::exchange(hitScanDone_, {})->finish();
}

}  // namespace app
