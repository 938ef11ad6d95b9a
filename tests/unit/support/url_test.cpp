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
  // Removing the dot segment roots the path; the URL read back from its text is the same.
  auto rooted = *Url::parse("x:.//y");
  EXPECT_EQ(rooted.text(), "x:/y");
  EXPECT_TRUE(rooted.hierarchical());
  auto slashes = *Url::parse("x:.///y");
  EXPECT_EQ(slashes.text(), "x:/.//y");  // not "x://y", which has the host y
  EXPECT_EQ(Url::parse(slashes.text())->text(), slashes.text());
  EXPECT_EQ(Url::parse(slashes.text())->host(), "");
  EXPECT_EQ(a.resolve("x:.///y")->text(), "x:/.//y");
  EXPECT_EQ(Url::parse("http://127.0.0.1:47800/admin/")->origin(), "http://127.0.0.1:47800");
  EXPECT_EQ(a.origin(), "https://a.invalid");
}

TEST(Url, Ipv6HostsAreOneHostHoweverTheyAreWritten) {
  // The engine reports a document of http://[::1]:8080 in its own spelling; a URL that was
  // serialised and read again must still be of the same origin.
  auto short_ = *Url::parse("http://[::1]:8080/a");
  auto reread = *Url::parse(short_.text());
  auto longhand = *Url::parse("http://[0:0:0:0:0:0:0:1]:8080/b");
  EXPECT_TRUE(short_.sameOrigin(reread)) << short_.text();
  EXPECT_TRUE(short_.sameOrigin(longhand));
  EXPECT_EQ(short_.origin(), "http://[::1]:8080");
  EXPECT_EQ(Url::parse("https://[2001:DB8:0:0:1:0:0:1]/")->host(), "[2001:db8::1:0:0:1]");
  EXPECT_EQ(Url::parse("https://[2001:db8::]/")->host(), "[2001:db8::]");
  EXPECT_EQ(Url::parse("https://[1:2:3:4:5:6:7:8]/")->host(), "[1:2:3:4:5:6:7:8]");
  EXPECT_EQ(Url::parse("https://[1:0:3:4:5:6:7:8]/")->host(), "[1:0:3:4:5:6:7:8]");  // one zero stays
  EXPECT_EQ(Url::parse("https://[1:0:0:4:0:0:0:8]/")->host(), "[1:0:0:4::8]");       // the longest run
  EXPECT_EQ(Url::parse("https://[1:0:0:4:5:0:0:8]/")->host(), "[1::4:5:0:0:8]");     // the first of equals
  EXPECT_EQ(Url::parse("https://[::FFFF:192.0.2.128]/")->host(), "[::ffff:c000:280]");
  EXPECT_EQ(Url::parse("https://[0::]/")->host(), "[::]");
}

TEST(Url, HostIsTheOneTheNormalisedTextNames) {
  auto encoded = *Url::parse("http://A%42c:8080/");
  EXPECT_EQ(encoded.host(), "abc");
  EXPECT_TRUE(encoded.sameOrigin(*Url::parse("http://abc:8080/x")));
}

TEST(Url, PercentDecodingRestoresTextAndRepairsUtf8) {
  EXPECT_EQ(percentDecode("%7B%7Btarget%7D%7D"), "{{target}}");
  EXPECT_EQ(percentDecode("100%"), "100%");
  EXPECT_EQ(percentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(percentDecode("%E6%97%A5"), "日");
  EXPECT_EQ(percentDecode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(toValidUtf8("a\xE6\x97"), "a\xEF\xBF\xBD");                            // one replacement for a cut sequence
  EXPECT_EQ(toValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogates are invalid
}

}  // namespace
}  // namespace kestav
