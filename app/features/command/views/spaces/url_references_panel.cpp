/*
 * Shows the web links of a chat answer in a side panel, as cards under a heading for cited sources
 * and one for search results. The model flattens the response into heading, card and gap rows
 * once, in its constructor, and the delegate tells them apart by which roles carry a value.
 * ReferencePanelFrame supplies the title, the close button and an empty content layout, which
 * UrlReferencesPanel fills with the list. A click on a card passes its URL to the launcher, and a
 * failed launch is written to the console.
 */
#include "app/features/command/views/spaces/url_references_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/console.h"
#include "app/common/services/url_launcher_service.h"
#include "app/common/theme.h"

namespace app {

namespace {

constexpr int kHeadingHeight = 32;
constexpr int kGapHeight = 24;
// Shared by sizeHint and paint: the height reserved for a snippet and the number of lines drawn
// have to agree.
constexpr int kSnippetLines = 3;

class UrlCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Tests for a gap first, then a heading, and treats the rest as cards. With a font height and
    // line spacing of 16, a card takes 24 + 16 = 40, or 40 + 6 + 48 = 94 with a snippet. A short
    // snippet reserves three lines as well, so the text need not be measured here.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.data(UrlReferenceModel::GapRole).toBool()) return {option.rect.width(), kGapHeight};
        if (!index.data(UrlReferenceModel::HeadingRole).toString().isEmpty())
            return {option.rect.width(), kHeadingHeight};
        const QFontMetrics metrics(option.font);
        const bool snippet = !index.data(UrlReferenceModel::SnippetRole).toString().isEmpty();
        return {option.rect.width(),
                24 + metrics.height() + (snippet ? 6 + metrics.lineSpacing() * kSnippetLines : 0)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Leaves before save, so there is nothing to restore.
        if (index.data(UrlReferenceModel::GapRole).toBool()) return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QFont font = option.font;
        const QString heading = index.data(UrlReferenceModel::HeadingRole).toString();
        if (!heading.isEmpty()) {
            font.setBold(true);
            painter->setFont(font);
            painter->setPen(theme::color::grey400);
            painter->drawText(option.rect.adjusted(12, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, heading);
            painter->restore();
            return;
        }
        const QRect card = option.rect.adjusted(8, 4, -8, -4);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x2A, 0x2A, 0x2A));
        painter->drawRoundedRect(card, 8, 8);
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(theme::color::lightBlue);
        const QFontMetrics bold(font);
        const QRect title(card.left() + 10, card.top() + 8, card.width() - 20, bold.height());
        painter->drawText(
            title, Qt::AlignLeft | Qt::AlignVCenter,
            bold.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, title.width()));
        const QString snippet = index.data(UrlReferenceModel::SnippetRole).toString();
        if (!snippet.isEmpty()) {
            font.setBold(false);
            // pixelSize is -1 when the font was set in points, and 11 is used then. Otherwise the
            // snippet is one pixel smaller than the title but not below 10: 13 becomes 12, and 10
            // stays 10.
            font.setPixelSize(std::max(10, font.pixelSize() > 0 ? font.pixelSize() - 1 : 11));
            painter->setFont(font);
            painter->setPen(theme::color::grey400);
            const QRect text(title.left(), title.bottom() + 6, title.width(),
                             card.bottom() - title.bottom() - 10);
            // The text arrives already broken into lines, so drawText gets no wrap flag and
            // follows the newlines alone.
            painter->drawText(
                text, Qt::AlignLeft | Qt::AlignTop,
                cardLines(snippet, QFontMetrics(font), text.width(), kSnippetLines).join(u'\n'));
        }
        painter->restore();
    }
};

}  // namespace

// Lays out the header and leaves the content layout empty for the derived panel. The close button
// merely calls the callback: the frame does not hide or delete itself.
ReferencePanelFrame::ReferencePanelFrame(const QString& title, std::function<void()> onClose, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("referencePanel"));
    setFixedWidth(kWidth);
    // The first rule selects by object name, so it applies only as long as the name set above
    // matches it.
    setStyleSheet(
        QStringLiteral("#referencePanel { background: #121212; border-left: 1px solid #424242; }"
                       "QLabel { color: white; } QListView { background: transparent; border: none; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 8, 0);
    title_ = new QLabel(title);
    QFont font = title_->font();
    font.setPixelSize(16);
    font.setBold(true);
    title_->setFont(font);
    close_ = new QToolButton;
    close_->setText(QStringLiteral("✕"));
    close_->setAutoRaise(true);
    header->addWidget(title_);
    header->addStretch();
    header->addWidget(close_);
    layout->addLayout(header);
    content_ = new QVBoxLayout;
    // The stretch of 1 gives the content the height left under the header.
    layout->addLayout(content_, 1);
    connect(close_, &QToolButton::clicked, this, [onClose = std::move(onClose)] {
        // An empty std::function throws when called, so a panel made without a callback ignores
        // the click.
        if (onClose) onClose();
    });
}

// Breaks at the last character that fits, not at a word. If three characters fit and two lines are
// allowed, "abcdefgh" gives "abc", then "defgh" cut with an ellipsis. Taking at least one
// character per line keeps the loop moving when the width is tiny.
QStringList cardLines(const QString& text, const QFontMetrics& metrics, int width, int maxLines) {
    QString rest = text.simplified();
    QStringList lines;
    while (!rest.isEmpty() && lines.size() < maxLines) {
        int fit = 1;
        while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width) ++fit;
        QString line = rest.left(fit);
        rest = rest.mid(fit).trimmed();
        // Text left over after the last line is joined back on, so that elidedText sees an
        // overflow and adds the ellipsis; a text that ends exactly here stays unmarked.
        if (lines.size() == maxLines - 1 && !rest.isEmpty())
            line = metrics.elidedText(line + rest, Qt::ElideRight, width);
        lines.append(line);
    }
    return lines;
}

QString ReferencePanelFrame::title() const {
    return title_->text();
}

// Builds nothing; it tells whether a link deserves a card. One without a title or URL, or whose
// title is "error" in any letter case, is left out.
bool UrlReferencesPanel::_buildUrlCard(const UrlInfo& link) {
    return !link.title.isEmpty() && link.title.toLower() != QLatin1String("error") && !link.url.isEmpty();
}

// Matches the whole snippet, so "Error" is dropped while "Error 404" is kept.
std::optional<QString> UrlReferencesPanel::cardSnippet(const UrlInfo& link) {
    if (link.snippet.isEmpty() || link.snippet.toLower() == QLatin1String("error")) return std::nullopt;
    return link.snippet;
}

// Two cited links and one search result, with usable titles and URLs, become six rows: heading,
// two cards, gap, heading, card. The rows are filled before a view can be attached, so no insert
// signals are needed.
UrlReferenceModel::UrlReferenceModel(const ChatResponse& response, QObject* parent)
    : QAbstractListModel(parent) {
    const auto addCards = [this](const QList<UrlInfo>& links) {
        // The empty heading and the false gap flag are what mark a row as a card.
        for (const UrlInfo& link : links)
            if (UrlReferencesPanel::_buildUrlCard(link)) rows_.append({QString(), link, false});
    };
    if (!response.referencedUrls.isEmpty()) {
        rows_.append({QStringLiteral("인용된 출처"), {}, false});
        addCards(response.referencedUrls);
        rows_.append({QString(), {}, true});
    }
    if (!response.searchResultUrls.isEmpty()) {
        rows_.append({QStringLiteral("검색 결과"), {}, false});
        addCards(response.searchResultUrls);
    }
}

int UrlReferenceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant UrlReferenceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Row& row = rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return row.link.title;
        case HeadingRole:
            return row.heading;
        case UrlRole:
            return row.link.url;
        case SnippetRole:
            // A dropped snippet becomes an empty string, which the delegate takes as no snippet in
            // both its height and its painting.
            return UrlReferencesPanel::cardSnippet(row.link).value_or(QString());
        case GapRole:
            return row.gap;
        default:
            return {};
    }
}

// The model copies the links it needs while it is being constructed, so the response may end with
// this constructor. The list gets its parent when it joins the content layout; the delegate is
// parented to the list explicitly because setItemDelegate does not take ownership.
UrlReferencesPanel::UrlReferencesPanel(ChatResponse response, std::function<void()> onClose, QWidget* parent)
    : ReferencePanelFrame(QStringLiteral("참고문헌"), std::move(onClose), parent),
      list_(new QListView),
      model_(new UrlReferenceModel(response, this)) {
    list_->setModel(model_);
    list_->setItemDelegate(new UrlCardDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    content()->addWidget(list_);
    connect(list_, &QListView::clicked, this, [](const QModelIndex& index) {
        const QString url = index.data(UrlReferenceModel::UrlRole).toString();
        // Heading and gap rows hold a default link with no URL, so clicking them does nothing. The
        // task is not awaited; the launch carries on by itself.
        if (!url.isEmpty()) _launchUrl(url);
    });
}

// Takes the URL by value so the coroutine keeps its own copy across the suspension, when the
// caller's string is already gone. Being static, it does not depend on the panel still being open
// when the launch finishes.
QCoro::Task<void> UrlReferencesPanel::_launchUrl(QString url) {
    // Only through the launcher: web links only, never a file or another program's scheme.
    auto launching = UrlLauncherService::launch(url, nullptr);
    const bool opened = co_await launching;
    if (!opened) printLine(QStringLiteral("Error launching URL: Could not launch ") + url);
}

}  // namespace app
