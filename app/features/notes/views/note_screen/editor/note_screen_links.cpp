// The editor's change handler and everything about links: the "@" picker, web links, taps on link views.
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/common/console.h"
#include "app/common/services/url_launcher_service.h"
#include "app/features/notes/models/note_content.h"
#include "app/features/notes/models/note_relation_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/editor/link_embed_builders.h"
#include "app/features/notes/views/note_screen/editor/note_links.h"
#include "app/features/notes/views/note_screen/menus/link_dialogs.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "platform/async/background.h"
#include "platform/async/timer.h"
#include "platform/richtext/attribute.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/view/editor_settings.h"
#include "platform/state/state.h"

namespace app {

using norv::richtext::Document;
using norv::richtext::TextSelection;
using note_screen::requireSignedInUserId;

namespace {

constexpr std::chrono::milliseconds kLiveContentDelay{300};

// The character at `position` of the document's plain text (an embed reads as its one character), or a
// null character outside it. Reads one leaf: the handler runs on every keystroke of long notes.
QChar plainCharacterAt(const Document& document, qsizetype position) {
    if (position < 0 || position >= document.length()) return {};
    const std::optional<Document::LeafPosition> at = document.leafAt(position);
    if (!at) return QLatin1Char('\n');
    if (at->node->isEmbed) return norv::richtext::kEmbedChar;
    return at->node->text.at(at->offset);
}

// A trigger character counts only before a line end (or any whitespace but a blank) or at the very end.
bool blocksTrigger(QChar next) {
    return !next.isNull() && (next == QLatin1Char(' ') || !next.isSpace());
}

}  // namespace

void NoteScreenState::onTextChanged() {
    const NoteModel* open = openNote();
    if (!open || !controller_) return;
    const NoteModel& note = *open;
    // The live mirror and the temporary copy are conveniences: their failure stops nothing below.
    try {
        if (note.id) {
            if (publishedVersion_ != documentVersion_) {
                const QPointer<NoteScreenState> self(this);
                liveContentTimer_ = norv::Timer::singleShot(kLiveContentDelay, [self, id = *note.id] {
                    if (self) self->publishLiveContent(id);
                });
            }
            saveTempNoteDebounced();
        }
    } catch (...) {
        printFailure(QStringLiteral("Live content update failed: "), std::current_exception());
    }
    // The selection toolbar's delay is started by the editor frame's own listener of the controller.

    // A shared note is edited only in fork mode.
    if (note.shared && !(note.id && noteForkStates.stateOf(*note.id).forked)) {
        if (!controller_->readOnly()) controller_->setReadOnly(true);
        return;
    }
    handleSlashPlaceholderInteraction();
    if (!controller_) return;

    // The plain text has one character per embed, as the document's length counts them.
    const Document& document = controller_->document();
    const qsizetype length = document.length();
    if (length == lastTextLength) return;
    lastTextLength = length;
    applyInlineTagStyles();
    if (!controller_) return;

    const Document& current = controller_->document();
    const qsizetype caret = controller_->selection().baseOffset;
    if (caret <= 0 || caret > current.length()) return;
    const QChar before = plainCharacterAt(current, caret - 1);
    const QChar next = plainCharacterAt(current, caret);

    if (before == QLatin1Char('@')) {
        if (blocksTrigger(next)) {
            if (showItemDropdown) update(Toolbar, [this] { showItemDropdown = false; });
            return;
        }
        update(Toolbar, [this] { showItemDropdown = true; });
        showItemSelectionDropdown(caret, false);
    } else if (showItemDropdown) {
        update(Toolbar, [this] { showItemDropdown = false; });
    }

    if (before == QLatin1Char('/')) {
        if (blocksTrigger(next)) {
            if (showSlashMenu) closeSlashMenu();
            return;
        }
        const qsizetype slash = caret - 1;
        showSlashCommandMenu(findLineStart(controller_->document().toPlainText(), slash) == slash);
    } else if (showSlashMenu) {
        closeSlashMenu();
    }
}

void NoteScreenState::publishLiveContent(const QString& noteId) {
    const NoteModel* open = openNote();
    if (!open || open->id != noteId || !controller_) return;
    // The operation list of a long note takes many frames to build: it is built from a copy on a pool
    // thread, and only the newest version asked for is published.
    publishedVersion_ = documentVersion_;
    const auto publish = [](QPointer<NoteScreenState> self, QString noteId,
                            quint64 version) -> QCoro::Task<void> {
        auto taking = self->documentMirror_.snapshot(
            [self]() -> const Document& { return self->controller_->document(); });
        const std::shared_ptr<const Document> snapshot = co_await taking;
        if (!self || !snapshot || self->publishedVersion_ != version) co_return;
        // The list comes back held so that a pool thread frees it, whoever lets go of it last: freeing a
        // long note's list takes the window many milliseconds, whether it was overtaken here or is
        // replaced by a later publication.
        auto encoding = norv::runInBackground(
            [snapshot = std::move(snapshot)] { return note_screen::sharedOnPool(snapshot->toJson()); });
        const std::shared_ptr<const QJsonArray> content = co_await encoding;
        if (!self || self->publishedVersion_ != version) co_return;
        try {
            norv::container().notifier(noteLiveContentProvider(noteId)).setState(*content);
            // The state has let go of the list it replaced while the pointer to it was still held here.
            self->liveContent_ = content;
        } catch (...) {
            printFailure(QStringLiteral("Live content update failed: "), std::current_exception());
        }
    };
    publish(this, noteId, documentVersion_);
}

// --- The "@" picker ---

QCoro::Task<void> NoteScreenState::showItemSelectionDropdown(qint64 offset, bool fromSlashCommand) {
    const QPointer<NoteScreenState> self(this);
    if (!dialogHost_) co_return;
    const std::optional<QString> openId = openNoteId();
    QList<NoteModel> others;
    for (const NoteModel& note : std::as_const(notes))
        if (note.id != openId) others.append(note);
    // The link goes into the document the picker was opened over, or nowhere.
    const norv::richtext::RichTextController* openedOver = controller_.get();
    auto picking = ItemPickerDialog::pick(dialogHost_, others, canvases, pdfDocuments);
    const std::optional<SearchableItem> chosen = co_await picking;
    if (!self) co_return;
    // Typing goes on where it stopped, whether or not something was chosen.
    Q_EMIT editorFocusRequested();
    if (!chosen || controller_.get() != openedOver) co_return;
    if (chosen->kind == QLatin1String("note"))
        insertNoteLink(chosen->id, offset, fromSlashCommand);
    else if (chosen->kind == QLatin1String("canvas"))
        insertCanvasLink(chosen->id, offset, fromSlashCommand);
    else if (chosen->kind == QLatin1String("pdf"))
        insertPdfLink(chosen->id, offset, fromSlashCommand);
}

namespace {

template <typename Item>
QString titleById(const QList<Item>& items, const QString& id) {
    const Item* item = findById(items, id);
    return item ? item->title : QString();
}

}  // namespace

void NoteScreenState::insertNoteLink(const QString& targetId, qint64 offset, bool fromSlashCommand) {
    insertLinkEmbed({QString::fromLatin1(note_content::kNoteLink),
                     note_content::writeLinkPayload(targetId, titleById(notes, targetId))},
                    targetId, offset, fromSlashCommand);
}

void NoteScreenState::insertCanvasLink(const QString& targetId, qint64 offset, bool fromSlashCommand) {
    insertLinkEmbed({QString::fromLatin1(note_content::kCanvasLink),
                     note_content::writeLinkPayload(targetId, titleById(canvases, targetId))},
                    targetId, offset, fromSlashCommand);
}

void NoteScreenState::insertPdfLink(const QString& targetId, qint64 offset, bool fromSlashCommand) {
    const QVariantMap* row = pdfRow(targetId);
    const QString fileName = row ? row->value(QStringLiteral("file_name")).toString() : QString();
    insertLinkEmbed({QString::fromLatin1(note_content::kPdfLink), fileName}, targetId, offset,
                    fromSlashCommand);
}

void NoteScreenState::insertLinkEmbed(const norv::richtext::Embed& embed, const QString& targetId,
                                      qint64 offset, bool fromSlashCommand) {
    if (!controller_ || !openNote()) return;
    const std::optional<QString> sourceId = openNoteId();
    norv::richtext::RichTextController* controller = controller_.get();
    const qsizetype end = controller->document().length() - 1;
    qsizetype at = std::clamp<qsizetype>(offset, 0, std::max<qsizetype>(end, 0));
    qsizetype replaced = 0;
    // Only the "@" itself gives way: should the text before the offset be anything else by now, nothing
    // typed is lost.
    if (!fromSlashCommand && at > 0 && plainCharacterAt(controller->document(), at - 1) == QLatin1Char('@')) {
        at -= 1;
        replaced = 1;
    }
    controller->replaceText(at, replaced, embed, TextSelection::collapsed(at + 1));
    if (controller != controller_.get()) return;
    controller->replaceText(at + 1, 0, QStringLiteral(" "), TextSelection::collapsed(at + 2));
    Q_EMIT editorFocusRequested();
    if (sourceId) createNoteRelation(*sourceId, targetId);
}

QCoro::Task<void> NoteScreenState::createNoteRelation(QString sourceId, QString targetId) {
    const QPointer<NoteScreenState> self(this);
    if (!isValidUuid(sourceId) || !isValidUuid(targetId)) {
        printLine(QStringLiteral("Skipping relation creation for non-UUID IDs: ") + sourceId +
                  QStringLiteral(" -> ") + targetId);
        co_return;
    }
    // Nobody awaits this: every failure ends here, printed.
    try {
        NoteRelationModel relation;
        relation.source = sourceId;
        relation.target = targetId;
        relation.creator = requireSignedInUserId();
        const std::shared_ptr<NoteRepository> repo = noteRepo_;
        auto creating = repo->createNoteRelation(relation);
        co_await creating;
        if (!self) co_return;
        auto loading = loadNotes();
        co_await loading;
    } catch (...) {
        printFailure(QStringLiteral("Error creating note relation: "), std::current_exception());
    }
}

// --- Web links ---

QCoro::Task<void> NoteScreenState::showInsertLinkDialog(qint64 offset) {
    const QPointer<NoteScreenState> self(this);
    if (!dialogHost_) co_return;
    auto asking = InsertLinkDialog::ask(dialogHost_);
    const std::optional<LinkDialogResult> result = co_await asking;
    if (!self || !result || !controller_) co_return;
    const std::optional<QString> url = normalizeUrl(result->url);
    if (!url) {
        showMessage(QStringLiteral("유효한 URL을 입력하세요."), true);
        co_return;
    }
    QString shown = result->text;
    if (shown.isEmpty()) shown = QUrl(*url).host();
    if (shown.isEmpty()) shown = *url;
    norv::richtext::RichTextController* controller = controller_.get();
    // The final line break stays last: text goes in before it at the latest.
    const qsizetype at =
        std::clamp<qsizetype>(offset, 0, std::max<qsizetype>(controller->document().length() - 1, 0));
    controller->replaceText(at, 0, shown, TextSelection::collapsed(at + shown.size()));
    controller->formatText(at, shown.size(), norv::richtext::Attribute::link(*url));
    showMessage(QStringLiteral("링크가 삽입되었습니다."));
    try {
        auto saving = saveNote();
        co_await saving;
    } catch (const NoteSaveError&) {
        // The save pipeline has told the user and kept the temporary copy.
    }
}

void NoteScreenState::launchLink(const std::optional<QString>& url) {
    if (!url || url->isEmpty()) return;
    const std::optional<QUrl> target = launchableUrl(*url);
    if (!target) return;
    if (target->scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) {
        UrlLauncherService::launchMail(*target);
        return;
    }
    // Without a screen to show it on, a failure to open stays silent.
    UrlLauncherService::launch(target->toString(QUrl::FullyEncoded), nullptr);
}

std::function<void()> NoteScreenState::linkRecognizerBuilder(const QString& key, const QJsonValue& value,
                                                             const QString& text) {
    Q_UNUSED(text);
    if (key != norv::richtext::keys::link || !value.isString() || value.toString().isEmpty()) return {};
    return [url = value.toString()] { launchLink(url); };
}

norv::richtext::LinkMenuAction NoteScreenState::linkActionPicker(const QString& url) {
    Q_UNUSED(url);
    // The editor then opens it through launchLink (its launch hook): once, and with no menu.
    return norv::richtext::LinkMenuAction::Launch;
}

void NoteScreenState::installLinkHandlers(norv::richtext::EditorSettings& settings) {
    settings.launchUrl = [](const QString& url) { launchLink(url); };
    settings.linkActionPicker = &NoteScreenState::linkActionPicker;
    settings.linkRecognizer = &NoteScreenState::linkRecognizerBuilder;
}

std::vector<std::shared_ptr<norv::richtext::EmbedBuilder>> NoteScreenState::linkEmbedBuilders() {
    const QPointer<NoteScreenState> self(this);
    return {
        std::make_shared<NoteLinkEmbedBuilder>(
            [self](const QString& id) {
                if (self) self->handleNoteLinkTap(id);
            },
            [self] { return self ? self->notes : QList<NoteModel>(); },
            [self] { return self ? self->allAccessibleNotes : QList<NoteModel>(); }),
        std::make_shared<CanvasLinkEmbedBuilder>(
            [self](const QString& id) {
                if (self) self->handleCanvasLinkTap(id);
            },
            [self] { return self ? self->canvases : QList<CanvasModel>(); },
            [self] { return self ? self->allAccessibleCanvases : QList<CanvasModel>(); }),
        std::make_shared<PdfLinkEmbedBuilder>([self](const QString& fileName) {
            if (self) self->handlePdfLinkTap(fileName);
        }),
        std::make_shared<HorizontalRuleEmbedBuilder>(),
    };
}

// --- Following links ---

QCoro::Task<void> NoteScreenState::handleNoteLinkTap(QString text) {
    const QPointer<NoteScreenState> self(this);
    std::optional<NoteModel> target;
    if (isValidUuid(text)) {
        // Another user's shared note is not among the own notes; the link view found it among the
        // accessible ones.
        for (const QList<NoteModel>* list : {&notes, &allAccessibleNotes})
            for (const NoteModel& note : *list)
                if (!target && note.id == text) target = note;
    } else {
        try {
            auto finding = findNoteByTitle(text);
            target = co_await finding;
        } catch (...) {
            printFailure(QStringLiteral("Error finding note by title: "), std::current_exception());
            co_return;
        }
        if (!self) co_return;
    }
    if (!target || !target->id) {
        showMessage(QStringLiteral("Referenced note not found"), true);
        co_return;
    }
    const QString targetId = *target->id;
    const std::optional<QString> openId = openNoteId();
    if (noteIndexOf(targetId) == -1) update(Notes, [&] { notes.append(*target); });
    // The light save at the start of the navigation takes the fork's text first; fork mode ends after.
    auto navigating = navigateToNote(targetId);
    if (openId && *openId != targetId) noteForkStates.update(*openId, false);
    co_await navigating;
}

QCoro::Task<std::optional<NoteModel>> NoteScreenState::findNoteByTitle(QString title) {
    const std::shared_ptr<NoteRepository> repo = noteRepo_;
    auto fetching = repo->fetchAllAccessibleNotes(requireSignedInUserId());
    const QList<NoteModel> accessible = co_await fetching;
    const QString wanted = title.toLower();
    for (const NoteModel& note : accessible)
        if (note.title.toLower() == wanted) co_return note;
    co_return std::nullopt;
}

QCoro::Task<void> NoteScreenState::handleCanvasLinkTap(QString text) {
    const CanvasModel* target = nullptr;
    // By id among the accessible canvases, and among the own ones should that list not be loaded.
    for (const QList<CanvasModel>* list : {&allAccessibleCanvases, &canvases})
        for (const CanvasModel& canvas : *list)
            if (!target && canvas.id == text) target = &canvas;
    const QString wanted = text.toLower();
    for (const CanvasModel& canvas : std::as_const(canvases))
        if (!target && canvas.title.toLower() == wanted) target = &canvas;
    if (!target) {
        showMessage(QStringLiteral("Referenced canvas not found"), true);
        co_return;
    }
    const qint64 index = target->id ? canvasIndexOf(*target->id) : -1;
    // Another user's shared canvas is not opened here.
    if (index == -1) co_return;
    auto selecting = selectCanvas(index);
    co_await selecting;
}

QCoro::Task<void> NoteScreenState::handlePdfLinkTap(QString fileName) {
    const QString wanted = fileName.toLower();
    for (const QVariantMap& row : std::as_const(pdfDocuments)) {
        if (row.value(QStringLiteral("file_name")).toString().toLower() != wanted) continue;
        auto navigating = navigateToPdf(row);
        co_await navigating;
        co_return;
    }
    showMessage(QStringLiteral("Referenced PDF not found"), true);
}

}  // namespace app
