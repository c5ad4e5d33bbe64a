// Opens PDFs built to strain a reader in the viewer's page view, each in a process of its own, beside an
// ordinary one: peak resident memory and the longest time the GUI thread did not answer, from asking to
// open the file through a few seconds of scrolling. A process whose GUI thread stays stuck past the limit
// is ended by its own watchdog, which reports the stall so far.
//
//   pdf_viewer_bench [--seconds N] [--limit N] [--case NAME]

#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfDocument>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "app/features/pdfviewer/utils/pdf_loading.h"
#include "app/features/pdfviewer/views/pdf_page_view.h"
#include "bench/peak_memory.h"
#include "platform/state/errors.h"
#include "tests/app/pdfviewer/generated_pdfs.h"

namespace {

using namespace app::test;

struct Case {
    const char* name;
    std::function<QByteArray()> make;
};

const Case kCases[] = {
    {"ordinary-20-pages", [] { return pagesPdf(20); }},
    {"huge-page", [] { return hugePagePdf(1); }},
    {"huge-pages-100", [] { return hugePagePdf(100); }},
    {"pages-1000", [] { return pagesPdf(1000); }},
    {"pages-10000", [] { return pagesPdf(10000); }},
    {"claims-1000000-pages", [] { return claimedPagesPdf(6); }},
    {"garbage", [] { return garbagePdf(); }},
    {"truncated", [] { return pagesPdf(20).left(700); }},
    {"empty", [] { return QByteArray(); }},
    {"compression-bomb-1GB", [] { return compressionBombPdf(qint64(1) << 30); }},
};

// Opens the file in the view as the viewer does, and says how that ended in `outcome`.
QCoro::Task<void> openInView(app::PdfPageView& view, QString path, QString* outcome) {
    try {
        auto loading = app::loadPdf(path);
        const app::LoadedPdf loaded = co_await loading;
        loaded.document->setParent(&view);
        view.setDocument(loaded.document, loaded.pageCount, loaded.firstPageSizes);
        *outcome = QStringLiteral("shown, %1 pages").arg(loaded.pageCount);
    } catch (...) {
        *outcome = QStringLiteral("error: ") + norv::describeError(std::current_exception());
    }
}

std::atomic<qint64> lastTickNs{0};
std::atomic<qint64> longestNs{0};
QElapsedTimer clock_;

void report(const char* name, qint64 bytes, const char* outcome) {
    std::printf("%-22s %9lld bytes  peak RSS %8.1f MB  longest GUI stall %9.1f ms  %s\n", name,
                static_cast<long long>(bytes), double(peakRssKb()) / 1024.0, double(longestNs.load()) / 1e6,
                outcome);
    std::fflush(stdout);
}

int runCase(const Case& c, double seconds, double limitSeconds) {
    const QByteArray bytes = c.make();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bench.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 1;
    file.close();

    app::PdfPageView view;
    view.resize(900, 700);
    view.show();
    QCoreApplication::processEvents();

    clock_.start();
    lastTickNs = clock_.nsecsElapsed();
    // The watchdog: a GUI thread stuck past the limit ends the process with the figures so far.
    std::thread([&c, &bytes, limitSeconds] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const qint64 stuck = clock_.nsecsElapsed() - lastTickNs.load();
            longestNs = std::max(longestNs.load(), stuck);
            if (stuck > qint64(limitSeconds * 1e9)) {
                report(c.name, bytes.size(), "STUCK past the limit");
                _exit(0);
            }
        }
    }).detach();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [] {
        const qint64 now = clock_.nsecsElapsed();
        longestNs = std::max(longestNs.load(), now - lastTickNs.load());
        lastTickNs = now;
    });
    ticker.start();

    QString outcome = QStringLiteral("still opening");
    openInView(view, path, &outcome);
    // Scrolls down a step every 100 ms for the rest of the time.
    QTimer scroller;
    QObject::connect(&scroller, &QTimer::timeout, [&view] {
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + view.viewport()->height() / 2);
    });
    scroller.start(100);
    QTimer::singleShot(int(seconds * 1000), qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    report(c.name, bytes.size(), outcome.toUtf8().constData());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Seconds of scrolling after opening."),
                      QStringLiteral("n"), QStringLiteral("4")});
    parser.addOption({QStringLiteral("limit"), QStringLiteral("Seconds a stuck GUI thread is waited for."),
                      QStringLiteral("n"), QStringLiteral("60")});
    parser.addOption(
        {QStringLiteral("case"), QStringLiteral("Runs this one case here."), QStringLiteral("name")});
    parser.process(application);
    const double seconds = parser.value(QStringLiteral("seconds")).toDouble();
    const double limit = parser.value(QStringLiteral("limit")).toDouble();
    if (parser.isSet(QStringLiteral("case"))) {
        for (const Case& c : kCases)
            if (parser.value(QStringLiteral("case")) == QLatin1String(c.name))
                return runCase(c, seconds, limit);
        return 2;
    }
    // Each case in a process of its own, so that each peak is its own.
    for (const Case& c : kCases) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--case"), QString::fromLatin1(c.name), QStringLiteral("--seconds"),
                     QString::number(seconds), QStringLiteral("--limit"), QString::number(limit)});
        child.waitForFinished(-1);
    }
    return 0;
}
