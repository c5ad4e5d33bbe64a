/*
 * Checks how a PluginRegistry hands out one registrar per plugin name and how long the plugins
 * given to those registrars live. A registrar passes on the registry's messenger and view, and
 * takes ownership of plugins through addPlugin or own. Destroying the registry destroys the
 * plugins in reverse order, which the last test observes through a log that the plugins write to
 * from their destructors.
 */
#include "platform/channels/plugin_registry.h"

#include <QWidget>
#include <stdexcept>

#include "platform/channels/messenger.h"
#include "tests/platform/channels/channel_test_support.h"

namespace norv {
namespace {

// Notes its destruction in a shared log.
class LoggingPlugin : public QObject {
public:
    // The log is borrowed, so it must outlive the plugin, which writes to it while being
    // destroyed.
    LoggingPlugin(QString name, QStringList* log) : name_(std::move(name)), log_(log) {}
    ~LoggingPlugin() override { *log_ << name_; }

private:
    QString name_;
    QStringList* log_;
};

TEST(PluginRegistry, ListsRegistrationNamesInOrder) {
    Messenger messenger;
    PluginRegistry registry(&messenger);
    const QStringList names{QStringLiteral("Lifecycle"), QStringLiteral("Preferences"),
                            QStringLiteral("Clipboard")};
    // Asking for a registrar is what registers the name, even when no plugin is added to it.
    for (const QString& name : names) registry.registrarFor(name);
    EXPECT_EQ(registry.registrationNames(), names);
    for (const QString& name : names) EXPECT_TRUE(registry.hasPlugin(name)) << name.toStdString();
    // Lookup needs the exact name: neither a longer name nor one differing only in case matches.
    EXPECT_FALSE(registry.hasPlugin(QStringLiteral("Clipboard2")));
    EXPECT_FALSE(registry.hasPlugin(QStringLiteral("clipboard")));
}

TEST(PluginRegistry, RefusesADuplicateOrEmptyName) {
    Messenger messenger;
    PluginRegistry registry(&messenger);
    registry.registrarFor(QStringLiteral("UrlLauncher"));
    try {
        // A name can be claimed once per registry. The exception must mention the name so that the
        // clashing plugin can be identified.
        registry.registrarFor(QStringLiteral("UrlLauncher"));
        FAIL() << "a second registrar was given out";
    } catch (const std::logic_error& error) {
        EXPECT_NE(std::string(error.what()).find("UrlLauncher"), std::string::npos) << error.what();
    }
    EXPECT_THROW(registry.registrarFor(QString()), std::logic_error);
    // Neither refused request leaves an entry behind.
    EXPECT_EQ(registry.registrationNames(), QStringList{QStringLiteral("UrlLauncher")});
}

TEST(PluginRegistry, GivesEachRegistrarItsNameMessengerAndView) {
    Messenger messenger;
    QWidget widget;
    // The cast gives both list elements the type QWidget*, without which the list's type could not
    // be deduced. The null pass shows that a registry works without a view.
    for (QWidget* view : {&widget, static_cast<QWidget*>(nullptr)}) {
        // A new registry for each pass, so that the same name can be registered again.
        PluginRegistry registry(&messenger, view);
        PluginRegistrar* registrar = registry.registrarFor(QStringLiteral("WindowManager"));
        ASSERT_NE(registrar, nullptr);
        EXPECT_EQ(registrar->name(), QStringLiteral("WindowManager"));
        EXPECT_EQ(registrar->messenger(), &messenger);
        EXPECT_EQ(registrar->view(), view);
    }
}

TEST(PluginRegistry, KeepsPluginsUntilItIsDestroyedThenDestroysTheNewestFirst) {
    // Declared outside the inner block so that it outlives the registry and the plugins writing to
    // it.
    QStringList destroyed;
    Messenger messenger;
    {
        PluginRegistry registry(&messenger);
        PluginRegistrar* first = registry.registrarFor(QStringLiteral("First"));
        // addPlugin takes the unique_ptr and returns a plain pointer of the plugin's own type, for
        // use while the registry lives.
        LoggingPlugin* plugin =
            first->addPlugin(std::make_unique<LoggingPlugin>(QStringLiteral("first.a"), &destroyed));
        EXPECT_NE(plugin, nullptr);
        first->addPlugin(std::make_unique<LoggingPlugin>(QStringLiteral("first.b"), &destroyed));
        // own accepts a shared_ptr. No other copy is kept here, so the plugin dies when the
        // registry lets go of it.
        registry.registrarFor(QStringLiteral("Second"))
            ->own(std::make_shared<LoggingPlugin>(QStringLiteral("second"), &destroyed));
        EXPECT_TRUE(destroyed.isEmpty());
    }
    // The reversal holds across registrars and within one: the later registrar goes first, then
    // first.b before first.a. A plugin may therefore use those added before it until its own
    // destruction ends.
    EXPECT_EQ(destroyed,
              (QStringList{QStringLiteral("second"), QStringLiteral("first.b"), QStringLiteral("first.a")}));
}

}  // namespace
}  // namespace norv
