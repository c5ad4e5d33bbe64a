#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include "platform/richtext/attribute.h"
#include "platform/richtext/delta.h"

namespace norv::richtext {

class RichTextController;

// What a builder gets to draw one embed.
struct EmbedContext {
    RichTextController* controller = nullptr;
    Embed embed;
    Attributes attributes;  // the embed operation's attributes
    bool readOnly = false;
};

// Draws one embed type as a real widget placed in the text flow. The editor owns the widgets it gets
// and deletes them when their embed leaves the document (or its data or attributes change, after
// which it asks for a new one).
class EmbedBuilder {
public:
    virtual ~EmbedBuilder() = default;

    // The embed type this builder draws ("image", "hr", ...).
    virtual QString key() const = 0;
    // Whether the widget takes the whole width of the text area (a rule) instead of its own width.
    virtual bool expanded() const { return false; }
    // A new widget for one embed; its size hint gives the space it takes in the text.
    virtual QWidget* build(const EmbedContext& context, QWidget* parent) = 0;
    // What a plain-text copy of a selection holds for the embed.
    virtual QString toPlainText(const Embed& embed) const { return QString(kEmbedChar); }
};

// The most room an embed built for `parent` (the editor's view, as build() gets it) has now: the text's
// width, as a whole-width embed takes it, and the view's height inside the editor's padding. For any other
// widget, its size.
QSize embedRoom(const QWidget* parent);

}  // namespace norv::richtext
