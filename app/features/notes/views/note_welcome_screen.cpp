/*
 * Fills a white pane with three centred lines that fade in and rise into place. Each label is
 * wrapped in a FadeSlideLine, an empty widget that takes the slot in the layout while the label is
 * positioned over it by hand. The first showEvent arms a timer per line; the timer starts that
 * line's tween, which feeds setProgress, and that sets the opacity and calls place. Layout moves
 * and resizes call place too, so a label keeps its offset when the pane changes size during the
 * animation.
 */
#include "app/features/notes/views/note_welcome_screen.h"

#include <QEasingCurve>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "app/common/assets.h"
#include "app/common/theme.h"
#include "app/features/authentication/views/tween.h"

namespace app {

namespace {

constexpr char kWelcomeFallbackFamily[] = "Caveat";
const char* const kWelcomeFontFiles[] = {"fonts/Caveat-Regular.ttf", "fonts/Caveat-Bold.ttf"};
constexpr QColor kWelcomeTitleColor{0x21, 0x21, 0x21};
constexpr QColor kWelcomeLinkColor = theme::color::blue;

// The last line: a link drawn with a dotted underline, which a click of the left button follows.
class WelcomeLink final : public QLabel {
public:
    WelcomeLink(const QString& text, std::function<void()> onClick)
        : QLabel(text), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        const QRect text = contentsRect();
        const int width = fontMetrics().horizontalAdvance(QLabel::text());
        const int left = text.left() + (text.width() - width) / 2;
        // Finds the baseline of vertically centred text and goes 2 pixels below it. With a height
        // of 40, a font height of 36 and a descent of 8, that is (40 + 36) / 2 - 8 + 2 = 32 below
        // the top. Both this and `left` rely on the centre alignment that FadeSlideLine sets.
        const int y = text.top() + (text.height() + fontMetrics().height()) / 2 - fontMetrics().descent() + 2;
        QPainter painter(this);
        painter.setPen(QPen(kWelcomeLinkColor, 1.5, Qt::DotLine));
        painter.drawLine(left, y, left + width, y);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_)
            onClick_();
    }

private:
    std::function<void()> onClick_;
};

}  // namespace

// One line of the pane: holds the line's place in the layout while the label, a child of the pane so that
// nothing clips it, is drawn faded and moved down from there as its animation runs. The animation goes with
// the line.
class FadeSlideLine final : public QWidget {
public:
    FadeSlideLine(QLabel* label, QWidget* pane)
        : QWidget(pane), label_(label), effect_(new QGraphicsOpacityEffect(label)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);  // taps go to the label drawn over it
        // Reparenting comes after this widget was added to the pane, so the label stacks above it.
        // It also leaves the label hidden until the pane is shown; a line added to a pane already
        // on screen would need an explicit show().
        label_->setParent(pane);
        label_->setAlignment(Qt::AlignCenter);
        label_->setGraphicsEffect(effect_);
        // Hides the label at once, so nothing flashes up before the line's timer fires.
        setProgress(0.0);
    }

    void start() {
        tween_.start([this](double t) { setProgress(t); });
    }
    double progress() const { return progress_; }
    int offset() const { return label_->y() - y(); }
    QLabel* label() const { return label_; }

    // The line has no content of its own, so the layout must size it from the label.
    QSize sizeHint() const override { return label_->sizeHint(); }
    QSize minimumSizeHint() const override { return label_->minimumSizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void moveEvent(QMoveEvent*) override { place(); }

private:
    void setProgress(double t) {
        progress_ = t;
        effect_->setOpacity(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
        place();
    }
    void place() {
        const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress_);
        // The drop shrinks along the same curve as the opacity grows. For a height of 100 it is 30
        // pixels at progress 0; at 0.5 the curve gives 0.875, so 0.3 × 100 × 0.125 = 3.75 rounds
        // to 4; at 1 it is 0.
        const int drop = static_cast<int>(std::lround(NoteWelcomeScreen::kSlide * height() * (1.0 - eased)));
        label_->setGeometry(geometry().translated(0, drop));
    }

    QLabel* label_;
    QGraphicsOpacityEffect* effect_;
    double progress_ = 0.0;
    Tween tween_{NoteWelcomeScreen::kDuration};
};

NoteWelcomeScreen::NoteWelcomeScreen(std::function<void()> onCreate, QWidget* parent)
    : QWidget(parent), onCreate_(std::move(onCreate)) {
    setObjectName(QStringLiteral("noteWelcomeScreen"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, theme::color::white);
    setPalette(background);

    const QString family = fontFamily();
    auto styled = [&family](QLabel* label, int pixelSize, bool bold, const QColor& color) {
        theme::setTextStyle(label, pixelSize, bold, color, family);
        return label;
    };
    QLabel* labels[kLines] = {
        styled(new QLabel(QStringLiteral("Hello Norvendale")), 92, true, kWelcomeTitleColor),
        styled(new QLabel(QStringLiteral("Start capturing your thoughts")), 32, false, theme::color::grey600),
        styled(new WelcomeLink(QStringLiteral("Create a new note to begin →"),
                               [this] {
                                   if (onCreate_) onCreate_();
                               }),
               28, false, kWelcomeLinkColor),
    };
    const char* names[kLines] = {"welcomeTitle", "welcomeSubtitle", "welcomeCreateLink"};

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    for (int index = 0; index < kLines; ++index) {
        labels[index]->setObjectName(QString::fromLatin1(names[index]));
        lines_[index] = new FadeSlideLine(labels[index], this);
        // Aligned lines get their hinted width instead of the pane's, so the link reacts to clicks
        // on its text and not across the whole row.
        layout->addWidget(lines_[index], 0, Qt::AlignHCenter);
    }
    layout->addStretch();
}

NoteWelcomeScreen::~NoteWelcomeScreen() = default;

QString NoteWelcomeScreen::fontFamily() {
    // The initializer of a static runs once, so the fonts are registered a single time however
    // many panes are built.
    static const QString family = [] {
        QString loaded;
        for (const char* file : kWelcomeFontFiles) {
            const int id = QFontDatabase::addApplicationFont(assetPath(QString::fromLatin1(file)));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            // The loop goes on after the first name is found because the bold file must be
            // registered too. A file that fails to load gives id -1 and no families, so it is
            // skipped.
            if (!families.isEmpty() && loaded.isEmpty()) loaded = families.first();
        }
        return loaded.isEmpty() ? QString::fromLatin1(kWelcomeFallbackFamily) : loaded;
    }();
    return family;
}

QLabel* NoteWelcomeScreen::line(int index) const {
    // at() throws for an index outside 0 to 2, here and in the two readers below.
    return lines_.at(index)->label();
}

double NoteWelcomeScreen::progress(int index) const {
    return lines_.at(index)->progress();
}

int NoteWelcomeScreen::offset(int index) const {
    return lines_.at(index)->offset();
}

void NoteWelcomeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event comes again whenever the pane returns after being hidden; the flag keeps the
    // animation from replaying.
    if (started_) return;
    started_ = true;
    // The lines overlap: with starts at 500, 700 and 900 ms and a duration of 800 ms, the first
    // ends at 1300 ms and the last at 1700 ms.
    for (int index = 0; index < kLines; ++index)
        starts_[index] = norv::Timer::singleShot(kStarts[index], [this, index] { lines_[index]->start(); });
}

}  // namespace app
