#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTextCharFormat>
#include <QTextObjectInterface>
#include <atomic>
#include <memory>

#include "platform/richtext/delta.h"

class QTextEdit;

namespace norv::richtext {

class RichTextEditor;
class EmbedBuilder;

// Each embed is one object character in the mirror whose format carries these properties.
inline constexpr int kEmbedObjectType = QTextFormat::UserObject + 1;
inline constexpr int kEmbedIdProperty = QTextFormat::UserProperty + 1;
inline constexpr int kEmbedTypeProperty = QTextFormat::UserProperty + 2;
inline constexpr int kEmbedContentProperty = QTextFormat::UserProperty + 3;

// Lays out embeds as objects of the text and keeps one builder widget per embed, placed over its
// object on the text area's viewport.
class EmbedObjects : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    EmbedObjects(RichTextEditor* editor, QTextEdit* area);
    ~EmbedObjects() override;

    // The object format of an embed on top of `style`. The id of `previous` is kept when it drew the
    // same embed with the same attributes, so its widget stays; otherwise that widget goes.
    QTextCharFormat format(const Embed& embed, const Attributes& attributes, QTextCharFormat style,
                           const QTextCharFormat& previous);
    // Where the ids of new embeds come from; any thread may take one (a mirror built on a worker does).
    using IdSource = std::shared_ptr<std::atomic<int>>;
    IdSource idSource() const { return nextId_; }
    // The object format of a new embed with the id `id` on top of `style`: what format() gives, on any
    // thread.
    static QTextCharFormat newFormat(const Embed& embed, const Attributes& attributes, QTextCharFormat style,
                                     int id);
    // Drops the widgets of the embeds in [from, to) of the mirror (they are about to be deleted).
    void releaseRange(int from, int to);
    void release(int id);
    void clear();
    // Builds the widgets of the embeds of `type` (of all types when empty) again, those in view at once,
    // and lays out the text from the first of them to the last anew; the other widgets stay as they are.
    void refresh(const QString& type);

    QWidget* widget(int id) const;
    QWidget* widgetAt(int position) const;
    int widgetCount() const { return static_cast<int>(widgets_.size()); }

    // Places the widgets of visible embeds once the current event-loop turn is over.
    void scheduleGeometryUpdate();
    void updateGeometries();

    // The room of an embed: the text's width and the view's height inside the padding.
    QSize room() const;

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        bool expanded = false;
        int lastPosition = -1;
    };
    std::shared_ptr<EmbedBuilder> builderFor(const QString& type) const;
    // Calls fn(position, format) for the embeds in [from, to) of the mirror.
    template <typename Fn>
    void forEachEmbed(int from, int to, Fn fn) const;
    Entry* ensureWidget(int id, const QTextFormat& format);
    // Builds the widget of the embed at `position` to place it; false when it has none.
    bool ensurePlaceable(int id, int position, const QTextFormat& format);
    int expandedWidth() const;

    RichTextEditor* editor_;
    QTextEdit* area_;
    QHash<int, Entry> widgets_;
    // The ids of the widgets the last placing showed.
    QSet<int> shown_;
    // The space the widget of an embed took, by the embed's content: an embed laid out away from the
    // viewport takes the space of an equal one, and its widget is built once it is placed.
    struct KnownSize {
        QSize size;
        bool expanded = false;
    };
    QHash<QString, KnownSize> knownSizes_;
    // The block at the viewport's top when the widgets were last placed: where the next placing looks first.
    int firstPlacedBlock_ = 0;
    IdSource nextId_ = std::make_shared<std::atomic<int>>(1);
    bool updateScheduled_ = false;
    // True while updateGeometries() runs.
    bool placing_ = false;
};

}  // namespace norv::richtext
