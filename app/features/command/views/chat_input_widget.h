#pragma once

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QString>
#include <chrono>
#include <functional>

class QLabel;
class QVariantAnimation;
class QPlainTextEdit;
class QToolButton;

namespace app {

class PublicPrivateSwitch;

// The globe of web search and of the note scope "전체".
QIcon globeIcon(const QColor& color);

// The input bar of a chat panel: a mode strip (which answer mode is on, the three mode toggles and, in
// note mode, the switch between all notes and the user's own) over a text field with a send button. It
// holds no chat logic: every action is a callback of its owner, which rebuilds it with new flags. It pins
// itself to the bottom of its parent, 8 px from the left, right and bottom edges.
class ChatInputWidget : public QFrame {
    Q_OBJECT
public:
    struct Options {
        std::function<void(const QString&)> onSubmitted;
        bool isWebSearchMode = false;
        bool isNoteSearchMode = false;
        bool isSpaceSearchMode = false;
        std::function<void()> onToggleWebSearch;
        std::function<void()> onToggleNoteSearch;
        std::function<void()> onToggleSpaceSearch;
        QString contextName;
        bool isPdfContext = false;
        bool isPublic = true;
        std::function<void()> onTogglePublic;
    };

    static constexpr int kMargin = 8;

    explicit ChatInputWidget(Options options, QWidget* parent);

    // New flags from the owner; the field keeps its text.
    void rebuild(Options options);
    // Puts back a message the owner refused or could not start, unless something new was typed since.
    void restoreText(const QString& text);

    QString activeSearchModeText() const;
    QColor activeSearchModeColor() const;

    QPlainTextEdit* field() const { return field_; }
    QToolButton* sendButton() const { return send_; }
    QToolButton* webToggle() const { return web_; }
    QToolButton* noteToggle() const { return note_; }
    QToolButton* spaceToggle() const { return space_; }
    QLabel* badgeLabel() const { return badgeLabel_; }
    QLabel* pdfTag() const { return autoTag_; }
    PublicPrivateSwitch* publicSwitch() const { return switch_; }

    // Sends the field's text, trimmed, unless that is empty; then clears the field.
    void submitMessage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();
    void place();
    void fitField();

    Options options_;
    QLabel* pdfIcon_;
    QLabel* badgeLabel_;
    QLabel* autoTag_;
    QWidget* badge_;
    QToolButton* web_;
    QToolButton* note_;
    QToolButton* space_;
    PublicPrivateSwitch* switch_;
    QPlainTextEdit* field_;
    QToolButton* send_;
};

// The dark pill of the note scope: a globe and "전체" when all notes are searched, a person and "내 노트만"
// otherwise, and a small switch whose track alone reacts to a tap.
class PublicPrivateSwitch : public QWidget {
    Q_OBJECT
public:
    explicit PublicPrivateSwitch(QWidget* parent = nullptr);
    void setPublic(bool isPublic);
    bool isPublic() const { return public_; }
    // The label of the user's own notes ("내 노트만" unless set).
    void setPrivateLabel(QString label);
    static constexpr std::chrono::milliseconds kKnobSlide{200};
    // The knob slides to its side in `duration` (kKnobSlide unless set; 0: at once).
    void setKnobSlide(std::chrono::milliseconds duration);
    // Where the knob is: 0 at the left (own notes), 1 at the right (all notes).
    double knobPosition() const;
    QString label() const;
    QRect trackRect() const;
    QSize sizeHint() const override;

signals:
    void trackTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool public_ = true;
    QString privateLabel_ = QStringLiteral("내 노트만");
    std::chrono::milliseconds slide_ = kKnobSlide;
    QVariantAnimation* knob_ = nullptr;
};

}  // namespace app
