/*
 * Lets the user filter by one tag: a button folds a panel open and shut, and the panel lists a
 * chip for each tag matching the search text. New tags and edits to the search field both lead to
 * showChips, which rebuilds the chips from the stored colours, selection and search text. A tap on
 * a chip only reports the wanted selection through the callback; the stored selection changes when
 * the caller passes it back with setTags.
 */
#include "app/features/notes/views/tag_toggle_button.h"

#include <QAction>
#include <QFrame>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/common/icons.h"
#include "app/common/theme.h"

namespace app {

namespace {

constexpr QColor kTagButtonBackground{0, 0, 0, 179};  // 70 % black
constexpr QColor kTagPanelBackground{0, 0, 0, 230};   // 90 % black
constexpr QColor kTagChipBackground{0, 0, 0, 51};     // 20 % black
constexpr QColor kTagSelectedText = theme::color::grey900;
constexpr int kTagSwatch = 12;
constexpr int kTagChipTextWidth = 180;

// Drawn at 24 by 24 device pixels with a ratio of 2, so the painter works in 12 by 12 logical
// units and the swatch stays sharp on high-density screens.
QIcon tagSwatch(const QColor& color) {
    QPixmap pixmap(kTagSwatch * 2, kTagSwatch * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(0, 0, kTagSwatch, kTagSwatch), 3, 3);
    return QIcon(pixmap);
}

}  // namespace

// Members are initialised in the order the header declares them, so `chipBox_` must stay ahead of
// `chipLayout_`, which is built on it.
TagToggleButton::TagToggleButton(QMap<QString, QColor> tagColors, std::optional<QString> selectedTag,
                                 Select onSelect, QWidget* parent)
    : QWidget(parent),
      tagColors_(std::move(tagColors)),
      selectedTag_(std::move(selectedTag)),
      onSelect_(std::move(onSelect)),
      toggle_(new QPushButton(QStringLiteral("Tags"))),
      panel_(new QFrame),
      search_(new QLineEdit),
      clear_(nullptr),
      list_(new QScrollArea),
      chipBox_(new QWidget),
      chipLayout_(new QVBoxLayout(chipBox_)) {
    setObjectName(QStringLiteral("tagToggleButton"));

    toggle_->setObjectName(QStringLiteral("tagToggle"));
    toggle_->setCursor(Qt::PointingHandCursor);
    toggle_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px;"
                       " padding: 6px 12px; }")
            .arg(theme::css(kTagButtonBackground)));
    connect(toggle_, &QPushButton::clicked, this, [this] { toggle(); });

    panel_->setObjectName(QStringLiteral("tagPanel"));
    panel_->setFixedWidth(kPanelWidth);
    panel_->setMaximumHeight(kPanelMaxHeight);
    panel_->setStyleSheet(QStringLiteral("QFrame#tagPanel { background: %1; border-radius: %2px; }")
                              .arg(theme::css(kTagPanelBackground))
                              .arg(theme::size::tagPanelRadius));

    search_->setObjectName(QStringLiteral("tagSearch"));
    search_->setPlaceholderText(QStringLiteral("Search tags..."));
    search_->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: transparent; }"));
    QPalette hints = search_->palette();
    hints.setColor(QPalette::PlaceholderText, theme::color::white70);
    search_->setPalette(hints);
    search_->addAction(icons::search(theme::color::white70), QLineEdit::LeadingPosition);
    clear_ = search_->addAction(icons::clear(theme::color::white70), QLineEdit::TrailingPosition);
    clear_->setObjectName(QStringLiteral("tagSearchClear"));
    clear_->setVisible(false);
    // Clearing the field fires textChanged, so the handler below also empties `searchText_`, hides
    // this action and rebuilds the chips.
    connect(clear_, &QAction::triggered, this, [this] { search_->clear(); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        searchText_ = text;
        clear_->setVisible(!text.isEmpty());
        showChips();
    });

    chipLayout_->setContentsMargins(0, 0, 0, 0);
    chipLayout_->setSpacing(6);
    chipBox_->setObjectName(QStringLiteral("tagChips"));
    chipBox_->setStyleSheet(QStringLiteral("QWidget#tagChips { background: transparent; }"));
    list_->setObjectName(QStringLiteral("tagList"));
    theme::setSeeThroughScroll(list_, chipBox_);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(12, 12, 12, 12);
    panelLayout->setSpacing(8);
    panelLayout->addWidget(search_);
    panelLayout->addWidget(list_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kPanelGap);
    layout->addWidget(toggle_, 0, Qt::AlignLeft);
    layout->addWidget(panel_, 0, Qt::AlignLeft);
    layout->addStretch();

    panel_->setVisible(false);
    refreshToggle();
    showChips();
}

TagToggleButton::~TagToggleButton() = default;

// Needed after a reported selection too, or the chips keep showing the old one. The search text
// still applies, so a new tag that does not match it gets no chip.
void TagToggleButton::setTags(QMap<QString, QColor> tagColors, std::optional<QString> selectedTag) {
    tagColors_ = std::move(tagColors);
    selectedTag_ = std::move(selectedTag);
    showChips();
}

QStringList TagToggleButton::chipTags() const {
    QStringList tags;
    for (const QPushButton* chip : chips_) tags.append(chip->property("tag").toString());
    return tags;
}

QStringList TagToggleButton::visibleTags(const QMap<QString, QColor>& tagColors, const QString& search) {
    // An empty search matches every tag. For example, "AL" becomes "al" and finds both "Algebra"
    // and "final".
    const QString needle = search.toLower();
    QStringList tags;
    for (auto it = tagColors.cbegin(); it != tagColors.cend(); ++it)
        if (it.key().toLower().contains(needle)) tags.append(it.key());
    // The comparison is by code unit and case-sensitive, so "Zoo" comes before "algebra".
    std::sort(tags.begin(), tags.end());
    return tags;
}

QColor TagToggleButton::colorOf(const QMap<QString, QColor>& tagColors, const QString& tag) {
    // A tag absent from the map yields a default QColor, which is invalid and so takes the same
    // fallback as an invalid entry.
    const QColor color = tagColors.value(tag);
    return color.isValid() ? color : theme::color::blueGrey700;
}

void TagToggleButton::toggle() {
    expanded_ = !expanded_;
    refreshToggle();
}

void TagToggleButton::refreshToggle() {
    toggle_->setIcon(expanded_ ? icons::collapse(theme::color::white) : icons::tag(theme::color::white));
    panel_->setVisible(expanded_);
    // The size hint leaves out a hidden panel, so the widget must be resized after the change of
    // visibility to grow or shrink with it.
    adjustSize();
}

// Rebuilds the whole list. The first loop deletes just the layout items, including the stretch
// left by the last run; the buttons themselves are still children of `chipBox_` and are dealt with
// next.
void TagToggleButton::showChips() {
    // Later, not now: the tap that led here may still be inside one of these chips.
    while (QLayoutItem* item = chipLayout_->takeAt(0)) delete item;
    for (QPushButton* chip : std::as_const(chips_)) {
        // Hidden at once, because deletion waits for the event loop and the old chips would
        // otherwise stay visible among the new ones.
        chip->hide();
        chip->deleteLater();
    }
    chips_.clear();
    for (const QString& tag : visibleTags(tagColors_, searchText_)) {
        const QColor color = colorOf(tagColors_, tag);
        const bool selected = selectedTag_ == tag;
        auto* chip = new QPushButton(chipBox_);
        chip->setObjectName(QStringLiteral("tagChip"));
        chip->setProperty("tag", tag);
        chip->setProperty("selected", selected);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setIcon(tagSwatch(color));
        chip->setIconSize(QSize(kTagSwatch, kTagSwatch));
        // The button shows at most 180 pixels of text; the full tag remains in the property and
        // the tooltip.
        chip->setText(chip->fontMetrics().elidedText(tag, Qt::ElideRight, kTagChipTextWidth));
        chip->setToolTip(tag);
        chip->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 4px 8px; border-radius: 8px;"
                           " color: %1; background: %2; border: 1px solid %3; }")
                .arg(theme::css(selected ? kTagSelectedText : theme::color::white),
                     theme::css(selected ? color : kTagChipBackground), theme::css(color)));
        // `tag` is captured by value because the click comes after the loop variable is gone,
        // while `selectedTag_` is read at the time of the click.
        connect(chip, &QPushButton::clicked, this, [this, tag] {
            // A second tap on the selected tag clears the filter.
            const std::optional<QString> next =
                selectedTag_ == tag ? std::nullopt : std::optional<QString>(tag);
            if (onSelect_) onSelect_(next);
        });
        chipLayout_->addWidget(chip);
        chips_.append(chip);
    }
    // Takes up the spare height, so a few chips sit at the top instead of spreading out.
    chipLayout_->addStretch();
}

}  // namespace app
