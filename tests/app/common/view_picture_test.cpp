/*
 * Shows pictures from a local HTTP server in a real rich text editor and checks the size of their
 * boxes, the size they are decoded at and the memory they hold. One test scrolls a long document
 * through each kind of viewer; shownBy() turns their different widgets into one struct, so the
 * same checks serve them all. The other resizes the editor and counts requests to see when a
 * picture is fetched again. Pictures arrive asynchronously, so checks on them follow a wait.
 */
#include "app/common/widgets/view_picture.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QJsonArray>
#include <QJsonObject>
#include <QScrollBar>
#include <QSet>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/common/widgets/desktop_image_embed_builder.h"
#include "app/common/widgets/read_only_embeds.h"
#include "app/common/widgets/resizable_quill_image.h"
#include "app/features/notes/merge_request/merge_note_view.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using norv::test::FakeHttpServer;
using norv::test::flushEvents;
using norv::test::waitUntil;

// One view that shows other users' pictures: its embed builder, and whether the document is read-only.
struct Viewer {
    const char* name;
    std::function<std::shared_ptr<norv::richtext::EmbedBuilder>()> builder;
    bool readOnly;
};

// Builders are stored as functions, so each test makes its own and shares none with another
// viewer.
const Viewer kViewers[] = {
    {"ReadOnlyViewer",
     [] {
         return std::make_shared<ReadOnlyImageEmbedBuilder>(ReadOnlyEmbedVariant::Preview,
                                                            ReadOnlyImageSources::AddressesOnly);
     },
     true},
    {"NoteEditor", [] { return std::make_shared<DesktopImageEmbedBuilder>(nullptr, nullptr); }, false},
    {"MergeReview", [] { return std::make_shared<merge_request::DesktopImageEmbedBuilder>(); }, true},
};

// GoogleTest finds this by argument lookup and prints the name for a failing parameter instead of
// the struct's raw bytes.
void PrintTo(const Viewer& viewer, std::ostream* out) {
    *out << viewer.name;
}

// What an image embed's widget shows, whichever view it is.
struct Shown {
    QWidget* widget = nullptr;
    QSizeF box;
    QPixmap picture;
    bool failed = false;
};

// Returns an empty Shown, with a null widget, for a child that is neither picture type; callers
// must test widget before using the rest.
Shown shownBy(QWidget* widget) {
    if (auto* view = qobject_cast<ReadOnlyImageView*>(widget))
        return {widget, view->box(), view->picture(), view->state() == ReadOnlyImageView::State::Failed};
    if (auto* view = qobject_cast<ResizableQuillImage*>(widget))
        return {widget, view->box(), view->picture(), view->showsBrokenImage()};
    return {};
}

// Width times height times bytes per pixel: 640 by 384 at depth 32 is 983,040. The first factor is
// widened so that the product is not computed in int, and depths under 8 count as one byte.
qint64 bytesOf(const QPixmap& picture) {
    return qint64(picture.width()) * picture.height() * std::max(1, picture.depth() / 8);
}

class ViewPictureTest : public ::testing::TestWithParam<Viewer> {};

// Thirty pictures of 1500 × 900 pixels, each named at 10,000 × 6,000, in a view of 640 × 480: every box
// fits the view, every picture is decoded at its box, and scrolled through, every picture is shown in turn
// while those held, in view or not, stay within the document's budget.
TEST_P(ViewPictureTest, PicturesAreBoxedByTheViewDecodedAtTheirBoxAndHeldWithinTheBudget) {
    const Viewer viewer = GetParam();
    constexpr int kPictures = 30;
    FakeHttpServer pictures;
    const QByteArray png = norv::test::pngPicture(QSize(1500, 900), Qt::blue);
    QJsonArray content;
    for (int i = 0; i < kPictures; ++i) {
        // Each picture has its own path, so no two share an address.
        const QString path = QStringLiteral("/p%1.png").arg(i);
        pictures.route("GET", path, FakeHttpServer::Response::text(200, png, "image/png"));
        content.append(QJsonObject{{"insert", QJsonObject{{"image", pictures.url(path).toString()}}},
                                   {"attributes", QJsonObject{{"width", 10000}, {"height", 6000}}}});
        content.append(QJsonObject{{"insert", "\n"}});
    }
    norv::richtext::RichTextController controller(norv::richtext::Document::fromJson(content));
    controller.setReadOnly(viewer.readOnly);
    norv::richtext::EditorSettings settings;
    settings.embedBuilders.push_back(viewer.builder());
    norv::richtext::RichTextEditor editor(&controller, std::move(settings));
    editor.resize(640, 480);
    editor.show();
    auto* area = editor.findChild<QAbstractScrollArea*>();
    ASSERT_TRUE(area);
    QWidget* view = area->viewport();

    const auto shown = [&] {
        QList<Shown> all;
        for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (const Shown one = shownBy(child); one.widget) all.append(one);
        return all;
    };
    // isVisible() stays true for a widget scrolled out of sight; its visible region is then empty.
    const auto inView = [](const Shown& one) {
        return one.widget->isVisible() && !one.widget->visibleRegion().isEmpty();
    };
    // Every picture in view has come.
    const auto settled = [&] {
        // A failed picture counts as settled, so the wait ends and the failure is reported by its
        // own check. With no pictures at all this is true, which is why the first wait also asks
        // for at least one.
        for (const Shown& one : shown())
            if (inView(one) && one.picture.isNull() && !one.failed) return false;
        return true;
    };
    ASSERT_TRUE(waitUntil([&] { return !shown().isEmpty() && settled(); }));

    const QSize room = norv::richtext::embedRoom(view);
    const qint64 most = PictureBudget::mostBytes(view);
    QScrollBar* bar = area->verticalScrollBar();
    // Without something to scroll, no picture would ever leave the view.
    ASSERT_GT(bar->maximum(), 0);
    QSet<QWidget*> seen;
    // Moves half a page at a time so that consecutive positions overlap, and stops only after
    // checking the very end. With a page of 480 and a maximum of 1000 it visits 0, 240, 480, 720,
    // 960 and 1000.
    for (int at = 0;; at = std::min(bar->maximum(), at + std::max(1, bar->pageStep() / 2))) {
        bar->setValue(at);
        ASSERT_TRUE(flushEvents());
        ASSERT_TRUE(waitUntil(settled)) << at;
        qint64 held = 0;
        for (const Shown& one : shown()) {
            // Half a pixel of slack allows for rounding in the layout.
            EXPECT_LE(one.box.width(), room.width() + 0.5) << at;
            EXPECT_LE(one.box.height(), room.height() + 0.5) << at;
            EXPECT_NEAR(one.box.width() / one.box.height(), 10000.0 / 6000.0, 0.02) << at;
            EXPECT_FALSE(one.failed) << at;
            // A picture let go out of view is null: its box is still checked above, but it holds
            // no bytes.
            if (one.picture.isNull()) continue;
            if (inView(one)) seen.insert(one.widget);
            // Boxes are in logical pixels and pictures in device pixels: a box of 480 by 288 at
            // ratio 2 may hold 960 by 576.
            const QSizeF decoded = one.box * one.widget->devicePixelRatioF();
            EXPECT_LE(one.picture.width(), std::ceil(decoded.width())) << at;
            EXPECT_LE(one.picture.height(), std::ceil(decoded.height())) << at;
            held += bytesOf(one.picture);
        }
        EXPECT_LE(held, most) << at;
        if (at >= bar->maximum()) break;
    }
    // Counts distinct widgets, so it relies on each embed keeping its widget through the whole
    // scroll.
    EXPECT_EQ(seen.size(), kPictures);
    // Held together, the thirty would pass the budget: some were let go on the way.
    const QSizeF each = ViewPicture::fitted(QSizeF(10000, 6000), room) * view->devicePixelRatioF();
    // At four bytes a pixel, boxes of 600 by 360 would need 25,920,000 bytes for all thirty. If
    // that were within the budget, the limit would never have been put to work.
    EXPECT_GT(kPictures * qint64(each.width()) * qint64(each.height()) * 4, most);
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Views, ViewPictureTest, ::testing::ValuesIn(kViewers),
                         [](const ::testing::TestParamInfo<Viewer>& info) {
                             return std::string(info.param.name);
                         });

// A box fits its view as the view is resized, and a picture shrunk to its box is fetched again, sharper,
// when the box grows.
TEST(ViewPicture, TheBoxFollowsTheViewAndAPictureShrunkToItComesAgainSharperWhenItGrows) {
    FakeHttpServer pictures;
    pictures.route(
        "GET", QStringLiteral("/p.png"),
        FakeHttpServer::Response::text(200, norv::test::pngPicture(QSize(1000, 600), Qt::red), "image/png"));
    const QJsonArray content{
        QJsonObject{{"insert", QJsonObject{{"image", pictures.url(QStringLiteral("/p.png")).toString()}}},
                    {"attributes", QJsonObject{{"width", 1000}, {"height", 600}}}},
        QJsonObject{{"insert", "\n"}}};
    norv::richtext::RichTextController controller(norv::richtext::Document::fromJson(content));
    controller.setReadOnly(true);
    norv::richtext::EditorSettings settings;
    settings.embedBuilders.push_back(std::make_shared<ReadOnlyImageEmbedBuilder>());
    norv::richtext::RichTextEditor editor(&controller, std::move(settings));
    // Much narrower than the picture's 1000 pixels, so the first decode has to shrink it.
    editor.resize(320, 480);
    editor.show();
    ReadOnlyImageView* image = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        image = editor.findChild<ReadOnlyImageView*>();
        return image && !image->picture().isNull();
    }));
    QWidget* view = image->parentWidget();
    const auto fits = [&] {
        const QSize room = norv::richtext::embedRoom(view);
        return image->box().width() <= room.width() + 0.5 && image->box().height() <= room.height() + 0.5;
    };
    EXPECT_TRUE(fits());
    EXPECT_LT(image->box().width(), 320);
    // Kept as the baseline: the later picture must have more pixels than this one.
    const int small = image->picture().width();
    EXPECT_EQ(pictures.requests().size(), 1);

    editor.resize(900, 700);
    // The box grows before the sharper picture arrives, so the two are waited for separately.
    ASSERT_TRUE(waitUntil([&] { return image->box().width() > 800; }));
    EXPECT_TRUE(fits());
    ASSERT_TRUE(waitUntil([&] { return image->picture().width() > small; }));
    // Exactly one more request: growing the box fetched the picture again, and only once.
    EXPECT_EQ(pictures.requests().size(), 2);
}

}  // namespace
}  // namespace app
