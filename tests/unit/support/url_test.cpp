#include <gtest/gtest.h>

#include "support/url.hpp"

namespace kestav {
namespace {

TEST(Url, ParsesAndSerialisesLikeABrowser) {
  struct Case {
    const char* input;
    const char* text;
  };
  const Case cases[] = {
      {"https://console.kestav.invalid/", "https://console.kestav.invalid/"},
      {"https://Console.Kestav.Invalid", "https://console.kestav.invalid/"},
      {"https://a.invalid/soft/{{target}}/{{arch}}/{{current_version}}",
       "https://a.invalid/soft/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D"},
      {"http://127.0.0.1:8080/a b", "http://127.0.0.1:8080/a%20b"},
      {"mailto:someone@example.invalid", "mailto:someone@example.invalid"},
      {"about:blank", "about:blank"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error().text;
    EXPECT_EQ(url->text(), c.text) << c.input;
  }
}

TEST(Url, RejectsWhatIsNotAnAbsoluteUrl) {
  for (const char* input : {"", "/admin/", "no scheme", "https://", "http://a:99999/"}) {
    EXPECT_FALSE(Url::parse(input)) << input;
  }
}

TEST(Url, ResolvesRelativeReferences) {
  auto base = Url::parse("https://console.kestav.invalid/");
  ASSERT_TRUE(base);
  EXPECT_EQ(base->resolve("/admin/")->text(), "https://console.kestav.invalid/admin/");
  EXPECT_EQ(base->resolve("admin/../x?q#f")->text(), "https://console.kestav.invalid/x?q#f");
  EXPECT_EQ(base->resolve("//other.invalid/p")->text(), "https://other.invalid/p");
}

TEST(Url, ComparesOriginsByEffectivePort) {
  auto a = *Url::parse("https://a.invalid/x");
  EXPECT_TRUE(a.sameOrigin(*Url::parse("https://a.invalid:443/y?z")));
  EXPECT_TRUE(a.sameOrigin(*Url::parse("https://user:pw@a.invalid/")));
  EXPECT_FALSE(a.sameOrigin(*Url::parse("https://a.invalid:8443/")));
  EXPECT_FALSE(a.sameOrigin(*Url::parse("http://a.invalid/")));
  EXPECT_FALSE(a.sameOrigin(*Url::parse("https://b.invalid/")));
  EXPECT_TRUE(a.hierarchical());
  EXPECT_FALSE(Url::parse("mailto:x")->hierarchical());
  EXPECT_EQ(Url::parse("http://127.0.0.1:47800/admin/")->origin(), "http://127.0.0.1:47800");
  EXPECT_EQ(a.origin(), "https://a.invalid");
}

TEST(Url, PercentDecodingRestoresTextAndRepairsUtf8) {
  EXPECT_EQ(percentDecode("%7B%7Btarget%7D%7D"), "{{target}}");
  EXPECT_EQ(percentDecode("100%"), "100%");
  EXPECT_EQ(percentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(percentDecode("%E6%97%A5"), "日");
  EXPECT_EQ(percentDecode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(toValidUtf8("a\xE6\x97"), "a\xEF\xBF\xBD");  // one replacement for a cut sequence
  EXPECT_EQ(toValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogates are invalid
}

}  // namespace
}  // namespace kestav
