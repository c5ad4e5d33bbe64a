/*
 * Provides the frame that settings sections derive from: a clickable header over a body that is
 * shown or hidden. Subclasses fill the body through body() and bodyWidget(), while header clicks
 * and outside callers both go through setExpanded, which keeps flag, visibility and arrow
 * together.
 */
#include "app/features/settings/views/expandable_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/theme.h"

namespace app {

ExpandableSection::ExpandableSection(const QString& icon, const QString& title, QWidget* parent)
    : QFrame(parent),
      header_(new QPushButton(this)),
      title_(new QLabel(title, header_)),
      subtitle_(new QLabel(header_)),
      arrow_(new QLabel(header_)),
      body_(new QWidget(this)),
      bodyLayout_(new QVBoxLayout(body_)) {
    header_->setObjectName(QStringLiteral("sectionHeader"));
    header_->setFlat(true);
    header_->setCursor(Qt::PointingHandCursor);
    // A push button takes its size hint from its own text and icon, not from the labels laid out
    // inside it, so the row needs this minimum height.
    header_->setMinimumHeight(56);
    header_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; }"));

    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(16);
    // An empty icon adds no label, so the title moves to the left edge without a gap.
    if (!icon.isEmpty()) {
        auto* symbol = new QLabel(icon, header_);
        symbol->setObjectName(QStringLiteral("sectionIcon"));
        symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(symbol);
    }
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    title_->setObjectName(QStringLiteral("sectionTitle"));
    subtitle_->setObjectName(QStringLiteral("sectionSubtitle"));
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::color::grey600)));
    // A hidden label takes no room in the layout; setSubtitle shows it once there is text.
    subtitle_->hide();
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    arrow_->setText(QStringLiteral("▾"));
    row->addWidget(arrow_);
    // The labels cover most of the button. Letting mouse events through them makes a click on the
    // title or arrow reach the header.
    for (QLabel* label : {title_, subtitle_, arrow_}) label->setAttribute(Qt::WA_TransparentForMouseEvents);

    bodyLayout_->setContentsMargins(16, 0, 16, 12);
    bodyLayout_->setSpacing(8);
    body_->setObjectName(QStringLiteral("sectionBody"));
    // Has to match the initial expanded_ of false and the downward arrow set above.
    body_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(body_);

    connect(header_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
}

QString ExpandableSection::title() const {
    return title_->text();
}

QString ExpandableSection::subtitle() const {
    return subtitle_->text();
}

void ExpandableSection::setSubtitle(const QString& text) {
    subtitle_->setText(text);
    subtitle_->setVisible(!text.isEmpty());
}

// Safe to repeat with the same value, since it sets all three parts outright. The content is only
// hidden, not destroyed, so whatever was typed there survives closing.
void ExpandableSection::setExpanded(bool expanded) {
    expanded_ = expanded;
    body_->setVisible(expanded);
    arrow_->setText(expanded ? QStringLiteral("▴") : QStringLiteral("▾"));
}

}  // namespace app
