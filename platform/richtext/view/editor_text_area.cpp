#include "platform/richtext/view/editor_text_area.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextList>
#include <QUrl>
#include <QtMath>
#include <algorithm>
#include <utility>

#include "platform/async/background.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "platform/system/url_launcher.h"

namespace norv::richtext {

namespace {

// A document at least this long is built on a worker and handed to the text area whole: built here, a
// megabyte of text would hold the window for a tenth of a second or more.
constexpr qsizetype kBuiltAsideLength = 100'000;
// Meanwhile the text area shows the lines of about this many characters at its start, read-only.
constexpr qsizetype kOpeningLength = 12'000;

// The whole lines at the start of `model` that hold about kOpeningLength characters.
Document opening(const Document& model) {
    const qsizetype lines = model.lineAt(std::min(kOpeningLength, model.length() - 1)).line + 1;
    if (lines >= model.lineCount()) return model;
    return Document(model.slice(0, model.lineStart(lines)));
}

bool isTypedText(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar ch : text) {
        if (ch.isSurrogate()) continue;
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F || !ch.isPrint()) return false;
    }
    return true;
}

// Plain text from elsewhere: line breaks as "\n", no object characters (they stand for embeds here).
QString normalizedPlainText(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.remove(kEmbedChar);
    return text;
}

}  // namespace

EditorTextArea::EditorTextArea(RichTextEditor* editor)
    : QTextEdit(editor), editor_(editor), formats_(&editor->settings_) {
    setFrameShape(QFrame::NoFrame);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    embeds_ = new EmbedObjects(editor, this);
    if (!editor->settings_.scrollable) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    connectDocument();
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { syncSelectionToController(); });
    connect(this, &QTextEdit::selectionChanged, this, [this] { syncSelectionToController(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, embeds_,
            [this] { embeds_->scheduleGeometryUpdate(); });
}

void EditorTextArea::connectDocument() {
    QTextDocument* mirror = document();
    QAbstractTextDocumentLayout* layout = mirror->documentLayout();
    layout->registerHandler(kEmbedObjectType, embeds_);
    mirror_ = std::make_unique<DocumentMirror>(mirror, &formats_, embeds_);
    mirror_->setPadding(editor_->settings_.padding);
    if (!editor_->settings_.scrollable)
        connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { updateFixedHeight(); });
    connect(mirror, &QTextDocument::contentsChange, this,
            [this](int from, int removed, int added) { onMirrorContentsChange(from, removed, added); });
    // The layout's repaint requests come to us instead of straight to QTextEdit (see onLayoutUpdate).
    disconnect(layout, &QAbstractTextDocumentLayout::update, nullptr, nullptr);
    connect(layout, &QAbstractTextDocumentLayout::update, this,
            [this](const QRectF& rect) { onLayoutUpdate(rect); });
    layout->installEventFilter(this);
}

bool EditorTextArea::eventFilter(QObject* watched, QEvent* event) {
    // Qt lays a long text out after it shows in steps that double up to 200,000 characters, each a stall
    // of a tenth of a second or more; its steps are taken here in slices instead, one per step it asks for.
    if (event->type() == QEvent::Timer && watched == document()->documentLayout() && layOutSlice())
        return true;
    return QTextEdit::eventFilter(watched, event);
}

bool EditorTextArea::layOutSlice() {
    QTextDocument* mirror = document();
    if (mirror->pageSize().width() <= 0) return false;
    const auto laidOut = [](const QTextBlock& block) {
        return block.layout() && block.layout()->lineCount() > 0;
    };
    if (laidOut(mirror->lastBlock())) return false;
    // Blocks are laid out from the top: the first one that is not yet.
    int low = 0;
    int high = mirror->blockCount() - 1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (laidOut(mirror->findBlockByNumber(middle)))
            low = middle + 1;
        else
            high = middle;
    }
    constexpr int kSliceLength = 8'000;
    const QTextBlock first = mirror->findBlockByNumber(low);
    QTextBlock last =
        mirror->findBlock(std::min(first.position() + kSliceLength, mirror->characterCount() - 1));
    if (!last.isValid()) last = mirror->lastBlock();
    // Asking for a block's box lays the text out down to it; where it does not, Qt goes on by itself.
    mirror->documentLayout()->blockBoundingRect(last);
    return laidOut(last);
}

void EditorTextArea::disconnectDocument() {
    QTextDocument* mirror = document();
    QAbstractTextDocumentLayout* layout = mirror->documentLayout();
    layout->removeEventFilter(this);
    disconnect(layout, nullptr, this, nullptr);
    disconnect(mirror, nullptr, this, nullptr);
    // The layout keeps a pointer to the handler.
    layout->unregisterHandler(kEmbedObjectType, embeds_);
}

EditorTextArea::~EditorTextArea() {
    detach();
    // Its repaint requests come to us (see onLayoutUpdate); none may reach a text area half gone.
    disconnect(document()->documentLayout(), &QAbstractTextDocumentLayout::update, this, nullptr);
    // The layout keeps a pointer to the handler; drop it before the handler goes.
    document()->documentLayout()->unregisterHandler(kEmbedObjectType, embeds_);
}

RichTextController* EditorTextArea::controller() const {
    return editor_->controller_;
}

bool EditorTextArea::readOnly() const {
    // A long document being built aside is not shown yet: nothing in view may be edited.
    return !controller() || controller()->readOnly() || pending_;
}

void EditorTextArea::detach() {
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    settle();
}

void EditorTextArea::attach(RichTextController* controller) {
    detach();
    editor_->controller_ = controller;
    if (controller) {
        connections_.push_back(
            connect(controller, &RichTextController::documentChanged, this,
                    [this](const Delta& change, ChangeSource) { onDocumentChanged(change); }));
        connections_.push_back(
            connect(controller, &RichTextController::changesSettled, this, [this] { settle(); }));
        connections_.push_back(
            connect(controller, &RichTextController::documentReplaced, this, [this] { rebuild(); }));
        connections_.push_back(connect(controller, &RichTextController::selectionChanged, this,
                                       [this](const TextSelection&) { onSelectionChanged(); }));
        connections_.push_back(connect(controller, &RichTextController::readOnlyChanged, this, [this](bool) {
            applyReadOnly();
            // Embed widgets were built for the other mode.
            if (embeds_->widgetCount() > 0) {
                embeds_->clear();
                document()->markContentsDirty(0, document()->characterCount());
            }
        }));
        connections_.push_back(connect(controller, &QObject::destroyed, this, [this] {
            editor_->controller_ = nullptr;
            detach();
        }));
    }
    applyReadOnly();
    rebuild();
}

void EditorTextArea::applyReadOnly() {
    const bool locked = readOnly();
    setReadOnly(locked);
    setTextInteractionFlags(locked ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                   : Qt::TextEditorInteraction);
}

void EditorTextArea::rebuild() {
    settle();
    // A build under way aside is of no more use.
    const quint64 request = ++buildRequest_;
    const bool aside = controller() && controller()->document().length() >= kBuiltAsideLength;
    // A hidden text area has not got its width yet: laid out there, a long text would wrap every line many
    // times, and Qt keeps room for that many rows in each line's layout after the true width lays it out
    // again, spreading the layouts over several times the memory that every keystroke walks through. The
    // text is laid out once it shows (see showEvent); one in view keeps its page and is laid out at once.
    if (editor_->settings_.scrollable && !isVisible()) {
        document()->setPageSize(QSizeF(0, 0));
        pageDeferred_ = true;
    }
    applying_ = true;
    if (!controller())
        mirror_->rebuild(Document());
    else if (!aside)
        mirror_->rebuild(controller()->document());
    else
        mirror_->rebuild(opening(controller()->document()));
    applying_ = false;
    changedFrom_ = -1;
    if (std::exchange(pending_, aside) != aside) applyReadOnly();
    if (aside) buildAside(request);
    afterMirrorChange();
    shownEmpty_ = !controller() || controller()->document().isEmpty();
    viewport()->update();
}

QCoro::Task<void> EditorTextArea::buildAside(quint64 request) {
    const QPointer<EditorTextArea> self(this);
    buildAgain_ = false;
    // The controller went while the last build was under way: nothing is left to build.
    if (!controller()) {
        pending_ = false;
        applyReadOnly();
        co_return;
    }
    // Only what the formats are made of goes along: the editor may be gone before the worker is done.
    auto settings = std::make_shared<EditorSettings>();
    settings->styles = editor_->settings_.styles;
    settings->styleRule = editor_->settings_.styleRule;
    const QMargins padding = editor_->settings_.padding;
    const QFont font = document()->defaultFont();
    const EmbedObjects::IdSource ids = embeds_->idSource();
    auto building = runInBackground([model = controller()->snapshot(), settings, padding, font, ids] {
        auto mirror = std::make_unique<QTextDocument>();
        mirror->setUndoRedoEnabled(false);
        mirror->setDefaultFont(font);
        DocumentMirror::prepare(mirror.get());
        const FormatBuilder formats(settings.get());
        DocumentMirror::fill(mirror.get(), *model, formats, padding,
                             [&ids](const Embed& embed, const Attributes& attributes, QTextCharFormat style) {
                                 return EmbedObjects::newFormat(embed, attributes, std::move(style),
                                                                (*ids)++);
                             });
        // Of no thread: the window's thread takes it from there.
        mirror->moveToThread(nullptr);
        return mirror;
    });
    std::unique_ptr<QTextDocument> built;
    try {
        built = co_await building;
    } catch (...) {
        // Built here instead, as a short document is.
    }
    if (!self || request != buildRequest_) {
        if (built) releaseInBackground(std::move(built));
        co_return;
    }
    if (!built) {
        pending_ = false;
        applyReadOnly();
        rebuild();
        co_return;
    }
    // The document changed meanwhile: built again from what it is now.
    if (buildAgain_) {
        releaseInBackground(std::move(built));
        buildAside(request);
        co_return;
    }
    adoptMirror(std::move(built));
}

void EditorTextArea::adoptMirror(std::unique_ptr<QTextDocument> built) {
    built->moveToThread(thread());
    built->setParent(this);
    disconnectDocument();
    // The widgets of the embeds of the opening lines go with them.
    embeds_->clear();
    const QPointer<QTextDocument> previous(document());
    // Setting the document puts the cursor at its start: no selection of the user's.
    settingCursor_ = true;
    setDocument(built.release());
    settingCursor_ = false;
    // QTextEdit deletes a document it made or that is its child; an empty one otherwise goes here.
    if (previous && previous != document()) delete previous.data();
    connectDocument();
    if (editor_->settings_.scrollable && !isVisible()) {
        document()->setPageSize(QSizeF(0, 0));
        pageDeferred_ = true;
    }
    pending_ = false;
    applyReadOnly();
    changedFrom_ = -1;
    afterMirrorChange();
    shownEmpty_ = !controller() || controller()->document().isEmpty();
    viewport()->update();
}

void EditorTextArea::onDocumentChanged(const Delta& change) {
    // The mirror being built aside is built again once it is in.
    if (pending_) {
        buildAgain_ = true;
        return;
    }
    if (!batch_) {
        batch_.emplace(document());
        batch_->beginEditBlock();
        batchReshapedLine_ = -1;
        changedFrom_ = -1;
    }
    applying_ = true;
    const bool inStep = mirror_->apply(controller()->document(), change);
    applying_ = false;
    if (!inStep) {
        qWarning() << "richtext: the mirror went out of step; rebuilding it";
        rebuild();
        return;
    }
    const qsizetype reshaped = mirror_->firstReshapedLine();
    if (reshaped >= 0 && (batchReshapedLine_ < 0 || reshaped < batchReshapedLine_))
        batchReshapedLine_ = reshaped;
}

void EditorTextArea::settle() {
    if (!batch_) return;
    // Qt announces the changed range and lays the text out as the outermost edit block closes.
    applying_ = true;
    batch_->endEditBlock();
    applying_ = false;
    batch_.reset();
    changedFrom_ = -1;
    if (!controller()) return;
    afterMirrorChange();
    repaintAroundChange(batchReshapedLine_);
}

void EditorTextArea::afterMirrorChange() {
    onSelectionChanged();
    embeds_->scheduleGeometryUpdate();
    if (!editor_->settings_.scrollable) updateFixedHeight();
}

// Qt repaints the text it lays out again; what we paint around it depends on more: the code box of
// a run of lines and the quote bars on the neighbouring lines' kinds, the placeholder on the document
// being empty. Repainting the whole viewport on every keystroke would reshape every visible line.
void EditorTextArea::repaintAroundChange(qsizetype firstReshapedLine) {
    const bool empty = controller()->document().isEmpty();
    const bool wasEmpty = std::exchange(shownEmpty_, empty);
    if (empty || wasEmpty) return viewport()->update();
    if (firstReshapedLine < 0) return;
    const QTextBlock above =
        document()->findBlockByNumber(static_cast<int>(std::max<qsizetype>(firstReshapedLine - 1, 0)));
    if (!above.isValid()) return viewport()->update();
    const QRectF box = document()->documentLayout()->blockBoundingRect(above);
    const int top = std::max(qFloor(box.top()) - verticalScrollBar()->value(), 0);
    viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

void EditorTextArea::onMirrorContentsChange(int from, int removed, int added) {
    if (pending_) return;
    if (applying_) {
        if (changedFrom_ < 0 || from < changedFrom_) changedFrom_ = from;
        changedPageSize_ = document()->pageSize();
        return;
    }
    if (!controller() || resyncQueued_) return;
    if (document()->characterCount() == controller()->document().length()) return;
    // Something edited the mirror behind the controller's back (a drag moved text out of the editor):
    // restore the mirror and make the same deletion through the controller.
    resyncQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, from, removed, added] {
            resyncQueued_ = false;
            rebuild();
            if (controller() && !readOnly() && removed > 0 && added == 0)
                replaceRange(from, removed, QString());
        },
        Qt::QueuedConnection);
}

// Qt lays a changed document out again from the last of its check points (one every 2000 pixels or
// so) before the change, and repaints from the first line it passes without relaying it. When the
// changed line is such a check point there is none, and it asks for everything from the document's
// top down to that line: the whole viewport for a keystroke near its bottom. Nothing above the first
// changed position moves or changes, so the repaint of one of our edits starts at the line before
// it, unless the page width changed meanwhile (everything was laid out anew).
void EditorTextArea::onLayoutUpdate(QRectF rect) {
    if (changedFrom_ >= 0 && rect.isValid() && document()->pageSize() == changedPageSize_) {
        const QTextBlock above = document()->findBlock(changedFrom_).previous();
        if (above.isValid()) {
            const qreal top = document()->documentLayout()->blockBoundingRect(above).bottom();
            if (top > rect.top() && top < rect.bottom()) rect.setTop(top);
        }
    }
    // What QTextEdit does with the layout's requests.
    if (!rect.isValid()) return viewport()->update();
    const QScrollBar* horizontal = horizontalScrollBar();
    const int dx = isRightToLeft() ? horizontal->maximum() - horizontal->value() : horizontal->value();
    const int dy = verticalScrollBar()->value();
    const QRect visible =
        rect.intersected(QRectF(dx, dy, viewport()->width(), viewport()->height())).toAlignedRect();
    if (!visible.isEmpty()) viewport()->update(visible.translated(-dx, -dy));
}

void EditorTextArea::onSelectionChanged() {
    // While changes are being applied the selection is shown once they settle, and once the mirror is in.
    if (applying_ || batch_ || pending_ || !controller()) return;
    const TextSelection selection = controller()->selection();
    const int last = document()->characterCount() - 1;
    const int base = static_cast<int>(std::clamp<qsizetype>(selection.baseOffset, 0, last));
    const int extent = static_cast<int>(std::clamp<qsizetype>(selection.extentOffset, 0, last));
    QTextCursor cursor = textCursor();
    if (cursor.anchor() == base && cursor.position() == extent) return;
    cursor.setPosition(base);
    cursor.setPosition(extent, QTextCursor::KeepAnchor);
    settingCursor_ = true;
    setTextCursor(cursor);
    settingCursor_ = false;
}

void EditorTextArea::syncSelectionToController() {
    if (applying_ || settingCursor_ || pending_ || !controller()) return;
    const QTextCursor cursor = textCursor();
    const TextSelection selection{cursor.anchor(), cursor.position()};
    if (selection == controller()->selection()) return;
    controller()->updateSelection(selection);
}

void EditorTextArea::updateFixedHeight() {
    const int height = qCeil(document()->documentLayout()->documentSize().height()) + 2 * frameWidth();
    if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
}

// ----- edits -----

void EditorTextArea::replaceRange(qsizetype start, qsizetype length, const QString& text) {
    if (readOnly()) return;
    const qsizetype last = controller()->document().length() - 1;
    start = std::clamp<qsizetype>(start, 0, last);
    length = std::clamp<qsizetype>(length, 0, last - start);
    if (length == 0 && text.isEmpty()) return;
    controller()->replaceText(start, length, text);
}

void EditorTextArea::replaceSelection(const QString& text) {
    if (readOnly()) return;
    const TextSelection selection = controller()->selection();
    replaceRange(selection.start(), selection.end() - selection.start(), text);
}

void EditorTextArea::deleteBackward() {
    const TextSelection selection = controller()->selection();
    if (!selection.isCollapsed()) return replaceSelection(QString());
    const qsizetype position = selection.start();
    if (position <= 0) return;
    qsizetype count = 1;
    const QTextDocument* doc = document();
    if (position >= 2 && doc->characterAt(int(position - 1)).isLowSurrogate() &&
        doc->characterAt(int(position - 2)).isHighSurrogate())
        count = 2;
    replaceRange(position - count, count, QString());
}

void EditorTextArea::deleteForward() {
    const TextSelection selection = controller()->selection();
    if (!selection.isCollapsed()) return replaceSelection(QString());
    const qsizetype position = selection.start();
    if (position >= controller()->document().length() - 1) return;
    qsizetype count = 1;
    const QTextDocument* doc = document();
    if (doc->characterAt(int(position)).isHighSurrogate() &&
        doc->characterAt(int(position + 1)).isLowSurrogate())
        count = 2;
    replaceRange(position, count, QString());
}

void EditorTextArea::deleteByCursorMove(QTextCursor::MoveOperation move) {
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) cursor.movePosition(move, QTextCursor::KeepAnchor);
    replaceRange(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), QString());
}

void EditorTextArea::toggleInline(const Attribute& attribute) {
    if (readOnly()) return;
    const QJsonValue current = controller()->selectionStyle().value(attribute.key);
    const bool has = !(current.isUndefined() || current.isNull() || (current.isBool() && !current.toBool()));
    controller()->formatSelection(has ? attribute.unset() : attribute);
}

bool EditorTextArea::runSpaceShortcuts() {
    const auto& shortcuts = editor_->settings_.spaceShortcuts;
    if (shortcuts.empty()) return false;
    const TextSelection selection = controller()->selection();
    if (!selection.isCollapsed()) return false;
    const Document& model = controller()->document();
    const Line& line = model.line(model.lineAt(selection.start()).line);
    if (line.leaves.empty() || line.leaves.front().isEmbed) return false;
    const QString first = line.leaves.front().text;
    for (const SpaceShortcut& shortcut : shortcuts)
        if (shortcut.trigger == first && shortcut.handler && shortcut.handler(*controller())) return true;
    return false;
}

void EditorTextArea::cutSelection() {
    if (readOnly() || !textCursor().hasSelection()) return;
    copy();
    replaceSelection(QString());
}

void EditorTextArea::pasteFrom(const QMimeData* source) {
    if (readOnly() || !source) return;
    const TextSelection selection = controller()->selection();
    insertMime(source, selection.start(), selection.end() - selection.start());
}

void EditorTextArea::insertMime(const QMimeData* source, qsizetype start, qsizetype length) {
    if (source->hasFormat(kDeltaMimeType)) {
        const QJsonDocument json = QJsonDocument::fromJson(source->data(kDeltaMimeType));
        try {
            const Delta slice = Delta::fromJson(json.array());
            Delta change;
            change.retain(start);
            change.remove(length);
            qsizetype inserted = 0;
            for (const Op& op : slice.ops()) {
                if (!op.isInsert()) continue;
                change.push(op);
                inserted += op.length();
            }
            if (inserted > 0 || length > 0) {
                controller()->compose(change.chop(), TextSelection::collapsed(start + inserted));
                return;
            }
        } catch (const DeltaError&) {
            // Not a slice after all: fall back to its plain text.
        }
    }
    if (source->hasText()) replaceRange(start, length, normalizedPlainText(source->text()));
}

// ----- keys and input methods -----

void EditorTextArea::keyPressEvent(QKeyEvent* event) {
    emit editor_->keyPressed(event);
    if (!controller()) return QTextEdit::keyPressEvent(event);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = modifiers & Qt::ControlModifier;
    const int key = event->key();
    event->accept();

    if (event->matches(QKeySequence::Undo)) {
        if (!readOnly()) controller()->undo();
        return;
    }
    if (event->matches(QKeySequence::Redo) || (control && key == Qt::Key_Y) ||
        (control && (modifiers & Qt::ShiftModifier) && key == Qt::Key_Z)) {
        if (!readOnly()) controller()->redo();
        return;
    }
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll))
        return QTextEdit::keyPressEvent(event);
    if (event->matches(QKeySequence::Cut)) return cutSelection();
    if (event->matches(QKeySequence::Paste)) return pasteFrom(QGuiApplication::clipboard()->mimeData());
    if (control && !(modifiers & Qt::AltModifier) &&
        (key == Qt::Key_B || key == Qt::Key_I || key == Qt::Key_U)) {
        toggleInline(key == Qt::Key_B   ? Attribute::bold()
                     : key == Qt::Key_I ? Attribute::italic()
                                        : Attribute::underline());
        return;
    }
    // Read-only: navigation and selection only.
    if (readOnly()) return QTextEdit::keyPressEvent(event);

    if (key == Qt::Key_Return || key == Qt::Key_Enter) return replaceSelection(QStringLiteral("\n"));
    if (event->matches(QKeySequence::DeleteStartOfWord)) return deleteByCursorMove(QTextCursor::PreviousWord);
    if (event->matches(QKeySequence::DeleteEndOfWord)) return deleteByCursorMove(QTextCursor::NextWord);
    if (event->matches(QKeySequence::DeleteEndOfLine)) return deleteByCursorMove(QTextCursor::EndOfBlock);
    if (event->matches(QKeySequence::DeleteCompleteLine)) {
        QTextCursor cursor = textCursor();
        cursor.movePosition(QTextCursor::StartOfBlock);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        replaceRange(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), QString());
        return;
    }
    if (key == Qt::Key_Backspace) return deleteBackward();
    if (key == Qt::Key_Delete || event->matches(QKeySequence::Delete)) return deleteForward();
    if (key == Qt::Key_Tab && !(modifiers & (Qt::ControlModifier | Qt::AltModifier)))
        return replaceSelection(QStringLiteral("\t"));
    if (key == Qt::Key_Backtab) return;

    const bool commandChord =
        (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) && !(modifiers & Qt::AltModifier);
    const QString text = event->text();
    if (!commandChord && isTypedText(text)) {
        if (text == QLatin1String(" ") && runSpaceShortcuts()) return;
        return replaceSelection(text);
    }
    QTextEdit::keyPressEvent(event);
}

void EditorTextArea::inputMethodEvent(QInputMethodEvent* event) {
    if (!controller() || readOnly()) {
        event->ignore();
        return;
    }
    const QString commit = event->commitString();
    const TextSelection selection = controller()->selection();
    const bool startsComposing = !event->preeditString().isEmpty() && !selection.isCollapsed();
    if (!commit.isEmpty() || event->replacementLength() > 0 || startsComposing) {
        qsizetype start = selection.start();
        qsizetype length = selection.end() - selection.start();
        if (selection.isCollapsed()) {
            start += event->replacementStart();
            length = event->replacementLength();
        }
        const qsizetype last = controller()->document().length() - 1;
        start = std::clamp<qsizetype>(start, 0, last);
        length = std::clamp<qsizetype>(length, 0, last - start);
        if (length > 0 || !commit.isEmpty())
            controller()->replaceText(start, length, normalizedPlainText(commit));
    }
    // The composition itself is only shown: QTextEdit draws the preedit, the text came in above.
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    QTextEdit::inputMethodEvent(&preedit);
    event->accept();
}

// ----- clipboard and drops -----

bool EditorTextArea::canInsertFromMimeData(const QMimeData* source) const {
    return source && (source->hasFormat(kDeltaMimeType) || source->hasText());
}

QMimeData* EditorTextArea::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    if (!controller()) return data;
    const TextSelection selection = controller()->selection();
    if (selection.isCollapsed()) return data;
    const Delta slice =
        controller()->document().slice(selection.start(), selection.end() - selection.start());
    QString text;
    for (const Op& op : slice.ops()) {
        if (!op.isEmbed()) {
            text += op.text();
            continue;
        }
        QString embedText = QString(kEmbedChar);
        for (const auto& builder : editor_->settings_.embedBuilders)
            if (builder && builder->key() == op.embed().type) embedText = builder->toPlainText(op.embed());
        text += embedText;
    }
    data->setText(text);
    data->setData(kDeltaMimeType, QJsonDocument(slice.toJson()).toJson(QJsonDocument::Compact));
    return data;
}

void EditorTextArea::insertFromMimeData(const QMimeData* source) {
    pasteFrom(source);
}

bool EditorTextArea::isFileDrag(const QMimeData* data) const {
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return true;
    return false;
}

void EditorTextArea::dragEnterEvent(QDragEnterEvent* event) {
    if (editor_->settings_.acceptFileDrops && isFileDrag(event->mimeData()))
        return event->acceptProposedAction();
    if (readOnly() || !canInsertFromMimeData(event->mimeData())) return event->ignore();
    QTextEdit::dragEnterEvent(event);
}

void EditorTextArea::dragMoveEvent(QDragMoveEvent* event) {
    if (editor_->settings_.acceptFileDrops && isFileDrag(event->mimeData()))
        return event->acceptProposedAction();
    if (readOnly() || !canInsertFromMimeData(event->mimeData())) return event->ignore();
    QTextEdit::dragMoveEvent(event);
}

void EditorTextArea::dropEvent(QDropEvent* event) {
    // Clears the drop caret QTextEdit drew while dragging.
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);

    const QMimeData* data = event->mimeData();
    const QPoint point = event->position().toPoint();
    if (editor_->settings_.dropHandler && editor_->settings_.dropHandler(*data, point)) {
        event->acceptProposedAction();
        return;
    }
    if (!controller() || readOnly() || isFileDrag(data) || !canInsertFromMimeData(data))
        return event->ignore();

    qsizetype target = positionAt(viewport()->mapTo(this, point));
    const TextSelection selection = controller()->selection();
    const bool move = event->source() == viewport() || event->source() == this;
    const bool moving = move && (event->possibleActions() & Qt::MoveAction) && !selection.isCollapsed();
    if (moving) {
        if (target >= selection.start() && target <= selection.end()) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return;
        }
        const qsizetype length = selection.end() - selection.start();
        replaceRange(selection.start(), length, QString());
        if (target > selection.end()) target -= length;
    }
    insertMime(data, target, 0);
    // The source is removed above already; QTextEdit must not remove it again.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// ----- context menu -----

QMenu* EditorTextArea::createContextMenu() {
    auto* menu = new QMenu(this);
    const bool editable = !readOnly();
    const bool selected = textCursor().hasSelection();
    QAction* undo = menu->addAction(QStringLiteral("실행 취소"), this, [this] {
        if (!readOnly()) controller()->undo();
    });
    undo->setEnabled(editable && controller()->hasUndo());
    QAction* redo = menu->addAction(QStringLiteral("다시 실행"), this, [this] {
        if (!readOnly()) controller()->redo();
    });
    redo->setEnabled(editable && controller()->hasRedo());
    menu->addSeparator();
    menu->addAction(QStringLiteral("잘라내기"), this, [this] { cutSelection(); })
        ->setEnabled(editable && selected);
    menu->addAction(QStringLiteral("복사"), this, [this] { copy(); })->setEnabled(selected);
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    menu->addAction(QStringLiteral("붙여넣기"), this,
                    [this] { pasteFrom(QGuiApplication::clipboard()->mimeData()); })
        ->setEnabled(editable && canInsertFromMimeData(clipboard));
    menu->addSeparator();
    menu->addAction(QStringLiteral("모두 선택"), this, [this] { selectAll(); });
    return menu;
}

void EditorTextArea::contextMenuEvent(QContextMenuEvent* event) {
    if (!controller()) return;
    QMenu* menu = createContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// ----- pointer -----

QRect EditorTextArea::caretRectAt(qsizetype position) const {
    QTextCursor cursor(document());
    cursor.setPosition(
        static_cast<int>(std::clamp<qsizetype>(position, 0, document()->characterCount() - 1)));
    return cursorRect(cursor).translated(viewport()->pos());
}

QRect EditorTextArea::characterRectAt(qsizetype position) const {
    const QTextDocument* doc = document();
    if (position < 0 || position >= doc->characterCount()) return {};
    const QTextBlock block = doc->findBlock(static_cast<int>(position));
    if (!block.isValid() || !block.layout()) return {};
    const int relative = static_cast<int>(position) - block.position();
    const QTextLine line = block.layout()->lineForTextPosition(relative);
    if (!line.isValid()) return {};
    const QRectF box = doc->documentLayout()->blockBoundingRect(block);
    qreal left = line.cursorToX(relative);
    qreal right = relative < block.length() - 1 ? line.cursorToX(relative + 1) : left;
    if (right < left) std::swap(right, left);
    // Rounded the way embed widgets are placed, so both agree to the pixel.
    const QRect rect(qRound(box.left() + left), qRound(box.top() + line.y()), qRound(right - left),
                     qRound(line.height()));
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return rect.translated(-offset).translated(viewport()->pos());
}

qsizetype EditorTextArea::positionAt(const QPoint& point) const {
    return cursorForPosition(point - viewport()->pos()).position();
}

qsizetype EditorTextArea::characterAt(const QPoint& point) const {
    const qsizetype position = positionAt(point);
    for (qsizetype candidate : {position, position - 1}) {
        if (candidate < 0) continue;
        const QRect rect = characterRectAt(candidate);
        if (rect.width() > 0 && rect.adjusted(0, 0, 1, 1).contains(point)) return candidate;
    }
    return -1;
}

std::pair<qsizetype, qsizetype> EditorTextArea::linkRun(qsizetype position) const {
    const Document& model = controller()->document();
    const auto at = model.leafAt(position);
    if (!at) return {position, 0};
    const Line& line = model.line(at->line);
    const QJsonValue link = at->node->attributes.value(keys::link);
    qsizetype start = position - at->offset;
    qsizetype end = start + at->node->length();
    for (qsizetype i = at->leaf - 1; i >= 0 && line.leaves[size_t(i)].attributes.value(keys::link) == link;
         --i)
        start -= line.leaves[size_t(i)].length();
    for (size_t i = size_t(at->leaf) + 1;
         i < line.leaves.size() && line.leaves[i].attributes.value(keys::link) == link; ++i)
        end += line.leaves[i].length();
    return {start, end - start};
}

namespace {

// Hands a link to the URL launcher, which opens web and mail links only: a link of a document may name a
// file or another program's scheme. A refused or failed link is dropped.
QCoro::Task<void> launchThroughUrlLauncher(QString url) {
    const norv::UrlLauncher launcher;
    try {
        auto launching = launcher.launch(std::move(url));
        co_await launching;
    } catch (...) {
        // refused, or no launcher in this process
    }
}

}  // namespace

void EditorTextArea::launch(const QString& url) {
    if (editor_->settings_.launchUrl)
        editor_->settings_.launchUrl(url);
    else
        launchThroughUrlLauncher(QUrl::fromUserInput(url).toString(QUrl::FullyEncoded));  // runs on by itself
}

bool EditorTextArea::tapLink(qsizetype position) {
    if (!controller()) return false;
    const auto at = controller()->document().leafAt(position);
    if (!at) return false;
    const QJsonValue link = at->node->attributes.value(keys::link);
    const QString url = link.toString();
    if (url.isEmpty()) return false;
    const EditorSettings& settings = editor_->settings_;
    if (settings.linkRecognizer) {
        if (auto action = settings.linkRecognizer(keys::link, link, at->node->text)) {
            action();
            return true;
        }
    }
    if (readOnly()) {
        launch(url);
        return true;
    }
    const LinkMenuAction action =
        settings.linkActionPicker ? settings.linkActionPicker(url) : LinkMenuAction::Launch;
    switch (action) {
        case LinkMenuAction::Launch:
            launch(url);
            break;
        case LinkMenuAction::Copy:
            QGuiApplication::clipboard()->setText(url);
            break;
        case LinkMenuAction::Remove: {
            const auto [start, length] = linkRun(position);
            controller()->formatText(start, length, Attribute::link(url).unset());
            break;
        }
        case LinkMenuAction::None:
            break;
    }
    return true;
}

std::optional<bool> EditorTextArea::checkState(const QTextBlock& block) const {
    if (!controller() || !block.isValid() || !block.textList()) return std::nullopt;
    const Document& model = controller()->document();
    if (block.blockNumber() >= model.lineCount()) return std::nullopt;
    return FormatBuilder::checkState(model.line(block.blockNumber()).attributes);
}

bool EditorTextArea::checkBoxHit(const QPoint& point, qsizetype* lineStart) const {
    const QTextBlock block = cursorForPosition(point - viewport()->pos()).block();
    if (!checkState(block)) return false;
    const QRect caret = caretRectAt(block.position());
    if (point.y() < caret.top() || point.y() > caret.bottom()) return false;
    if (point.x() >= caret.left() || point.x() < caret.left() - FormatBuilder::kIndentWidth - 8) return false;
    *lineStart = block.position();
    return true;
}

bool EditorTextArea::toggleCheckBox(qsizetype position) {
    if (!controller() || readOnly()) return false;
    const Document& model = controller()->document();
    const Document::LinePosition at = model.lineAt(position);
    const std::optional<bool> checked = FormatBuilder::checkState(model.line(at.line).attributes);
    if (!checked) return false;
    const auto& builder = editor_->settings_.checkboxBuilder;
    if (!builder) {
        controller()->formatText(at.start, 0,
                                 Attribute::list(*checked ? list_values::unchecked : list_values::checked));
        return true;
    }
    // The builder's view decides the new state; setting it stays ours. The line is looked at again in
    // case the view keeps the callback past the tap.
    auto setState = [target = QPointer<RichTextController>(controller()), lineStart = at.start](bool value) {
        if (!target || target->readOnly() || lineStart >= target->document().length()) return;
        const Document::LinePosition line = target->document().lineAt(lineStart);
        if (line.start != lineStart ||
            !FormatBuilder::checkState(target->document().line(line.line).attributes))
            return;
        target->formatText(lineStart, 0,
                           Attribute::list(value ? list_values::checked : list_values::unchecked));
    };
    builder->build(*checked, std::move(setState))->tap();
    return true;
}

void EditorTextArea::mousePressEvent(QMouseEvent* event) {
    const QPoint point = viewport()->mapTo(this, event->position().toPoint());
    pressPoint_ = point;
    pressCharacter_ = -1;
    pressOnCheckBox_ = false;
    if (event->button() == Qt::LeftButton && controller()) {
        qsizetype lineStart = 0;
        if (checkBoxHit(point, &lineStart)) {
            pressOnCheckBox_ = true;
            toggleCheckBox(lineStart);
            event->accept();
            return;
        }
        pressCharacter_ = characterAt(point);
    }
    QTextEdit::mousePressEvent(event);
}

void EditorTextArea::mouseMoveEvent(QMouseEvent* event) {
    if (pressOnCheckBox_) return event->accept();
    if ((event->buttons() & Qt::LeftButton) && !editor_->settings_.enableInteractiveSelection)
        return event->accept();
    QTextEdit::mouseMoveEvent(event);
    if (event->buttons() == Qt::NoButton && controller()) {
        const qsizetype position = characterAt(viewport()->mapTo(this, event->position().toPoint()));
        const auto at = position >= 0 ? controller()->document().leafAt(position) : std::nullopt;
        const bool overLink = at && !at->node->attributes.value(keys::link).toString().isEmpty();
        viewport()->setCursor(overLink     ? Qt::PointingHandCursor
                              : readOnly() ? Qt::ArrowCursor
                                           : Qt::IBeamCursor);
    }
}

void EditorTextArea::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = viewport()->mapTo(this, event->position().toPoint());
    if (pressOnCheckBox_) {
        pressOnCheckBox_ = false;
        event->accept();
    } else {
        QTextEdit::mouseReleaseEvent(event);
    }
    emit editor_->mouseReleased(event);
    if (event->button() == Qt::LeftButton && pressCharacter_ >= 0 &&
        (point - pressPoint_).manhattanLength() < QApplication::startDragDistance() &&
        characterAt(point) == pressCharacter_) {
        const qsizetype position = pressCharacter_;
        pressCharacter_ = -1;
        tapLink(position);
    }
}

void EditorTextArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!editor_->settings_.enableInteractiveSelection) return event->accept();
    QTextEdit::mouseDoubleClickEvent(event);
}

// ----- painting and geometry -----

template <typename Fn>
void EditorTextArea::forEachVisibleBlock(int top, int bottom, Fn fn) const {
    const QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const int dx = horizontalScrollBar()->value();
    const int dy = verticalScrollBar()->value();
    const int limit = std::min(bottom, viewport()->height());
    const QTextBlock first = DocumentMirror::blockAt(document(), std::max(top, 0) + dy, firstVisibleBlock_);
    firstVisibleBlock_ = first.blockNumber();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block).translated(-dx, -dy);
        if (box.top() > limit) break;
        fn(block, box);
    }
}

bool EditorTextArea::isLineOfKind(const QTextBlock& block, FormatBuilder::Kind kind) const {
    const Document& model = controller()->document();
    const int number = block.blockNumber();
    return number < model.lineCount() && FormatBuilder::kindOf(model.line(number).attributes) == kind;
}

void EditorTextArea::paintBoxes(QPainter& painter, const QRect& area) const {
    if (!controller()) return;
    const BlockStyle& code = editor_->settings_.styles.code;
    if (!code.boxBackground && !code.boxBorder) return;
    // A box spans a whole run of code lines, so where one shows in `area` all visible runs are drawn
    // as they are; where none does, no box reaches into it.
    bool codeShows = false;
    forEachVisibleBlock(area.top(), area.bottom() + 1, [&](const QTextBlock& block, const QRectF&) {
        codeShows = codeShows || isLineOfKind(block, FormatBuilder::Kind::Code);
    });
    if (!codeShows) return;
    const QMargins& padding = editor_->settings_.padding;
    const qreal left = padding.left() - horizontalScrollBar()->value();
    const qreal right = viewport()->width() - padding.right();
    std::optional<QRectF> run;
    auto flush = [&] {
        if (!run) return;
        painter.setPen(code.boxBorder ? QPen(*code.boxBorder, 1) : Qt::NoPen);
        painter.setBrush(code.boxBackground ? QBrush(*code.boxBackground) : Qt::NoBrush);
        painter.drawRoundedRect(run->adjusted(0.5, 0.5, -0.5, -0.5), code.boxRadius, code.boxRadius);
        run.reset();
    };
    forEachVisibleBlock(0, viewport()->height(), [&](const QTextBlock& block, const QRectF& box) {
        if (!isLineOfKind(block, FormatBuilder::Kind::Code)) return flush();
        const QRectF rect(left, box.top(), right - left, box.height());
        run = run ? run->united(rect) : rect;
    });
    flush();
}

void EditorTextArea::paintQuoteBars(QPainter& painter, const QRect& area) const {
    if (!controller()) return;
    const BlockStyle& quote = editor_->settings_.styles.quote;
    const QColor color = quote.boxBorder.value_or(QColor(0xBD, 0xBD, 0xBD));
    const qreal left = editor_->settings_.padding.left() - horizontalScrollBar()->value();
    forEachVisibleBlock(area.top(), area.bottom() + 1, [&](const QTextBlock& block, const QRectF& box) {
        if (isLineOfKind(block, FormatBuilder::Kind::Quote))
            painter.fillRect(QRectF(left, box.top(), 3, box.height()), color);
    });
}

void EditorTextArea::paintCheckBoxes(QPainter& painter, const QRect& area) const {
    const auto& builder = editor_->settings_.checkboxBuilder;
    if (!builder) return;
    forEachVisibleBlock(area.top(), area.bottom() + 1, [&](const QTextBlock& block, const QRectF&) {
        const std::optional<bool> checked = checkState(block);
        if (!checked) return;
        const auto view = builder->build(*checked, [](bool) {});
        const QSize size = view->size();
        const QRect caret = caretRectAt(block.position()).translated(-viewport()->pos());
        const QRect box(caret.left() - kCheckBoxGap - size.width(), caret.center().y() - size.height() / 2,
                        size.width(), size.height());
        painter.save();
        view->paint(painter, box);
        painter.restore();
    });
}

void EditorTextArea::paintPlaceholder(QPainter& painter) const {
    const QString& text = editor_->settings_.placeholder;
    if (text.isEmpty() || !controller() || !controller()->document().isEmpty() || !preeditText().isEmpty())
        return;
    const DefaultStyles& styles = editor_->settings_.styles;
    const TextStyle style =
        formats_.textStyle({}, controller()->document().line(0).attributes).mergedWith(styles.placeholder);
    const QTextCharFormat format = FormatBuilder::toCharFormat(style);
    painter.setFont(format.font());
    painter.setPen(style.color.value_or(QColor(0x9E, 0x9E, 0x9E)));
    const QRect caret = caretRectAt(0).translated(-viewport()->pos());
    const QRect area(caret.left(), caret.top(),
                     viewport()->width() - caret.left() - editor_->settings_.padding.right(),
                     viewport()->height() - caret.top());
    painter.drawText(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
}

QString EditorTextArea::preeditText() const {
    const QTextBlock block = textCursor().block();
    return block.layout() ? block.layout()->preeditAreaText() : QString();
}

void EditorTextArea::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        paintBoxes(painter, event->rect());
    }
    QTextEdit::paintEvent(event);
    QPainter painter(viewport());
    paintQuoteBars(painter, event->rect());
    paintCheckBoxes(painter, event->rect());
    paintPlaceholder(painter);
}

void EditorTextArea::showEvent(QShowEvent* event) {
    QTextEdit::showEvent(event);
    // QTextEdit sets the page as its width changes; shown again in the width it had, it would set none. A
    // page set again, even the same, has the whole text laid out anew.
    const QSizeF page(viewport()->width(), -1);
    if (std::exchange(pageDeferred_, false) && document()->pageSize() != page) document()->setPageSize(page);
}

void EditorTextArea::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    embeds_->scheduleGeometryUpdate();
}

void EditorTextArea::scrollContentsBy(int dx, int dy) {
    QTextEdit::scrollContentsBy(dx, dy);
    embeds_->scheduleGeometryUpdate();
}

}  // namespace norv::richtext
