#include "app/main.h"

#include <QApplication>
#include <QDebug>
#include <QLoggingCategory>
#include <memory>

#include "app/common/env.h"
#include "app/common/local_zone_file.h"
#include "app/router.h"
#include "host/app_delegate.h"
#include "host/desktop_entry.h"
#include "host/first_paint_report.h"
#include "host/instance_place.h"
#include "host/main_window.h"
#include "host/single_instance.h"
#include "host/test_driver.h"
#include "platform/async/delivered_events.h"
#include "platform/web/web_window.h"

namespace {

// Chromium's own logging (GPU fall-backs on a virtual X server, command-buffer failures) and the web
// engine's set-up report stay off the console; Chromium keeps its fatal errors. Switches and rules the user
// set win.
void quietWebEngine() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --log-level=3").trimmed());
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}

}  // namespace

int main(int argc, char** argv) {
    app::readLocalZoneFileOnce();
    quietWebEngine();
    norv::web::chooseComposition();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvendale"));
    QApplication::setApplicationDisplayName(QStringLiteral("Norvendale"));
    QApplication::setApplicationVersion(QStringLiteral(NORV_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("norvendale"));

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();

    // One window per backend: a later start (an account link opened from the outbox or the desktop) hands
    // its link to the running one and ends before it opens the data folder.
    std::unique_ptr<norv::host::SingleInstance> instance;
    if (const auto place = norv::host::instancePlace(app::defaultEnvPath())) {
        instance = std::make_unique<norv::host::SingleInstance>(place->folder, place->identity);
        if (instance->claim() == norv::host::SingleInstance::Claim::Running) {
            if (instance->handOver(arguments.value(0))) return 0;
            qInfo().noquote() << QStringLiteral("Norvendale is already running but does not answer.");
            return 1;
        }
    }

    QApplication::setWindowIcon(norv::host::programIcon());
    // Into the desktop's menus, from where the program is started and handed links; a start goes on without.
    if (const QString problem = norv::host::installDesktopEntry(QApplication::applicationFilePath());
        !problem.isEmpty())
        qInfo().noquote() << QStringLiteral("⚠️ No desktop menu entry: ") + problem;

    norv::host::AppDelegate delegate(application);
    norv::host::MainWindow window;
    // The open note is saved before the window closes or the program quits.
    window.setBeforeClose([] { return app::saveBeforeClosing(); });
    norv::host::reportFirstPaint(window);
    delegate.setUrlHandler(&window, &app::openDeepLink);
    if (instance) {
        QObject::connect(instance.get(), &norv::host::SingleInstance::messageReceived, &delegate,
                         &norv::host::AppDelegate::openUrl);
    }
    // The application shows the window itself once it is set up (or leaves it hidden when start-up fails).
    window.awake(&app::entry, arguments);
    delegate.applicationDidFinishLaunching();
    norv::host::startTestDriver();
    const int status = QApplication::exec();
    // The loop may have ended with work still on its way back (start-up that ends early leaves the plug-ins'
    // first reads behind): it is delivered, so that no wait is left suspended holding what it holds.
    norv::deliverWhatIsPosted(5000);
    return status;
}
