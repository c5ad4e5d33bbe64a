// Opens stored drawings on the drawing screen with its real page, each in a process of its own: an ordinary
// drawing beside ones over the limit. Says how long until the banner first spoke and until the load was
// over, the peak resident memory of this process and of all the page's processes together (sampled), and
// the longest time the GUI thread did not answer.
//
// With --opens it opens an ordinary drawing several times in a row, closing it in between, as the note
// screen does: with a page kept ahead (ExcalidrawPageKeeper, as the program runs) or, with --no-keep, each
// open loading its own page. For each open it says how long from the click until the loading layer went
// and until the drawing was painted on the screen (read back from the X server), and whether the editor was
// seen without the drawing first or the window black; then the median and worst of the opens after the
// first. Run it on an X server (xvfb-run), where the window composes as the program's does.
//
//   canvas_page_bench [--limit N] [--case NAME]
//   canvas_page_bench --opens [--no-keep] [--count N] [--limit N]

#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/common/assets.h"
#include "app/features/canvas/views/excalidraw_page_keeper.h"
#include "app/features/canvas/views/excalidraw_screen.h"
#include "app/features/canvas/views/excalidraw_screen_state.h"
#include "bench/peak_memory.h"
#include "platform/web/app_scheme.h"
#include "platform/web/web_window.h"

namespace {

// A drawing of `count` rectangles.
QString shapesDrawing(int count) {
    QString elements;
    for (int n = 0; n < count; ++n) {
        if (n > 0) elements += u',';
        elements += QStringLiteral(
                        R"({"id":"r%1","type":"rectangle","x":%2,"y":%3,"width":80,"height":40,"angle":0,)"
                        R"("strokeColor":"#1e1e1e","backgroundColor":"transparent","fillStyle":"solid",)"
                        R"("strokeWidth":2,"strokeStyle":"solid","roughness":1,"opacity":100,"groupIds":[],)"
                        R"("seed":%1,"version":1,"versionNonce":%1,"isDeleted":false})")
                        .arg(n)
                        .arg((n % 20) * 100)
                        .arg((n / 20) * 60);
    }
    return QStringLiteral(R"({"type":"excalidraw","version":2,"elements":[)") + elements +
           QStringLiteral(R"(],"appState":{},"files":{}})");
}

// A drawing with one embedded picture of `bytes` of base64.
QString pictureDrawing(qsizetype bytes) {
    return QStringLiteral(
               R"({"type":"excalidraw","version":2,"elements":[],"appState":{},"files":{"picture":)"
               R"({"mimeType":"image/png","dataURL":"data:image/png;base64,)") +
           QString(bytes, u'A') + QStringLiteral(R"("}}})");
}

struct Case {
    const char* name;
    std::function<QString()> make;
};

const Case kCases[] = {
    {"ordinary-200-shapes", [] { return shapesDrawing(200); }},
    {"picture-2MB", [] { return pictureDrawing(2 * 1024 * 1024); }},
    {"picture-48MB", [] { return pictureDrawing(48 * 1024 * 1024); }},
    {"picture-100MB", [] { return pictureDrawing(100 * 1024 * 1024); }},
};

qint64 rssKb(const QString& pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Resident memory of the descendants of `pid` (the page's processes), in KiB.
qint64 descendantsRssKb(const QString& pid) {
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& child : children.readAll().split(' ')) {
            if (child.trimmed().isEmpty()) continue;
            const QString childPid = QString::fromLatin1(child.trimmed());
            total += rssKb(childPid) + descendantsRssKb(childPid);
        }
    }
    return total;
}

// How long after the page was kept ready (or the program settled) each open's click comes.
constexpr int kClickAfterMs = 500;

std::atomic<qint64> lastTickNs{0};
std::atomic<qint64> longestNs{0};
std::atomic<qint64> pagePeakKb{0};
QElapsedTimer clock_;

void report(const Case& c, qsizetype size, double bannerMs, double loadedMs, const QString& banner) {
    std::printf(
        "%-20s %10lld chars  banner %8.0f ms  loaded %8.0f ms  peak RSS %7.1f MB  page processes %7.1f MB"
        "  longest GUI stall %7.1f ms  %s\n",
        c.name, static_cast<long long>(size), bannerMs, loadedMs, double(peakRssKb()) / 1024.0,
        double(pagePeakKb.load()) / 1024.0, double(longestNs.load()) / 1e6,
        banner.left(90).toUtf8().constData());
    std::fflush(stdout);
}

int runCase(const Case& c, double limitSeconds) {
    app::CanvasModel canvas(QStringLiteral("bench"), QStringLiteral("user-1"), QStringLiteral("excalidraw"));
    canvas.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    canvas.content = c.make();
    const qsizetype size = canvas.content.size();

    clock_.start();
    lastTickNs = clock_.nsecsElapsed();
    const QString self = QString::number(getpid());
    // Samples the page's memory, and how long the GUI thread has not turned its 10 ms watch so far.
    std::thread([self] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            longestNs = std::max(longestNs.load(), clock_.nsecsElapsed() - lastTickNs.load());
            pagePeakKb = std::max(pagePeakKb.load(), descendantsRssKb(self));
        }
    }).detach();

    double bannerMs = -1;
    QString banner;
    int reports = 0;
    const qint64 openedNs = clock_.nsecsElapsed();
    app::ExcalidrawScreen screen(canvas, [&reports](app::CanvasModel) { ++reports; });
    screen.resize(1000, 700);
    screen.show();
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = clock_.nsecsElapsed();
        longestNs = std::max(longestNs.load(), now - lastTickNs.load() - qint64(10'000'000));
        lastTickNs = now;
        const double ms = double(now - openedNs) / 1e6;
        if (bannerMs < 0 && screen.messageBanner()->isVisible()) {
            bannerMs = ms;
            banner = screen.messageBanner()->text();
        }
        if (screen.state()->isContentLoaded()) {
            report(c, size, bannerMs, ms, banner);
            QCoreApplication::quit();
        } else if (ms > limitSeconds * 1000) {
            report(c, size, bannerMs, -1, QStringLiteral("NOT LOADED within the limit"));
            QCoreApplication::quit();
        }
    });
    // The banner as the screen builds shows before the first event loop turn.
    if (screen.messageBanner()->isVisible()) {
        bannerMs = double(clock_.nsecsElapsed() - openedNs) / 1e6;
        banner = screen.messageBanner()->text();
    }
    watch.start(10);
    QCoreApplication::exec();
    std::fflush(stdout);
    // The page's processes are not waited for.
    _exit(0);
}

// Pixels of the drawing's strokes (near black) in the middle of `area`, on every second row: the editor's own
// controls sit at the edges, and its empty welcome text is grey or coloured.
int strokePixels(const QImage& image, const QRect& area, int* sampled = nullptr) {
    const QRect middle = area.adjusted(120, 120, -120, -100).intersected(image.rect());
    if (sampled) *sampled = middle.isEmpty() ? 0 : middle.width() * ((middle.height() + 1) / 2);
    int count = 0;
    for (int y = middle.top(); y < middle.bottom(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = middle.left(); x < middle.right(); ++x)
            if (qRed(line[x]) < 90 && qGreen(line[x]) < 90 && qBlue(line[x]) < 90) ++count;
    }
    return count;
}

// Pixels of the loading indicator's blue dots around the middle of `area`, also at their faintest: the
// loading layer is still on the screen. (The editor's own accents are violets, whose green is below their
// red.)
int loadingDotPixels(const QImage& image, const QRect& area) {
    const QPoint centre = area.center();
    const QRect middle = QRect(centre - QPoint(80, 90), QSize(160, 180)).intersected(image.rect());
    int count = 0;
    for (int y = middle.top(); y < middle.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = middle.left(); x < middle.right(); ++x)
            if (qBlue(line[x]) > 0xC0 && qBlue(line[x]) > qRed(line[x]) + 0x18 &&
                qGreen(line[x]) >= qRed(line[x]))
                ++count;
    }
    return count;
}

struct OpenFigures {
    double loadedMs = -1;
    double paintedMs = -1;
    bool emptyShown = false;
    // The middle of the window was mostly black (a window that lost its contents while the page joined).
    bool blackShown = false;
};

// Opens `canvas` in `host` and watches the screen until the drawing is painted or the limit passes. The
// screen is read back often only once the loading layer has gone (nothing of the drawing shows through it),
// so that reading it does not take the cores the opening needs; before, every tenth turn, for a black window.
OpenFigures openOnce(QWidget& host, const app::CanvasModel& canvas, app::ExcalidrawPageKeeper* keeper,
                     double limitSeconds, std::unique_ptr<app::ExcalidrawScreen>& screen) {
    OpenFigures figures;
    QElapsedTimer since;
    since.start();
    screen = std::make_unique<app::ExcalidrawScreen>(
        canvas, [](app::CanvasModel) {}, &host, keeper ? keeper->take() : app::KeptExcalidrawPage{});
    host.layout()->addWidget(screen.get());
    screen->show();
    QEventLoop loop;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    int turns = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const double ms = double(since.nsecsElapsed()) / 1e6;
        if (ms > limitSeconds * 1000) loop.quit();
        const bool loading = !screen->state()->isContentLoaded() || screen->loadingOverlay()->isVisible();
        if (loading && ++turns % 10 != 0) return;
        if (!loading && figures.loadedMs < 0) figures.loadedMs = ms;
        const QImage shot =
            host.screen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QRect area(screen->mapTo(&host, QPoint(0, screen->titleLabel()->height())),
                         QSize(screen->width(), screen->height() - screen->titleLabel()->height()));
        int sampled = 0;
        const int strokes = strokePixels(shot, area, &sampled);
        if (sampled > 0 && strokes > sampled / 2) {
            figures.blackShown = true;
        } else if (loading) {
            return;
        } else if (strokes > 500) {
            figures.paintedMs = ms;
            loop.quit();
        } else if (loadingDotPixels(shot, area) < 20) {
            // Neither the loading layer nor the drawing: the editor without it.
            figures.emptyShown = true;
        }
    });
    watch.start(10);
    loop.exec();
    return figures;
}

// Lets the event loop run for `ms`.
void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int runOpens(bool keep, int opens, double limitSeconds) {
    app::CanvasModel canvas(QStringLiteral("bench"), QStringLiteral("user-1"), QStringLiteral("excalidraw"));
    canvas.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    canvas.content = shapesDrawing(200);
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    host.resize(1000, 700);
    // As the program's window: composed for web views from its first show.
    norv::web::composeForWebViews(&host);
    host.show();
    std::unique_ptr<app::ExcalidrawPageKeeper> keeper;
    // The program keeps its first page a while after start; the bench waits for it the same way.
    const auto settle = [&] {
        QEventLoop loop;
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if ((keeper ? keeper->hasReadyPage() : waited.elapsed() > 2000) ||
                waited.elapsed() > limitSeconds * 1000)
                loop.quit();
        });
        poll.start(20);
        loop.exec();
        return waited.elapsed();
    };
    if (keep) {
        keeper = std::make_unique<app::ExcalidrawPageKeeper>(&host);
        keeper->prepare();
        std::printf("page kept ready %lld ms after start\n", static_cast<long long>(settle()));
    }
    std::unique_ptr<app::ExcalidrawScreen> screen;
    std::vector<double> later;
    for (int n = 1; n <= opens; ++n) {
        // A click comes a moment after the program has settled, not the instant the page is ready.
        idle(kClickAfterMs);
        const OpenFigures figures = openOnce(host, canvas, keeper.get(), limitSeconds, screen);
        std::printf(
            "%s open %d  %s  click to loaded %7.0f ms  click to drawing painted %7.0f ms  editor seen empty "
            "first: %s  window seen black: %s\n",
            n == 1 ? "first" : "later", n, keep ? "kept page" : "own page ", figures.loadedMs,
            figures.paintedMs, figures.emptyShown ? "yes" : "no", figures.blackShown ? "yes" : "no");
        std::fflush(stdout);
        if (n > 1) later.push_back(figures.paintedMs < 0 ? 1e9 : figures.paintedMs);
        // Closed as the note screen closes it; the keeper loads the next page meanwhile.
        screen.reset();
        if (keeper) keeper->prepare();
        const qint64 waited = settle();
        if (keeper)
            std::printf("next page kept ready %lld ms after the close\n", static_cast<long long>(waited));
    }
    if (!later.empty()) {
        std::sort(later.begin(), later.end());
        std::printf("later opens: click to drawing painted, median %.0f ms, worst %.0f ms (%zu opens)\n",
                    later[later.size() / 2], later.back(), later.size());
    }
    std::fflush(stdout);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    // Switches given in the environment are kept (a run that compares the engine's settings).
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox").trimmed());
    // Windows compose as the program's do.
    norv::web::chooseComposition();
    QApplication application(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("limit"), QStringLiteral("Seconds a load is waited for."),
                      QStringLiteral("n"), QStringLiteral("300")});
    parser.addOption(
        {QStringLiteral("case"), QStringLiteral("Runs this one case here."), QStringLiteral("name")});
    parser.addOption({QStringLiteral("opens"), QStringLiteral("Opens a drawing twice, click to painted.")});
    parser.addOption({QStringLiteral("no-keep"), QStringLiteral("With --opens: no page kept ahead.")});
    parser.addOption({QStringLiteral("count"), QStringLiteral("With --opens: how many opens in a row."),
                      QStringLiteral("n"), QStringLiteral("4")});
    parser.process(application);
    const double limit = parser.value(QStringLiteral("limit")).toDouble();
    if (parser.isSet(QStringLiteral("opens"))) {
        norv::web::setAssetFolder(app::assetPath(QString()));
        return runOpens(!parser.isSet(QStringLiteral("no-keep")),
                        std::max(1, parser.value(QStringLiteral("count")).toInt()), std::min(limit, 60.0));
    }
    if (parser.isSet(QStringLiteral("case"))) {
        norv::web::setAssetFolder(app::assetPath(QString()));
        for (const Case& c : kCases)
            if (parser.value(QStringLiteral("case")) == QLatin1String(c.name)) return runCase(c, limit);
        return 2;
    }
    // A process for each case, so that the peaks are its own; the page's processes go with it.
    for (const Case& c : kCases) {
        const QStringList arguments{QStringLiteral("--case"), QString::fromLatin1(c.name),
                                    QStringLiteral("--limit"), QString::number(limit)};
        if (QProcess::execute(QCoreApplication::applicationFilePath(), arguments) != 0)
            std::printf("%-20s did not finish\n", c.name);
    }
    return 0;
}
