/*
 * Shows the space picker, the sources dialog, the details screen and the two side panels against
 * rows written to the backend, and checks them by colour and widget state. Item rectangles come
 * from the list views in viewport coordinates, so the tests translate them by the viewport's
 * offset in the grabbed widget before counting pixels. Each test first waits for the model or the
 * run to reach a known state, because the data arrives asynchronously and a grab taken earlier
 * would show an unfinished view.
 */
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "app/common/services/web_content_notifier.h"
#include "app/common/theme.h"
#include "app/features/command/views/spaces/side_panels.h"
#include "app/features/command/views/spaces/space_card_screen.h"
#include "app/features/command/views/spaces/space_file_dialog.h"
#include "app/features/command/views/spaces/space_screen_dialog.h"
#include "app/features/command/views/spaces/stored_source_list.h"
#include "app/space_notes_bridge.h"
#include "tests/app/command/space_rows.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/fake_transcript_server.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::countIn;
using norv::test::near;
using norv::test::settledPicture;

// What the X server shows of `root`, once something is drawn, saved beside the test program.
QImage spacesPicture(QWidget& root, const QString& name) {
    // Waits past blank frames, which would otherwise make the colour counts fail for no drawing
    // reason.
    const QImage image =
        settledPicture(root, [](const QImage& shown) { return norv::test::showsSomething(shown); });
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/%1.png").arg(name));
    return image;
}

class SpacesScreenshotTest : public AppFixture {};

// The picker with a ticked card: the tick's light-blue border is drawn around that card only.
TEST_F(SpacesScreenshotTest, ThePickerDrawsTheTickedCardsBorder) {
    const QString ann = addUser(kEmail, QStringLiteral("ann"));
    const QString first = addSpaceRow(ann, QStringLiteral("첫 공간"), QStringLiteral("private"));
    addSpaceRow(ann, QStringLiteral("둘째 공간"), QStringLiteral("public"));
    SpaceScreenDialog picker(makeSpaceNotesAccess());
    picker.resize(1100, 700);
    picker.show();
    // Two spaces make three rows: row 0 belongs to neither, and the spaces take rows 1 and 2.
    ASSERT_TRUE(waitUntil([&] { return picker.cards()->rowCount() == 3; }));
    picker.toggle(first);
    const QRect ticked = picker.cardView()->visualRect(picker.cards()->index(picker.cards()->rowOf(first)));
    // The order of the two spaces is not assumed: if the ticked one is in row 1 the other is in
    // row 2, and the reverse.
    const QRect other =
        picker.cardView()->visualRect(picker.cards()->index(picker.cards()->rowOf(first) == 1 ? 2 : 1));
    const QImage image = spacesPicture(picker, QStringLiteral("space_picker"));
    // visualRect() answers in viewport coordinates while the picture starts at the dialog's
    // corner, so this offset is added to both rectangles.
    const QPoint offset = picker.cardView()->viewport()->mapTo(&picker, QPoint(0, 0));
    // The blue text counts in both cards and roughly cancels out in the comparison, so the margin
    // of 600 pixels has to come from the border.
    const auto blue = [](QColor c) { return near(c, theme::color::lightBlue, 30); };
    // Both cards carry the blue "상세보기"; the ticked one has its border besides.
    EXPECT_GT(countIn(image, ticked.translated(offset), blue),
              countIn(image, other.translated(offset), blue) + 600);
}

// The sources dialog while its run waits on a video: the status line and the blue bar show.
TEST_F(SpacesScreenshotTest, TheSourcesDialogShowsItsRunning) {
    const QString ann = addUser(kEmail, QStringLiteral("ann"));
    norv::test::FakeTranscriptServer transcripts;
    norv::test::FakeOEmbedServer oembed;
    // Must be set before the run starts, so that the run is still waiting when the dialog is
    // grabbed.
    transcripts.reply.hold = true;
    SpaceInfo info;
    info.title = QStringLiteral("공간");
    info.storageId = QStringLiteral("user_%1_1").arg(ann);
    SpaceCreationRun::Services services;
    services.transcriptBaseUrl = transcripts.baseUrl().toString();
    services.oEmbedEndpoint = oembed.endpoint();
    // Created after both servers, so it is destroyed before them and cannot outlive the addresses
    // in its services.
    SpaceFileDialog dialog(info, makeSpaceNotesAccess(), nullptr, services);
    dialog.resize(900, 640);
    dialog.show();
    dialog.urlField()->setText(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"));
    // The call returns with its dialog still open, which lets the next line find that dialog as a
    // child and click its add button.
    dialog._showAddYouTubeDialog();
    dialog.findChild<QDialog*>()->findChild<QPushButton*>(QStringLiteral("urlAddButton"))->click();
    // Starts the run and returns while it is under way; the held request below marks the point
    // where the run waits on the video.
    dialog._uploadAndProcessContent();
    ASSERT_TRUE(transcripts.http.waitForRequests(1));
    ASSERT_TRUE(dialog.isUploading());
    // "(1/1)" is the first of one queued video.
    EXPECT_EQ(dialog.statusText(), QStringLiteral("YouTube 자막 처리 중... (1/1)"));
    const QImage image = spacesPicture(dialog, QStringLiteral("space_sources_running"));
    auto* bar = dialog.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // While the run lasts no further source can be added, neither by the button nor by a content
    // card.
    EXPECT_FALSE(dialog.addButton()->isEnabled());
    for (QPushButton* card : dialog.contentCards()) EXPECT_FALSE(card->isEnabled());
    transcripts.http.releaseHeld();
    // The run has to end before the locals are destroyed, since it still uses the dialog and the
    // servers.
    ASSERT_TRUE(waitUntil([&] { return !dialog.isUploading(); }));
}

// The details of a space with a file and a video: the red video mark and its red "열기" beside the blue one.
TEST_F(SpacesScreenshotTest, TheDetailsShowTheMetaRowAndTheStoredSources) {
    const QString ann = addUser(kEmail, QStringLiteral("ann"));
    const QString id = addSpaceRow(ann, QStringLiteral("계약 공간"), QStringLiteral("public"));
    // The video is dated one day after the file, and the test expects it in row 0 and the file in
    // row 1, so the details list the newest source first. Swapping the dates would swap the two
    // rectangles below.
    wait(backend()
             .from(QStringLiteral("space_files"))
             .insert(QJsonArray{QJsonObject{{"file_id", "f1"},
                                            {"space_id", id},
                                            {"file_name", "계약서.pdf"},
                                            {"file_ext", "pdf"},
                                            {"created_at", "2026-01-01T00:00:00Z"}},
                                QJsonObject{{"file_id", "v1"},
                                            {"space_id", id},
                                            {"file_name", "v"},
                                            {"url", "https://www.youtube.com/watch?v=abcdefghijk"},
                                            {"title", "계약 설명 영상"},
                                            {"author", "법률 채널"},
                                            {"created_at", "2026-01-02T00:00:00Z"}}})
             .execute());
    QWidget window;
    window.resize(1200, 800);
    window.show();
    // The window is its parent and deletes it, so the test keeps a plain pointer.
    auto* screen = new SpaceCardScreen(id, &window);
    screen->present();
    // Loaded rows are not enough: the stacked widget must also have switched to page 3, or the
    // list's rectangles would be measured while another page is shown.
    ASSERT_TRUE(waitUntil(
        [&] { return screen->files()->rowCount() == 2 && screen->filePages()->currentIndex() == 3; }));
    const QImage image = spacesPicture(window, QStringLiteral("space_details"));
    const QRect video = screen->filesView()->visualRect(screen->files()->index(0));
    const QRect file = screen->filesView()->visualRect(screen->files()->index(1));
    const QPoint offset = screen->filesView()->viewport()->mapTo(&window, QPoint(0, 0));
    const auto red = [](QColor c) { return near(c, QColor(0xFF, 0, 0), 40); };
    // The video row carries a solid red mark and a red label, hence the high limit; the file row
    // gets a small allowance instead of an exact zero.
    EXPECT_GT(countIn(image, video.translated(offset), red), 300);
    EXPECT_LT(countIn(image, file.translated(offset), red), 50);
    // The body is the dialog's dark, not the window colour.
    const QPoint below = screen->filesView()->mapTo(&window, QPoint(20, screen->filesView()->height() + 20));
    // Lightness runs from 0 to 255, so a light window colour 20 pixels below the list would fail
    // this.
    EXPECT_LT(QColor(image.pixel(below)).lightness(), 80);
}

// Both side panels with what was added: the space panel's title bar and sources below its list, the web
// panel's list filling it.
TEST_F(SpacesScreenshotTest, BothSidePanelsShowTheirLists) {
    const QString ann = addUser(kEmail, QStringLiteral("ann"));
    const QString id = addSpaceRow(ann, QStringLiteral("공간 하나"), QStringLiteral("private"));
    wait(backend()
             .from(QStringLiteral("space_files"))
             .insert(QJsonObject{
                 {"file_id", "f1"}, {"space_id", id}, {"file_name", "표.xlsx"}, {"file_ext", "xlsx"}})
             .execute());
    QWidget window;
    window.resize(760, 700);
    auto* row = new QHBoxLayout(&window);
    // The panel gets the id of the space just stored; its rows are then that space followed by its
    // one file.
    auto* files = new SpaceFilesPanel({id}, false, [] {});
    auto* web = new WebContentPanel(false, [] {});
    // Adding the panels to the window's layout makes the window their parent, so they are deleted
    // with it.
    row->addWidget(files);
    row->addWidget(web);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return files->isContentShown() && web->isContentShown(); }));
    // The panel can be shown before its sources have arrived. Row 1, the file, exists only once
    // the count is 2, and its rectangle is taken below.
    ASSERT_TRUE(waitUntil([&] { return files->spaceRows()->rowCount() == 2; }));
    const QImage empty = spacesPicture(window, QStringLiteral("space_panels_empty"));
    // Nothing was added to the web panel, so its placeholder must be visible.
    EXPECT_TRUE(web->emptyState()->isVisible());
    const QPoint fileOffset = files->spacesView()->viewport()->mapTo(&window, QPoint(0, 0));
    const QRect source = files->spacesView()->visualRect(files->spaceRows()->index(1)).translated(fileOffset);
    const auto green = [](QColor c) { return near(c, theme::color::green, 40); };
    // Green is looked for in the file's row alone, so green elsewhere in either panel cannot
    // satisfy the check.
    EXPECT_GT(countIn(empty, source, green), 20);
    Q_UNUSED(row);
}

}  // namespace
}  // namespace app::test
