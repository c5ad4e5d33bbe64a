/*
 * Embeds live in the text as single object characters, and their widgets float over them on the
 * viewport. format() or newFormat() writes an id, a type and a JSON content into the character's
 * format; the layout later asks intrinsicSize() for the space, and a queued updateGeometries()
 * builds and places the widgets of the blocks in view. Widgets are held by embed id, while
 * measured sizes are held by content, so equal embeds out of view can be laid out without a
 * widget. Whatever changes a size or drops a widget must lead to both a new layout of the object
 * and a new placing.
 */
#include "platform/richtext/view/embed_objects.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QJsonDocument>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>
#include <optional>

#include "platform/richtext/controller.h"
#include "platform/richtext/view/document_mirror.h"
#include "platform/richtext/view/editor_text_area.h"
#include "platform/richtext/view/rich_text_editor.h"

namespace norv::richtext {

namespace {

const QString kEmbedMember = QStringLiteral("embed");
const QString kAttributesMember = QStringLiteral("attributes");

// The fixed pixel size makes the measuring in intrinsicSize() and the painting in drawObject()
// agree on the space of the fallback box.
QFont boxFont(const QTextEdit* area) {
    QFont font = area->font();
    font.setPixelSize(12);
    return font;
}

}  // namespace

// The text area is the QObject parent, so this object goes with it at the latest.
EmbedObjects::EmbedObjects(RichTextEditor* editor, QTextEdit* area)
    : QObject(area), editor_(editor), area_(area) {}

EmbedObjects::~EmbedObjects() = default;

namespace {

// This text has three uses: format() compares it to see whether an embed is unchanged, knownSizes_
// is keyed by it, and ensureWidget() parses it back to get the embed and its attributes. A change
// to the member names or the encoding must keep all three in step.
QString embedContentText(const Embed& embed, const Attributes& attributes) {
    QJsonObject content;
    content.insert(kEmbedMember, embed.toJson());
    content.insert(kAttributesMember, attributes.toJsonObject());
    return QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
}

// Works on its arguments alone, which lets newFormat() run on any thread. `style` is taken by
// value, so its own properties stay below the four set here.
QTextCharFormat embedObjectFormat(const Embed& embed, const QString& content, QTextCharFormat style, int id) {
    style.setObjectType(kEmbedObjectType);
    style.setProperty(kEmbedIdProperty, id);
    style.setProperty(kEmbedTypeProperty, embed.type);
    style.setProperty(kEmbedContentProperty, content);
    return style;
}

}  // namespace

QTextCharFormat EmbedObjects::format(const Embed& embed, const Attributes& attributes, QTextCharFormat style,
                                     const QTextCharFormat& previous) {
    const QString text = embedContentText(embed, attributes);
    // 0 stands for "no id yet"; the counter starts at 1, so it doesn't hand out 0 as a first id.
    // If the previous format has id 7 and equal content, 7 is kept along with its widget; if the
    // content differs, widget 7 is released and the next number is taken.
    int id = 0;
    if (previous.objectType() == kEmbedObjectType) {
        const int previousId = previous.intProperty(kEmbedIdProperty);
        if (previous.stringProperty(kEmbedContentProperty) == text)
            id = previousId;
        else
            release(previousId);
    }
    if (id == 0) id = (*nextId_)++;
    return embedObjectFormat(embed, text, std::move(style), id);
}

QTextCharFormat EmbedObjects::newFormat(const Embed& embed, const Attributes& attributes,
                                        QTextCharFormat style, int id) {
    return embedObjectFormat(embed, embedContentText(embed, attributes), std::move(style), id);
}

// Walks the fragments of the blocks that meet [from, to). The callback must not edit the document,
// since block and fragment iterators are live around it; refresh() therefore marks text dirty
// after the walk.
template <typename Fn>
void EmbedObjects::forEachEmbed(int from, int to, Fn fn) const {
    QTextDocument* doc = area_->document();
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() >= to) break;
            // The end of a fragment is exclusive: with `from` 10, a fragment at 8 with length 2
            // ends at 10 and is skipped.
            if (fragment.position() + fragment.length() <= from) continue;
            const QTextCharFormat format = fragment.charFormat();
            // A fragment joins neighbouring characters of equal format. The id is part of the
            // format, so two adjacent embeds with different ids come as two calls.
            if (format.objectType() == kEmbedObjectType) fn(fragment.position(), format);
        }
    }
}

// The ids are read from the document's own formats, so this has to run while the characters are
// still in it.
void EmbedObjects::releaseRange(int from, int to) {
    forEachEmbed(from, to, [this](int, const QTextCharFormat& format) {
        release(format.intProperty(kEmbedIdProperty));
    });
}

void EmbedObjects::release(int id) {
    auto it = widgets_.find(id);
    if (it == widgets_.end()) return;
    // The pointer is copied and the entry erased before the widget is touched, so anything that
    // hide() sets off no longer finds this id in widgets_.
    QPointer<QWidget> widget = it->widget;
    widgets_.erase(it);
    if (widget) {
        widget->hide();
        // Without the filter, a late layout request of the dying widget no longer reaches
        // eventFilter().
        widget->removeEventFilter(this);
        // Not deleted on the spot: the release may come from a signal of the widget itself.
        widget->deleteLater();
    }
}

void EmbedObjects::clear() {
    // release() erases from widgets_, so the loop runs over a copy of the keys. Ids left in shown_
    // do no harm: updateGeometries() looks each one up and skips those without a widget.
    const QList<int> ids = widgets_.keys();
    for (int id : ids) release(id);
    knownSizes_.clear();
}

void EmbedObjects::refresh(const QString& type) {
    QTextDocument* doc = area_->document();
    // Each embed has a format of its own among the document's formats, which are few in a text without
    // embeds: where none is of `type`, the walk over every fragment of a long text is spared.
    const QList<QTextFormat> formats = doc->allFormats();
    if (std::none_of(formats.begin(), formats.end(), [&](const QTextFormat& format) {
            return format.objectType() == kEmbedObjectType &&
                   (type.isEmpty() || format.stringProperty(kEmbedTypeProperty) == type);
        })) {
        scheduleGeometryUpdate();
        return;
    }
    // -1 means that no embed matched. For matches at 4 and 20 the range becomes [4, 21), and 17
    // characters from position 4 are marked dirty.
    int from = -1;
    int to = -1;
    forEachEmbed(0, doc->characterCount(), [&](int position, const QTextCharFormat& format) {
        if (!type.isEmpty() && format.stringProperty(kEmbedTypeProperty) != type) return;
        release(format.intProperty(kEmbedIdProperty));
        // What it shows may take other space now: the first widget built for it measures it again.
        knownSizes_.remove(format.stringProperty(kEmbedContentProperty));
        if (from < 0) from = position;
        to = position + 1;
    });
    // One layout for them all (each one of its own would move every block below it once more): widgets
    // are built for those in view and one for each content that takes other space.
    if (from >= 0) doc->markContentsDirty(from, to - from);
    scheduleGeometryUpdate();
}

// Null has two causes: no entry for the id, or an entry whose widget was destroyed elsewhere,
// which the QPointer reports as null.
QWidget* EmbedObjects::widget(int id) const {
    auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : it->widget.data();
}

QWidget* EmbedObjects::widgetAt(int position) const {
    QTextDocument* doc = area_->document();
    // characterCount() includes the final paragraph separator, so the last position that can hold
    // an embed is characterCount() - 2.
    if (position < 0 || position >= doc->characterCount() - 1) return nullptr;
    if (doc->characterAt(position) != QChar::ObjectReplacementCharacter) return nullptr;
    QTextCursor cursor(doc);
    // QTextCursor::charFormat() describes the character before the cursor, hence the step past the
    // object character.
    cursor.setPosition(position + 1);
    const QTextCharFormat format = cursor.charFormat();
    if (format.objectType() != kEmbedObjectType) return nullptr;
    return widget(format.intProperty(kEmbedIdProperty));
}

// With several builders for one type, the first in the settings wins; null entries are passed
// over.
std::shared_ptr<EmbedBuilder> EmbedObjects::builderFor(const QString& type) const {
    for (const auto& builder : editor_->settings().embedBuilders)
        if (builder && builder->key() == type) return builder;
    return nullptr;
}

// Returns the live entry, or builds the widget from the format alone. The pointer leads into the
// hash, so it must not be kept across a later insert or erase. Null means there is no builder for
// the type or the builder gave no widget.
EmbedObjects::Entry* EmbedObjects::ensureWidget(int id, const QTextFormat& format) {
    auto it = widgets_.find(id);
    if (it != widgets_.end() && it->widget) return &*it;
    const auto builder = builderFor(format.stringProperty(kEmbedTypeProperty));
    if (!builder) return nullptr;

    const QJsonObject content =
        QJsonDocument::fromJson(format.stringProperty(kEmbedContentProperty).toUtf8()).object();
    const QJsonObject embedJson = content.value(kEmbedMember).toObject();
    EmbedContext context;
    context.controller = editor_->controller();
    // The embed is stored as an object whose key is its type: {"image": x} gives type "image" with
    // value x. If that object is empty, the context keeps its default embed.
    if (!embedJson.isEmpty()) context.embed = Embed{embedJson.begin().key(), embedJson.begin().value()};
    context.attributes = Attributes(content.value(kAttributesMember).toObject());
    context.readOnly = context.controller && context.controller->readOnly();

    // The viewport is the parent, so the positions set in updateGeometries() are viewport
    // coordinates.
    QWidget* widget = builder->build(context, area_->viewport());
    if (!widget) return nullptr;
    widget->hide();
    widget->installEventFilter(this);
    Entry entry;
    entry.widget = widget;
    entry.expanded = builder->expanded();
    it = widgets_.insert(id, entry);
    // Requested even during a placing: updateGeometries() has cleared its flag by then, so one
    // more pass follows and sees any layout changed by the new widget. That pass finds the widget
    // in place, so the chain ends.
    scheduleGeometryUpdate();
    return &*it;
}

int EmbedObjects::expandedWidth() const {
    const QMargins& padding = editor_->settings().padding;
    // With a viewport of 400, side paddings of 10 and a document margin of 4, this is 400 - 20 - 8
    // - 1 = 371. In a very narrow view the result stays at 1 or more.
    const int width = area_->viewport()->width() - padding.left() - padding.right() -
                      2 * qRound(area_->document()->documentMargin()) - 1;
    return std::max(1, width);
}

QSize EmbedObjects::room() const {
    const QMargins& padding = editor_->settings().padding;
    const int height = area_->viewport()->height() - padding.top() - padding.bottom() -
                       2 * qRound(area_->document()->documentMargin());
    return QSize(expandedWidth(), std::max(1, height));
}

// Meant for the parent a builder receives. If that is the viewport of an EditorTextArea, the room
// comes from its embeds; another parent gives its own size, and null gives an invalid QSize.
QSize embedRoom(const QWidget* parent) {
    if (!parent) return {};
    const auto* area = qobject_cast<const EditorTextArea*>(parent->parentWidget());
    if (area && area->viewport() == parent) return area->embeds()->room();
    return parent->size();
}

QSizeF EmbedObjects::intrinsicSize(QTextDocument*, int posInDocument, const QTextFormat& format) {
    const int id = format.intProperty(kEmbedIdProperty);
    const QString content = format.stringProperty(kEmbedContentProperty);
    // Laying out a long text shapes every embed in it: only those placed in view get widgets.
    if (!widget(id)) {
        const auto known = knownSizes_.constFind(content);
        if (known != knownSizes_.cend()) {
            if (!placing_) scheduleGeometryUpdate();
            // The width of an expanded embed is worked out anew, so a cached entry still fits
            // after the view was resized; only its height comes from the cache.
            return QSizeF(known->expanded ? QSize(expandedWidth(), known->size.height()) : known->size);
        }
    }
    Entry* entry = ensureWidget(id, format);
    if (!entry) {
        // Without a widget, the object takes the space of the grey box. A type name 40 pixels wide
        // in a font 15 high gives 52 by 21.
        const QFontMetrics metrics(boxFont(area_));
        return QSizeF(metrics.horizontalAdvance(format.stringProperty(kEmbedTypeProperty)) + 12,
                      metrics.height() + 6);
    }
    // eventFilter() starts from this position when the widget later asks for another size.
    entry->lastPosition = posInDocument;
    QSize size = entry->widget->sizeHint();
    if (!size.isValid()) size = entry->widget->size();
    // Stored before the width is stretched, because ensurePlaceable() compares it with the
    // widget's plain size.
    knownSizes_.insert(content, {size, entry->expanded});
    if (entry->expanded) size.setWidth(expandedWidth());
    // Placing the widgets reads the layout, which may shape the object again: that asks for no new placing,
    // or the placing would schedule itself for ever.
    if (!placing_) scheduleGeometryUpdate();
    return QSizeF(size);
}

void EmbedObjects::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                              const QTextFormat& format) {
    // An embed with a builder shows its widget (built once it is placed).
    if (widgets_.contains(format.intProperty(kEmbedIdProperty)) ||
        builderFor(format.stringProperty(kEmbedTypeProperty)))
        return;
    // No builder for this type: a small grey box with the type's name.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0xE0, 0xE0, 0xE0));
    painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), 3, 3);
    painter->setPen(QColor(0x61, 0x61, 0x61));
    painter->setFont(boxFont(area_));
    painter->drawText(rect, Qt::AlignCenter, format.stringProperty(kEmbedTypeProperty));
    painter->restore();
}

// Many calls in one event-loop turn lead to one placing. The queued call is bound to this object,
// so Qt drops it if the object is destroyed first.
void EmbedObjects::scheduleGeometryUpdate() {
    if (updateScheduled_) return;
    updateScheduled_ = true;
    QMetaObject::invokeMethod(
        this, [this] { updateGeometries(); }, Qt::QueuedConnection);
}

void EmbedObjects::updateGeometries() {
    // Cleared before the work, so that a request made during this pass queues another one instead
    // of being lost.
    updateScheduled_ = false;
    // Without any widget or a size known for one, no embed with a builder was laid out.
    if (widgets_.isEmpty() && knownSizes_.isEmpty()) return;
    const QScopedValueRollback placing(placing_, true);
    QTextDocument* doc = area_->document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    QWidget* viewport = area_->viewport();
    const int dx = area_->horizontalScrollBar()->value();
    const int dy = area_->verticalScrollBar()->value();

    QSet<int> placed;
    // The last first block serves as a starting point for the search, which suits small scroll
    // steps in a long text.
    const QTextBlock first = DocumentMirror::blockAt(doc, dy, firstPlacedBlock_);
    firstPlacedBlock_ = first.blockNumber();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block);
        if (box.top() - dy > viewport->height()) break;
        QTextLayout* textLayout = block.layout();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() != kEmbedObjectType) continue;
            const int id = format.intProperty(kEmbedIdProperty);
            if (!ensurePlaceable(id, fragment.position(), format)) continue;
            // Looked up after ensurePlaceable(), which may insert into widgets_ and so invalidate
            // earlier iterators.
            const auto entry = widgets_.find(id);
            const int relative = fragment.position() - block.position();
            const QTextLine line = textLayout->lineForTextPosition(relative);
            // Without a valid line the embed has no position; it is left out of `placed`, so a
            // widget shown earlier is hidden below.
            if (!line.isValid()) continue;
            QSize size = entry->widget->sizeHint();
            if (!size.isValid()) size = entry->widget->size();
            if (entry->expanded) size.setWidth(expandedWidth());
            const qreal x = box.left() + line.cursorToX(relative);
            // The widget's bottom edge sits on the baseline. With a block top of 100, a line at
            // 20, an ascent of 30 and a height of 24, y is 126; scrolled down by 50, it is set at
            // 76.
            const qreal y = box.top() + line.y() + line.ascent() - size.height();
            entry->widget->setGeometry(QRect(qRound(x) - dx, qRound(y) - dy, size.width(), size.height()));
            entry->widget->show();
            entry->lastPosition = fragment.position();
            placed.insert(id);
        }
    }
    // Only widgets shown by the last placing can be showing: every other one is hidden since it was built.
    for (const int id : std::as_const(shown_))
        if (QWidget* previous = placed.contains(id) ? nullptr : widget(id)) previous->hide();
    shown_ = std::move(placed);
}

// Makes sure a widget exists and that its object was laid out with the space this widget wants.
bool EmbedObjects::ensurePlaceable(int id, int position, const QTextFormat& format) {
    if (widget(id)) return true;
    const QString content = format.stringProperty(kEmbedContentProperty);
    const auto known = knownSizes_.constFind(content);
    const bool wasLaidOut = known != knownSizes_.cend();
    // Copied before the widget is built, because the builder's code runs in between and the
    // iterator shouldn't be relied on after it.
    const KnownSize laidOut = wasLaidOut ? *known : KnownSize{};
    const Entry* entry = ensureWidget(id, format);
    if (!entry) return false;
    QSize size = entry->widget->sizeHint();
    if (!size.isValid()) size = entry->widget->size();
    // Laid out with the space of an equal embed: a widget that wants other space lays its object out again.
    if (!wasLaidOut || laidOut.size != size || laidOut.expanded != entry->expanded) {
        knownSizes_.insert(content, {size, entry->expanded});
        area_->document()->markContentsDirty(position, 1);
    }
    return true;
}

bool EmbedObjects::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // A widget asks for another size: lay its object out again.
        QTextDocument* doc = area_->document();
        for (auto it = widgets_.begin(); it != widgets_.end(); ++it) {
            if (it->widget != watched) continue;
            // Taken from the entry before the text is marked dirty: that can lay out at once and
            // build widgets, which changes the hash. For the same reason the loop ends without
            // using the iterator again.
            const int position = it->lastPosition;
            // Edits may have moved the embed since the position was noted, so it counts only if
            // this very widget is still found there. Otherwise just the placing is renewed.
            if (position >= 0 && position < doc->characterCount() - 1 && widgetAt(position) == watched)
                doc->markContentsDirty(position, 1);
            scheduleGeometryUpdate();
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace norv::richtext
