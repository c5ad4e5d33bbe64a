// Opening canvases, and storing what their drawing views report.
#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QUuid>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/common/console.h"
#include "app/features/canvas/view_models/canvas_view_model.h"
#include "app/features/canvas/views/excalidraw_screen.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "platform/async/await.h"
#include "platform/async/delay.h"
#include "platform/async/timer.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

namespace {

using namespace std::chrono_literals;

// How long no canvas is shown between two pages, so the old page is gone before the next is built.
constexpr auto kCanvasSwitchGap = 300ms;
constexpr auto kTransitionGap = 50ms;

// How long leaving a canvas waits for its page to hand over the drawing. A page that answers later is still
// heard (its drawing view stays until then, off screen); the switch does not wait for it.
constexpr auto kPageAnswerGrace = 1000ms;

QString shownId(const CanvasModel& canvas, const QString& none) {
    return canvas.id.value_or(none);
}

// What a page asked for its drawing did within the grace.
enum class PageAnswer { Saved, NotSaved, Pending };

QCoro::Task<void> settleAnswer(QCoro::Task<bool> asking, std::shared_ptr<QPromise<PageAnswer>> answer) {
    const bool saved = co_await asking;
    if (answer->future().isFinished()) co_return;
    answer->addResult(saved ? PageAnswer::Saved : PageAnswer::NotSaved);
    answer->finish();
}

// Asks the drawing view for its page's drawing and waits at most kPageAnswerGrace for the answer.
QCoro::Task<PageAnswer> askForDrawing(ExcalidrawScreen& view) {
    const auto answer = std::make_shared<QPromise<PageAnswer>>();
    answer->start();
    settleAnswer(view.saveCurrentDiagram(), answer);
    const norv::Timer grace = norv::Timer::singleShot(kPageAnswerGrace, [answer] {
        if (answer->future().isFinished()) return;
        answer->addResult(PageAnswer::Pending);
        answer->finish();
    });
    QFuture<PageAnswer> answered = answer->future();
    co_return co_await answered;
}

QString stillAskedMessage(const CanvasModel& canvas) {
    return QStringLiteral(
               "캔버스 \"%1\"의 페이지에 그림을 요청하고 있습니다. 답이 오면 저장되며, 그때까지는 마지막으로 "
               "저장된 그림이 유지됩니다.")
        .arg(canvas.title);
}

// Thrown when the backend answered a canvas write without writing the row.
struct CanvasNotWritten : std::runtime_error {
    CanvasNotWritten() : std::runtime_error("the canvas row was not written") {}
};

}  // namespace

QString NoteScreenState::canvasKey(qint64 index) const {
    if (const CanvasModel* canvas = canvasAt(index); canvas && canvas->id) return *canvas->id;
    return QStringLiteral("canvas-%1").arg(index);
}

ExcalidrawScreen* NoteScreenState::getExcalidrawKey() const {
    if (!openCanvas()) return nullptr;
    return excalidrawKeys.value(canvasKey(selectedCanvasIndex)).data();
}

QCoro::Task<void> NoteScreenState::selectCanvas(qint64 index) {
    const QPointer<NoteScreenState> self(this);
    if (index == selectedCanvasIndex) co_return;
    cancelOpening();
    auto saving = saveOpenNoteBeforeLeaving();
    if (!co_await saving || !self) co_return;
    if (selectedCanvasIndex == -1) {
        // A target a reload has taken away opens nothing.
        if (!canvasAt(index)) co_return;
        update(Selection | MainArea, [&] {
            selectedCanvasIndex = index;
            selectedNoteIndex = -1;
            showGraphView = false;
            showPdfViewer = false;
        });
        co_return;
    }
    if (!openCanvas()) co_return;
    pendingCanvasIndex = index;
    cleanupBeforeCanvasSwitch();
}

QCoro::Task<void> NoteScreenState::cleanupBeforeCanvasSwitch() {
    const QPointer<NoteScreenState> self(this);
    const CanvasModel* open = openCanvas();
    if (!open) co_return;
    try {
        const CanvasModel canvas = *open;
        const QString shown = shownId(canvas, QStringLiteral("신규"));
        const QPointer<ExcalidrawScreen> view = excalidrawKeys.value(canvasKey(selectedCanvasIndex));
        bool saved = false;
        bool pending = false;
        if (view) {
            try {
                auto asking = askForDrawing(*view);
                const PageAnswer answer = co_await asking;
                if (!self) co_return;
                pending = answer == PageAnswer::Pending;
                if (!pending) {
                    if (!view) throw std::runtime_error("the drawing view went away");
                    auto cleaning = view->fullCleanup();
                    co_await cleaning;
                    saved = answer == PageAnswer::Saved;
                    printLine(saved ? QStringLiteral("전환 전 캔버스 %1 저장 성공").arg(shown)
                                    : QStringLiteral("전환 전 캔버스 %1: 페이지에서 그림을 가져오지 못함")
                                          .arg(shown));
                }
            } catch (...) {
                printFailure(QStringLiteral("ExcalidrawScreen 정리 중 오류: "), std::current_exception());
            }
            if (!self) co_return;
            if (pending) {
                // The view, put away with the switch, still takes the page's answer and stores it.
                printLine(QStringLiteral("전환 전 캔버스 %1: 페이지의 답을 기다리는 중").arg(shown));
                showMessage(stillAskedMessage(canvas));
            }
        }
        // Without a page that handed over its scene, what the list holds is stored instead.
        if (!saved && !pending) {
            auto storing = saveCanvas(canvas);
            const bool written = co_await storing;
            printLine((written ? QStringLiteral("전환 전 캔버스 %1 간접 저장 성공")
                               : QStringLiteral("전환 전 캔버스 %1 간접 저장 실패"))
                          .arg(shown));
        }
    } catch (...) {
        printFailure(QStringLiteral("캔버스 전환 중 오류: "), std::current_exception());
    }
    if (!self) co_return;
    update(Selection | MainArea, [&] { selectedCanvasIndex = -1; });
    auto pausing = norv::delay(kCanvasSwitchGap);
    co_await pausing;
    if (!self) co_return;
    update(Selection | MainArea, [&] {
        // A reload may have shrunk the list meanwhile: then nothing opens.
        selectedCanvasIndex = canvasAt(pendingCanvasIndex) ? pendingCanvasIndex : -1;
        pendingCanvasIndex = -1;
        if (selectedCanvasIndex != -1) {
            selectedNoteIndex = -1;
            showGraphView = false;
            showPdfViewer = false;
        }
    });
}

QCoro::Task<void> NoteScreenState::cleanupExcalidrawBeforeTransition(Changes what,
                                                                     std::function<void()> change) {
    const QPointer<NoteScreenState> self(this);
    if (selectedCanvasIndex == -1) {
        update(what, change);
        co_return;
    }
    try {
        if (const CanvasModel* open = openCanvas()) {
            const CanvasModel canvas = *open;
            const QString shown = shownId(canvas, QStringLiteral("신규"));
            const QPointer<ExcalidrawScreen> view = getExcalidrawKey();
            if (view) {
                auto asking = askForDrawing(*view);
                const PageAnswer answer = co_await asking;
                if (!self) co_return;
                if (answer == PageAnswer::Pending) {
                    // The view, put away with the switch, still takes the page's answer and stores it.
                    printLine(QStringLiteral("전환 전 캔버스 %1: 페이지의 답을 기다리는 중 (직접 호출)")
                                  .arg(shown));
                    showMessage(stillAskedMessage(canvas));
                } else {
                    if (!view) throw std::runtime_error("the drawing view went away");
                    auto cleaning = view->fullCleanup();
                    co_await cleaning;
                    // A page that did not hand over its drawing has said so; the last stored drawing stays.
                    printLine((answer == PageAnswer::Saved
                                   ? QStringLiteral("전환 전 캔버스 %1 저장 성공 (직접 호출)")
                                   : QStringLiteral("전환 전 캔버스 %1 저장 실패 (직접 호출)"))
                                  .arg(shown));
                }
            } else {
                auto saving = saveCanvas(canvas);
                const bool written = co_await saving;
                printLine((written ? QStringLiteral("전환 전 캔버스 %1 저장 성공 (간접 호출)")
                                   : QStringLiteral("전환 전 캔버스 %1 저장 실패 (간접 호출)"))
                              .arg(shown));
            }
            if (!self) co_return;
        }
        update(Selection | MainArea, [&] { selectedCanvasIndex = -1; });
        auto pausing = norv::delay(kTransitionGap);
        co_await pausing;
        if (!self) co_return;
        update(what | Selection | MainArea, change);
    } catch (...) {
        printFailure(QStringLiteral("Excalidraw 정리 중 오류: "), std::current_exception());
        if (self) update(what, change);
    }
}

void NoteScreenState::updateCanvas(CanvasModel canvas) {
    // A report made before the canvas's insert returned names it by its draft.
    if (!canvas.id && !canvas.draftKey.isEmpty()) {
        if (canvasInserts_.value(canvas.draftKey).deleted) return;
        canvas.id = insertedCanvasId(canvas.draftKey);
    }
    if (canvas.id && deletedCanvasIds.contains(*canvas.id)) return;
    printLine(QStringLiteral("🔄 _updateCanvas 호출됨 - Canvas ID: %1, Content 길이: %2")
                  .arg(shownId(canvas, QStringLiteral("null")))
                  .arg(canvas.content.size()));
    update(Canvases, [&] {
        for (qsizetype i = 0; i < canvases.size(); ++i) {
            const bool same = canvas.id ? canvases[i].id == canvas.id
                                        : !canvases[i].id && canvases[i].draftKey == canvas.draftKey;
            if (!same) continue;
            canvases[i] = canvas;
            printLine(QStringLiteral("📝 기존 캔버스 업데이트됨 (인덱스: %1)").arg(i));
            return;
        }
        canvases.append(canvas);
        printLine(QStringLiteral("➕ 새 캔버스 추가됨"));
    });
    printLine(QStringLiteral("💾 _saveCanvas 호출 시작..."));
    saveCanvas(std::move(canvas));
}

std::optional<QString> NoteScreenState::insertedCanvasId(const QString& draftKey) const {
    const auto found = insertedCanvasIds_.constFind(draftKey);
    if (draftKey.isEmpty() || found == insertedCanvasIds_.cend()) return std::nullopt;
    return *found;
}

qint64 NoteScreenState::canvasIndexOfDraft(const QString& draftKey) const {
    if (draftKey.isEmpty()) return -1;
    for (qsizetype i = 0; i < canvases.size(); ++i)
        if (canvases[i].draftKey == draftKey) return i;
    return -1;
}

void NoteScreenState::deleteCanvasDraft(const QString& draftKey) {
    if (canvasInserts_.contains(draftKey)) canvasInserts_[draftKey].deleted = true;
}

QCoro::Task<std::optional<QString>> NoteScreenState::canvasIdOf(QString draftKey) {
    const QPointer<NoteScreenState> self(this);
    while (true) {
        if (const std::optional<QString> id = insertedCanvasId(draftKey)) co_return id;
        if (!insertingCanvas(draftKey)) co_return std::nullopt;
        auto finishing = norv::signalOnce(this, &NoteScreenState::canvasInsertFinished);
        const std::optional<QString> finished = co_await finishing;
        if (!self || !finished) co_return std::nullopt;
    }
}

QCoro::Task<bool> NoteScreenState::saveCanvas(CanvasModel canvas) {
    const QPointer<NoteScreenState> self(this);
    bool written = true;
    printLine(QStringLiteral("💾 _saveCanvas 시작 - Canvas ID: %1, Content 길이: %2")
                  .arg(shownId(canvas, QStringLiteral("null")))
                  .arg(canvas.content.size()));
    try {
        CanvasViewModel& viewModel = norv::container().notifier(canvasProvider);
        // A draft whose insert has returned is updated under its id from now on.
        if (!canvas.id) canvas.id = insertedCanvasId(canvas.draftKey);
        if (!canvas.id) {
            printLine(QStringLiteral("🆕 새 캔버스 생성 시도..."));
            if (canvas.draftKey.isEmpty())
                canvas.draftKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QString key = canvas.draftKey;
            if (canvasInserts_.contains(key)) {
                // One insert runs already for this canvas; its newest version follows it.
                canvasInserts_[key].newer = std::move(canvas);
            } else {
                canvasInserts_.insert(key, {});
                std::optional<QString> newId;
                try {
                    auto creating = viewModel.createCanvas(canvas);
                    newId = co_await creating;
                } catch (...) {
                    if (self) {
                        canvasInserts_.remove(key);
                        emit canvasInsertFinished(key);
                    }
                    throw;
                }
                if (!self) co_return newId.has_value();
                const CanvasInsert done = canvasInserts_.take(key);
                if (!newId) {
                    emit canvasInsertFinished(key);
                    printLine(QStringLiteral("❌ 새 캔버스 생성 실패 - ID가 null"));
                    throw CanvasNotWritten();
                }
                printLine(QStringLiteral("✅ 새 캔버스 생성 성공 - 새 ID: ") + *newId);
                insertedCanvasIds_.insert(key, *newId);
                if (done.deleted) {
                    // Deleted while it was being inserted: the row it now has goes too.
                    deletedCanvasIds.insert(*newId);
                    emit canvasInsertFinished(key);
                    auto deleting = viewModel.deleteCanvas(*newId);
                    co_await deleting;
                    co_return written;
                }
                const qint64 at = canvasIndexOfDraft(key);
                const QString oldKey = at >= 0 ? canvasKey(at) : QString();
                // The drawing view stays: it answers to the canvas's id as well, before the entry gains it
                // and the main area looks the view up by it (it would build a new one otherwise).
                if (!oldKey.isEmpty() && excalidrawKeys.value(oldKey))
                    excalidrawKeys.insert(*newId, excalidrawKeys.value(oldKey));
                // The entry already holds the newest version the view reported; it only gains the id.
                if (at >= 0) update(Canvases | Selection, [&] { canvases[at].id = newId; });
                emit canvasInsertFinished(key);
                if (!self) co_return written;
                if (std::optional<CanvasModel> newer = done.newer) {
                    newer->id = newId;
                    auto updating = viewModel.updateCanvas(*newer);
                    if (!co_await updating) throw CanvasNotWritten();
                }
            }
        } else {
            printLine(QStringLiteral("🔄 기존 캔버스 업데이트 시도..."));
            auto updating = viewModel.updateCanvas(canvas);
            if (!co_await updating) throw CanvasNotWritten();
            printLine(QStringLiteral("✅ 캔버스 업데이트 성공"));
        }
    } catch (...) {
        written = false;
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("❌ Error saving canvas to Supabase: ") + error);
        if (self) showMessage(QStringLiteral("캔버스 저장 중 오류가 발생했습니다: ") + error, true);
    }
    printLine(QStringLiteral("💾 _saveCanvas 완료"));
    co_return written;
}

}  // namespace app
