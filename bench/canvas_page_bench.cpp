// Opens stored drawings on the drawing screen with its real page, each in a process of its own: an ordinary
// drawing beside ones over the limit. Says how long until the banner first spoke and until the load was
// over, the peak resident memory of this process and of all the page's processes together (sampled), and
// the longest time the GUI thread did not answer.
//
//   canvas_page_bench [--limit N] [--case NAME]

#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "app/common/assets.h"
#include "app/features/canvas/views/excalidraw_screen.h"
#include "app/features/canvas/views/excalidraw_screen_state.h"
#include "bench/peak_memory.h"
#include "platform/web/app_scheme.h"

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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    QApplication application(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("limit"), QStringLiteral("Seconds a load is waited for."),
                      QStringLiteral("n"), QStringLiteral("300")});
    parser.addOption(
        {QStringLiteral("case"), QStringLiteral("Runs this one case here."), QStringLiteral("name")});
    parser.process(application);
    const double limit = parser.value(QStringLiteral("limit")).toDouble();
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
