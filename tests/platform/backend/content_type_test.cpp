/*
 * Pins down which strings ContentType::parse accepts and which isPlainHeaderValue lets through as
 * a header value. The first test runs a table of inputs and then probes the length limit; the
 * second checks single values, among them line breaks, outer blanks, non-ASCII letters and an
 * overlong one.
 */
#include "platform/backend/embedded/content_type.h"

#include <gtest/gtest.h>

namespace norv::test {
namespace {

using backend::embedded::ContentType;

TEST(ContentTypeTest, OnlyAPlainTypeWithParametersIsAContentType) {
    struct Case {
        const char* given;
        const char* essence;  // nullptr: refused
        const char* text;
    };
    // An accepted input yields two forms: the essence is lower-cased and drops the parameters,
    // while the text only loses its outer blanks. So " Image/PNG " gives "image/png" and
    // "Image/PNG".
    const Case cases[] = {
        {"image/png", "image/png", "image/png"},
        {" Image/PNG ", "image/png", "Image/PNG"},
        {"text/plain;charset=UTF-8", "text/plain", "text/plain;charset=UTF-8"},
        {"text/plain ; charset=utf-8 ;\tformat=flowed", "text/plain",
         "text/plain ; charset=utf-8 ;\tformat=flowed"},
        {"multipart/form-data; boundary=\"a b\\\"c\"", "multipart/form-data",
         "multipart/form-data; boundary=\"a b\\\"c\""},
        {"application/vnd.api+json", "application/vnd.api+json", "application/vnd.api+json"},
        {"image/png\r\nX-Injected: 1", nullptr, nullptr},
        {"text/html\nSet-Cookie: a=b", nullptr, nullptr},
        {"image/png; a=\"\r\n\"", nullptr, nullptr},
        {"image/png; a=\"open", nullptr, nullptr},
        {"image/png;", nullptr, nullptr},
        {"image/png; a", nullptr, nullptr},
        {"image/png; a=", nullptr, nullptr},
        {"image/png x", nullptr, nullptr},
        {"image", nullptr, nullptr},
        {"image/", nullptr, nullptr},
        {"/png", nullptr, nullptr},
        {"image/png/x", nullptr, nullptr},
        {"image/p\xc3\xa4ng", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Names the input in a failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.given);
        const std::optional<ContentType> type = ContentType::parse(QString::fromUtf8(c.given));
        ASSERT_EQ(type.has_value(), c.essence != nullptr);
        // A refused input has no essence or text to compare, and reading the empty optional would
        // be undefined.
        if (!type) continue;
        EXPECT_EQ(type->essence, QString::fromUtf8(c.essence));
        EXPECT_EQ(type->text, QString::fromUtf8(c.text));
    }
    // The prefix "a/" takes two characters, so this input is exactly kMaxLength long and passes;
    // the next is one longer and is refused.
    EXPECT_TRUE(ContentType::parse(QStringLiteral("a/") + QString(ContentType::kMaxLength - 2, u'b')));
    EXPECT_FALSE(ContentType::parse(QStringLiteral("a/") + QString(ContentType::kMaxLength - 1, u'b')));
}

TEST(ContentTypeTest, AHeaderValueIsPlainWithoutControlCharactersOrOuterBlanks) {
    using backend::embedded::isPlainHeaderValue;
    EXPECT_TRUE(isPlainHeaderValue(u"max-age=3600"));
    EXPECT_TRUE(isPlainHeaderValue(u"public, max-age=60"));
    EXPECT_TRUE(isPlainHeaderValue(u"\"5d41\""));
    EXPECT_FALSE(isPlainHeaderValue(u"max-age=1\r\nSet-Cookie: a=b"));
    EXPECT_FALSE(isPlainHeaderValue(u"a\tb"));
    EXPECT_FALSE(isPlainHeaderValue(u" no-cache"));
    EXPECT_FALSE(isPlainHeaderValue(u""));
    EXPECT_FALSE(isPlainHeaderValue(u"\u00e4"));
    // Every character here is a plain letter, so only the length of 256 can be the reason for
    // refusal.
    EXPECT_FALSE(isPlainHeaderValue(QString(256, u'a')));
}

}  // namespace
}  // namespace norv::test
