/*
 * Checks provider families, where a key picks one member and each member has its own state in the
 * container. Calling a family with an equal key finds the existing state again, so the tests build
 * the handle anew for each access and never store it. Building, editing and disposal work for one
 * member at a time, while invalidating the family itself reaches its members together.
 */
#include <gtest/gtest.h>

#include <QString>
#include <tuple>
#include <utility>

#include "platform/state/notifier.h"
#include "platform/state/provider.h"
#include "platform/state/provider_container.h"
#include "tests/platform/state/state_test_support.h"

namespace norv {
namespace {

// Equal keys share one state, other keys have their own; checked for one key type.
template <typename Arg>
void expectKeyedState(const Arg& key, const Arg& equalKey, const Arg& otherKey) {
    // The build count is also the value: the first key gives 1, the equal key gives 1 again
    // because nothing is built, and the other key gives 2.
    ProviderContainer container;
    int builds = 0;
    const ProviderFamily<int, Arg> family{[&](Ref&, const Arg&) { return ++builds; }};
    EXPECT_EQ(container.read(family(key)), 1);
    EXPECT_EQ(container.read(family(equalKey)), 1);
    EXPECT_EQ(container.read(family(otherKey)), 2);
    EXPECT_EQ(builds, 2);
    EXPECT_TRUE(container.exists(family(equalKey)));
}

TEST(FamilyTest, EqualKeysShareStateForEverySupportedKeyType) {
    {
        SCOPED_TRACE("QString");
        // The equal key is made by a different route, so the two strings must match by content and
        // not by shared storage.
        expectKeyedState<QString>(QStringLiteral("u1"), QString::fromUtf8("u1"), QStringLiteral("u2"));
    }
    {
        SCOPED_TRACE("int");
        expectKeyedState<int>(1, 1, 2);
    }
    {
        SCOPED_TRACE("qint64");
        // The key needs more than 32 bits, so it also shows that a wide integer works as a key.
        expectKeyedState<qint64>(Q_INT64_C(10000000000), Q_INT64_C(10000000000), 1);
    }
    {
        SCOPED_TRACE("pair");
        using Key = std::pair<QString, int>;
        expectKeyedState<Key>({"a", 1}, {"a", 1}, {"a", 2});
    }
    {
        SCOPED_TRACE("tuple");
        using Key = std::tuple<QString, int, qint64>;
        // The keys differ only in the last element, so hashing or comparing just the first ones
        // would not pass.
        expectKeyedState<Key>({"a", 1, 2}, {"a", 1, 2}, {"a", 1, 3});
    }
    {
        SCOPED_TRACE("std::string via std::hash");
        expectKeyedState<std::string>("x", "x", "y");
    }
}

TEST(FamilyTest, KeysAreIndependent) {
    ProviderContainer container;
    const StateProviderFamily<QString, int> titles{
        [](Ref&, const int& id) { return QStringLiteral("note %1").arg(id); }};
    container.notifier(titles(1)).setState(QStringLiteral("renamed"));
    EXPECT_EQ(container.read(titles(1)), QStringLiteral("renamed"));
    EXPECT_EQ(container.read(titles(2)), QStringLiteral("note 2"));
}

class NoteEditor : public Notifier<QString> {
public:
    explicit NoteEditor(QString id) : id_(std::move(id)) {}
    QString build() override { return "draft of " + id_; }
    void type(const QString& text) { setState(state() + text); }

private:
    QString id_;
};

TEST(FamilyTest, NotifierFamilyConstructsOneNotifierPerKey) {
    ProviderContainer container;
    // No factory is given, so the key itself is passed to the notifier's constructor.
    const NotifierProviderFamily<NoteEditor, QString> editors;
    NoteEditor& a = container.notifier(editors(QStringLiteral("a")));
    EXPECT_EQ(&a, &container.notifier(editors(QStringLiteral("a"))));
    EXPECT_NE(&a, &container.notifier(editors(QStringLiteral("b"))));
    a.type(QStringLiteral("!"));
    EXPECT_EQ(container.read(editors(QStringLiteral("a"))), QStringLiteral("draft of a!"));
    EXPECT_EQ(container.read(editors(QStringLiteral("b"))), QStringLiteral("draft of b"));
}

TEST(FamilyTest, AutoDisposeWorksPerKey) {
    // Declared before the container so that it outlives it: member "a" is still in use when the
    // test ends, and its dispose callback writes here.
    QStringList disposed;
    ProviderContainer container;
    const ProviderFamily<QString, QString> family{[&](Ref& ref, const QString& key) {
                                                      // The key is captured by value because the callback
                                                      // runs long after the builder has returned and its
                                                      // reference parameter may be gone.
                                                      ref.onDispose([&disposed, key] { disposed << key; });
                                                      return key;
                                                  },
                                                  {.autoDispose = true}};
    auto keepA = container.listen(family(QStringLiteral("a")), [](const QString&) {});
    auto keepB = container.listen(family(QStringLiteral("b")), [](const QString&) {});
    keepB.close();
    test::turnEventLoop();
    EXPECT_EQ(disposed, QStringList({"b"}));
    EXPECT_TRUE(container.exists(family(QStringLiteral("a"))));
    EXPECT_FALSE(container.exists(family(QStringLiteral("b"))));
}

TEST(FamilyTest, InvalidatingAFamilyRebuildsEveryMember) {
    ProviderContainer container;
    int builds = 0;
    const ProviderFamily<int, int> family{[&](Ref&, const int& key) {
        ++builds;
        return key;
    }};
    // Shares the counter so that a needless rebuild would show: three first builds plus two
    // members make 5, and rebuilding this one too would make 6.
    const Provider<int> unrelated{[&](Ref&) { return ++builds; }};
    container.read(family(1));
    container.read(family(2));
    container.read(unrelated);
    EXPECT_EQ(builds, 3);
    container.invalidate(family);
    container.read(family(1));
    container.read(family(2));
    container.read(unrelated);
    EXPECT_EQ(builds, 5);
}

}  // namespace
}  // namespace norv
