#pragma once

#include <QColor>
#include <QLabel>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>

#include "app/common/widgets/link_embed_view.h"
#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/note_model.h"
#include "platform/richtext/view/embed_builder.h"

namespace app {

// A tap on a link view with the text it hands on (an id, or a file name).
using LinkTapHandler = std::function<void(const QString&)>;

// "noteLink": the linked note's current title, looked up when the view is built from the lists the
// getters give at that time.
class NoteLinkEmbedBuilder : public norv::richtext::EmbedBuilder {
public:
    NoteLinkEmbedBuilder(LinkTapHandler onTap, std::function<QList<NoteModel>()> ownNotes,
                         std::function<QList<NoteModel>()> accessibleNotes);
    QString key() const override;
    QWidget* build(const norv::richtext::EmbedContext& context, QWidget* parent) override;

private:
    LinkTapHandler onTap_;
    std::function<QList<NoteModel>()> ownNotes_;
    std::function<QList<NoteModel>()> accessibleNotes_;
};

// "canvasLink": the linked canvas's current title (own canvases first, then accessible ones).
class CanvasLinkEmbedBuilder : public norv::richtext::EmbedBuilder {
public:
    CanvasLinkEmbedBuilder(LinkTapHandler onTap, std::function<QList<CanvasModel>()> ownCanvases,
                           std::function<QList<CanvasModel>()> accessibleCanvases);
    QString key() const override;
    QWidget* build(const norv::richtext::EmbedContext& context, QWidget* parent) override;

private:
    LinkTapHandler onTap_;
    std::function<QList<CanvasModel>()> ownCanvases_;
    std::function<QList<CanvasModel>()> accessibleCanvases_;
};

// "pdfLink": the stored file name as it is; a tap always hands it on.
class PdfLinkEmbedBuilder : public norv::richtext::EmbedBuilder {
public:
    explicit PdfLinkEmbedBuilder(LinkTapHandler onTap);
    QString key() const override;
    QWidget* build(const norv::richtext::EmbedContext& context, QWidget* parent) override;

private:
    LinkTapHandler onTap_;
};

// "hr": a light-grey line 1 pixel thick across the text, 12 pixels of room above and below.
class HorizontalRuleEmbedBuilder : public norv::richtext::EmbedBuilder {
public:
    static constexpr int kMargin = 12;
    static inline const QColor kColor{0xBD, 0xBD, 0xBD};

    QString key() const override;
    bool expanded() const override { return true; }
    QWidget* build(const norv::richtext::EmbedContext& context, QWidget* parent) override;
};

}  // namespace app
