#pragma once

#include <QColor>
#include <QJsonValue>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/common/note_viewer_readers.h"
#include "platform/richtext/attribute.h"
#include "platform/richtext/view/embed_builder.h"

namespace app {

class CustomLoadingIndicator;
class PictureBudget;
class ViewPicture;

// The two read-only viewers of a stored note draw its embeds apart: the note preview (underlined link
// texts, a note link that taps) and the space-note viewer (dark boxes, link chips that do not tap).
enum class ReadOnlyEmbedVariant { Preview, SpaceNote };

// A tap on a preview's note link: the tapped view, the note id (empty when the link holds only a title)
// and the title.
using NoteLinkTap = std::function<void(QWidget* context, const QString& noteId, const QString& title)>;

// Which pictures an image embed of a viewer may show: stored ones at their addresses, and also local files
// this client inserted into a note (a note's own pictures before its save), or addresses only (content
// another user wrote, such as a board post, where a local path is never read).
enum class ReadOnlyImageSources { AddressesAndInsertedFiles, AddressesOnly };

// "image": the picture of the URL (data beginning with "http") or of a local file this client inserted,
// fitted into width × height from the embed's attributes, that box fitted into the view; a placeholder box
// when it cannot be shown. The document's pictures share one budget (PictureBudget).
class ReadOnlyImageView;

class ReadOnlyImageEmbedBuilder : public norv::richtext::EmbedBuilder {
public:
    static constexpr double kDefaultWidth = 300;
    static constexpr double kDefaultHeight = 200;

    explicit ReadOnlyImageEmbedBuilder(
        ReadOnlyEmbedVariant variant = ReadOnlyEmbedVariant::Preview,
        ReadOnlyImageSources sources = ReadOnlyImageSources::AddressesAndInsertedFiles);
    QString key() const override;
    QWidget* build(const norv::richtext::EmbedContext& context, QWidget* parent) override;

    // The attribute `name` when it is a number; `fallback` for anything else (absent, text, ...).
    static double _getDoubleAttribute(const norv::richtext::Attributes& attributes, const QString& name,
                                      double fallback);

    // What the document's pictures hold together.
    const std::shared_ptr<PictureBudget>& budget() const { return budget_; }

private:
    ReadOnlyEmbedVariant variant_;
    ReadOnlyImageSources sources_;
    std::shared_ptr<PictureBudget> budget_;
};

// "noteLink": the preview draws the title as blue underlined link text that taps through `onTap`; the
// space-note viewer a blue chip of the raw data.
class ReadOnlyNoteLinkEmbedBuilder : public norv::richtext::EmbedBuilder {
public:
    explicit ReadOnlyNoteLinkEmbedBuilder(NoteLinkTap onTap,
                                          ReadOnlyEmbedVariant variant = ReadOnlyEmbedVariant::Preview);
    QString key() const override;
    QWidget* build(const norv::richtext::EmbedContext& context, QWidget* parent) override;
    QString toPlainText(const norv::richtext::Embed& embed) const override;

private:
    NoteLinkTap onTap_;
    ReadOnlyEmbedVariant variant_;
};

// What the canvas and PDF link builders share: the raw data in one colour, as underlined text in the preview
// or a chip in the space-note viewer; "[" + label + ": " + data + "]" as the preview's plain text. No tap.
class ReadOnlyDataLinkEmbedBuilder : public norv::richtext::EmbedBuilder {
public:
    QString key() const override;
    QWidget* build(const norv::richtext::EmbedContext& context, QWidget* parent) override;
    QString toPlainText(const norv::richtext::Embed& embed) const override;

protected:
    struct Look {
        QString key;
        QColor color;
        QString plainLabel;
        QString chipName;
        bool pdfIcon = false;
    };
    ReadOnlyDataLinkEmbedBuilder(Look look, ReadOnlyEmbedVariant variant);

private:
    Look look_;
    ReadOnlyEmbedVariant variant_;
};

// "canvasLink": the raw data, purple.
class ReadOnlyCanvasLinkEmbedBuilder : public ReadOnlyDataLinkEmbedBuilder {
public:
    explicit ReadOnlyCanvasLinkEmbedBuilder(ReadOnlyEmbedVariant variant = ReadOnlyEmbedVariant::Preview);
};

// "pdfLink": the file name, red; the chip has a PDF icon.
class ReadOnlyPdfLinkEmbedBuilder : public ReadOnlyDataLinkEmbedBuilder {
public:
    explicit ReadOnlyPdfLinkEmbedBuilder(ReadOnlyEmbedVariant variant = ReadOnlyEmbedVariant::Preview);
};

// "hr": a grey line 1 px thick across the text with 16 px above and below; both viewers.
class ReadOnlyHrEmbedBuilder : public norv::richtext::EmbedBuilder {
public:
    static constexpr int kMargin = 16;

    QString key() const override;
    bool expanded() const override { return true; }
    QWidget* build(const norv::richtext::EmbedContext& context, QWidget* parent) override;
};

// The five builders of a viewer: note link (tapping through `onNoteLinkTap` in the preview), canvas link,
// PDF link, image and rule.
std::vector<std::shared_ptr<norv::richtext::EmbedBuilder>> readOnlyEmbedBuilders(
    ReadOnlyEmbedVariant variant, NoteLinkTap onNoteLinkTap = {});

// What an image embed shows: its picture fitted into its box, a stand-in while it loads, or the box of a
// picture that cannot be shown.
class ReadOnlyImageView : public QWidget {
    Q_OBJECT
public:
    enum class State { Loading, Shown, Failed };

    // `asked`: the size the embed names; the box is that, fitted into the view `parent`. The picture is
    // fetched once the view is first painted; with a budget, only as much is held as it allows.
    ReadOnlyImageView(const QString& source, QSizeF asked, ReadOnlyEmbedVariant variant, QWidget* parent,
                      ReadOnlyImageSources sources = ReadOnlyImageSources::AddressesAndInsertedFiles,
                      std::shared_ptr<PictureBudget> budget = {});
    ~ReadOnlyImageView() override;

    State state() const { return state_; }
    QSizeF box() const;
    QSize sizeHint() const override;
    // The decoded picture held (null while none is).
    const QPixmap& picture() const;
    // Lets the picture go; it is fetched again when the view is painted next.
    void releasePicture();

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setState(State state);
    void pictureChanged();

    ReadOnlyEmbedVariant variant_;
    State state_ = State::Loading;
    ViewPicture* picture_ = nullptr;
    CustomLoadingIndicator* spinner_ = nullptr;
};

}  // namespace app
