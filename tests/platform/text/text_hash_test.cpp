/*
 * Compares textHash with fixed reference values, Hangul, an emoji and the empty string among them,
 * then checks its range on generated ids.
 */
#include "platform/text/text_hash.h"

#include <gtest/gtest.h>

namespace {

TEST(TextHashTest, GivesTheOneAtATimeHashKeptTo30BitsAndNeverZero) {
    struct Case {
        QString text;
        quint32 hash;
    };
    // Reference values computed independently of this code.
    const Case cases[] = {
        {"a", 170824770u},
        {"user-1", 663914284u},
        {"9f1c2d3e-0000-4000-8000-000000000001", 202051278u},
        {"멘션", 766301743u},
        {QString::fromUtf8("😀"), 472421242u},
        {"", 1u},  // 0 becomes 1
    };
    for (const Case& c : cases) EXPECT_EQ(norv::textHash(c.text), c.hash) << c.text.toStdString();
    // These 2000 ids check the range 1 to 2^30 - 1 on values that have no reference hash.
    for (int i = 0; i < 2000; ++i) {
        const quint32 h = norv::textHash(QStringLiteral("user-%1").arg(i));
        EXPECT_GE(h, 1u);
        EXPECT_LT(h, 1u << 30);
    }
}

}  // namespace
