/*
 * Freezes a save of the space edit dialog halfway and checks what both of its tabs show meanwhile.
 * A local transcript server holds its answer, so the save stays at its one queued video while the
 * status text, the disabled buttons and the pixels of the progress panel are examined. The answer
 * is released at the end and the save awaited, so no work is left running when the dialog and the
 * servers go away.
 */
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include "app/common/theme.h"
#include "app/features/command/views/spaces/source_list.h"
#include "app/features/command/views/spaces/space_edit_dialog.h"
#include "app/space_notes_bridge.h"
#include "tests/app/command/space_rows.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/fake_transcript_server.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::areaOn;
using norv::test::countIn;
using norv::test::near;
using norv::test::settledPicture;

// Grabs the widget once something is painted and keeps the picture beside the test program under
// the given name, so two grabs in one test need different names.
QImage editPicture(QWidget& root, const QString& name) {
    const QImage image =
        settledPicture(root, [](const QImage& shown) { return norv::test::showsSomething(shown); });
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/%1.png").arg(name));
    return image;
}

class SpaceEditScreenshotTest : public AppFixture {};

// Both tabs of the edit dialog while its save waits on a video: the status line over the blue running bar
// above the tabs, the queued video in the sources tab, "저장" greyed out.
TEST_F(SpaceEditScreenshotTest, BothTabsShowTheSaveInProgress) {
    const QString ann = addUser(kEmail, QStringLiteral("ann"));
    const QString spaceId = addSpaceRow(ann, QStringLiteral("team"), QStringLiteral("members_only"));
    // Gives the space one stored file, so that the sources tab has a list with text to count
    // later.
    wait(backend()
             .from(QStringLiteral("space_files"))
             .insert(QJsonObject{{"file_id", "f1"}, {"space_id", spaceId}, {"file_name", "보고서.pdf"}})
             .execute());
    norv::test::FakeTranscriptServer transcripts;
    norv::test::FakeOEmbedServer oembed;
    // Set before the save starts; otherwise the answer could arrive and the save finish before the
    // grabs.
    transcripts.reply.hold = true;
    SpaceModel space;
    space.id = spaceId;
    space.title = QStringLiteral("팀 공간");
    space.description = QStringLiteral("분기 보고서 모음");
    space.storageId = QStringLiteral("team");
    space.ownerId = ann;
    space.visibility = QStringLiteral("members_only");
    space.category = QStringLiteral("재무");
    // Both addresses point at the local servers, so the video's lookups do not leave the machine.
    SpaceEditWork::Services services;
    services.transcriptBaseUrl = transcripts.baseUrl().toString();
    services.oEmbedEndpoint = oembed.endpoint();
    // Declared after the servers and therefore destroyed before them.
    SpaceEditDialog dialog(space, makeSpaceNotesAccess(), nullptr, services);
    dialog.resize(900, 700);
    dialog.show();
    // Members and stored files load independently, and both must be in before the save begins.
    ASSERT_TRUE(waitUntil([&] { return !dialog.membersLoading() && dialog.storedFiles().hasValue(); }));
    // Put straight into the work's queue, bypassing the dialog's input.
    dialog.work()->pendingYouTubeUrls.append(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"));
    // The task is kept and not awaited yet: with the server holding its answer, waiting here would
    // block the test.
    auto saving = dialog._onSaveChanges();
    // The first request proves that the save has reached the video, so the status line can be
    // read.
    ASSERT_TRUE(transcripts.http.waitForRequests(1));
    EXPECT_EQ(dialog.processingStatus()->text(),
              QStringLiteral("YouTube 처리 중 (1/1): https://youtu.be/dQw4w9WgXcQ"));
    EXPECT_FALSE(dialog.saveButton()->isEnabled());
    EXPECT_FALSE(dialog.cancelButton()->isEnabled());

    const auto blue = [](QColor c) { return near(c, QColor(0x21, 0x96, 0xF3), 30); };
    const QImage info = editPicture(dialog, QStringLiteral("space_edit_saving_info"));
    // The panel lies outside the tabs, so the same count is repeated after the tab switch.
    EXPECT_GT(countIn(info, areaOn(info, dialog, dialog.processingPanel()), blue), 50);
    EXPECT_GT(countIn(info, areaOn(info, dialog, dialog.processingPanel()),
                      [](QColor c) { return c.lightness() > 180; }),
              30);

    // Index 1 is the sources tab, whose stored list must be visible before its area means anything
    // in the picture.
    dialog.tabs()->setCurrentIndex(1);
    const QImage sources = editPicture(dialog, QStringLiteral("space_edit_saving_sources"));
    EXPECT_GT(countIn(sources, areaOn(sources, dialog, dialog.processingPanel()), blue), 50);
    ASSERT_TRUE(dialog.storedLists()[0]->isVisible());
    EXPECT_GT(countIn(sources, areaOn(sources, dialog, dialog.storedLists()[0]),
                      [](QColor c) { return c.lightness() > 180; }),
              30);
    EXPECT_NE(info, sources);

    // Holding is turned off before the release, so a further request would be answered at once
    // instead of being held again.
    transcripts.reply.hold = false;
    transcripts.http.releaseHeld();
    // Awaited while the dialog, its services and the servers are still alive.
    wait(std::move(saving));
}

}  // namespace
}  // namespace app::test
