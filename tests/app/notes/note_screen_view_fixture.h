#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "app/features/notes/views/note_screen/note_screen.h"
#include "tests/app/notes/note_screen_fixture.h"

namespace app::test {

// The note screen itself, shown at 1200 × 800, with every notification of its state recorded.
class NoteScreenViewFixture : public NoteScreenFixture {
protected:
    void TearDown() override {
        screen.reset();
        NoteScreenFixture::TearDown();
    }

    NoteScreen& open() {
        // Held while the screen is made, so that no notification of the start-up loads goes unrecorded.
        const std::unique_ptr<WorkerGate> gate = holdWorker();
        screen = std::make_unique<NoteScreen>();
        record(screen->state());
        screen->resize(1200, 800);
        screen->show();
        return *screen;
    }

    template <typename W = QWidget>
    W* child(const QString& name) const {
        return screen->findChild<W*>(name);
    }

    std::unique_ptr<NoteScreen> screen;
};

}  // namespace app::test
