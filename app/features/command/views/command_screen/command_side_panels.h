#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/common/models/note_reference.h"
#include "app/common/services/chat_stream_types.h"

namespace app {

// What the knowledge-spaces views hand the chat screen: the space picker and the four side panels. The
// screen owns when each shows and how wide it is; a piece that is not given leaves its control hidden and
// its slot empty.
struct CommandSidePanels {
    // Opens the picker as a modal dialog over `over`: the ticked space ids, or none when dismissed.
    std::function<QCoro::Task<std::optional<QStringList>>(QWidget* over)> pickSpaces;
    // Each builds its panel anew for what it is given; `close` and `toggle` report to the screen.
    std::function<QWidget*(const ChatResponse& links, std::function<void()> close)> urlReferences;
    std::function<QWidget*(const QList<NoteReference>& notes, std::function<void()> close)> noteReferences;
    std::function<QWidget*(const QStringList& spaceIds, bool collapsed, std::function<void()> toggle)>
        spaceFiles;
    std::function<QWidget*(bool collapsed, std::function<void()> toggle)> webContent;
    // Collapses or expands a space files or web content panel built before; it keeps what it holds.
    std::function<void(QWidget* panel, bool collapsed)> setCollapsed;
    // Tells `listed` the ids of all the spaces the user can choose, once they are read and after every
    // change, while `owner` and the returned object live.
    std::function<QObject*(QObject* owner, std::function<void(const QStringList& spaceIds)> listed)>
        watchSpaces;
};

// The width of the space files or web content slot in a window `windowWidth` wide: collapsed
// clamp(0.05 W, 20, 60), expanded clamp(0.2 W, 50, 400), not shown 0.
int sideSlotWidth(int windowWidth, bool shown, bool collapsed);

// A slot of the side-panel row whose width moves to its target over 400 ms, ease-in-out, its content
// clipped to it. The content is laid out at the target width, so it does not reflow while the slot moves.
class SidePanelSlot : public QWidget {
    Q_OBJECT
public:
    explicit SidePanelSlot(QWidget* parent = nullptr);

    // Moves to `width`; at once without `animated`.
    void setTargetWidth(int width, bool animated = true);
    int targetWidth() const { return target_; }
    // Puts `content` in the slot (the slot owns it); null empties it.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    QSize sizeHint() const override;

signals:
    void widthChanged(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QVariantAnimation animation_;
    QWidget* content_ = nullptr;
    int target_ = 0;
};

}  // namespace app
