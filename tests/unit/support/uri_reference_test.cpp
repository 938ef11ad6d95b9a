#include <gtest/gtest.h>

#include "support/uri_reference.hpp"

namespace kestav {
namespace {

// The reference resolution examples of RFC 3986 section 5.4, normal and abnormal.
TEST(UriReference, ResolvesTheRfcExamples) {
  const auto base = UriReference::parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // abnormal
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& [reference, target] : cases) {
    auto parsed = UriReference::parse(reference);
    ASSERT_TRUE(parsed) << reference << ": " << parsed.error().text;
    EXPECT_EQ(parsed->resolvedAgainst(*base).text(), target) << reference;
  }
}

TEST(UriReference, KeepsEmptyComponentsApartFromAbsentOnes) {
  auto uri = UriReference::parse("http://u:p@[::1]:/p?#");
  ASSERT_TRUE(uri) << uri.error().text;
  EXPECT_EQ(uri->userInfo, "u:p");
  EXPECT_EQ(uri->host, "[::1]");
  EXPECT_EQ(uri->port, "");
  EXPECT_EQ(uri->query, "");
  EXPECT_EQ(uri->fragment, "");
  EXPECT_EQ(uri->text(), "http://u:p@[::1]:/p?#");
  auto bare = UriReference::parse("mailto:x");
  EXPECT_FALSE(bare->host || bare->query || bare->fragment);
}

TEST(UriReference, RejectsTextOutsideTheGrammar) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"http://a/%zz", 9},
      {"http://a/%4", 9},
      {"a b", 1},
      {"1a:b", 0},
      {":x", 0},
      {"ab:c:d%", 6},
      {"http://a b/", 8},
      {"http://a:8o/", 10},
      {"http://[::1/", 7},
      {"http://[1::2::3]/", 8},
      {"http://[v1.x]x/", 13},
      {"http://a@b@c/", 10},
      {"http://a/[x]", 9},
      {"http://a/?q#f#", 13},
      {"http://a\\b", 8},
  };
  for (const auto& [text, offset] : cases) {
    auto parsed = UriReference::parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().text, "invalid URL syntax at offset " + std::to_string(offset)) << text;
  }
  for (const char* literal : {"[::]", "[1:2:3:4:5:6:7:8]", "[::ffff:10.0.0.1]", "[fe80::1:2]", "[v7.a:b]"}) {
    EXPECT_TRUE(UriReference::parse(std::string("http://") + literal + "/")) << literal;
  }
  for (const char* literal :
       {"[1:2:3:4:5:6:7]", "[1:2:3:4:5:6:7:8:9]", "[::1:]", "[12345::]", "[::1.2.3.256]", "[::01.2.3.4]"}) {
    EXPECT_FALSE(UriReference::parse(std::string("http://") + literal + "/")) << literal;
  }
}

TEST(UriReference, NormalisesCaseEncodingAndDotSegments) {
  auto uri = UriReference::parse("HTTP://User@Ex%2dAmple.%C3%A9X/a/./b/../%7e%2F%2fc?%41%3d#%5a%e6");
  ASSERT_TRUE(uri);
  uri->normalise();
  EXPECT_EQ(uri->text(), "http://User@ex-ample.%C3%A9x/a/~%2F%2Fc?A%3D#Z%E6");
  // A relative reference keeps its dot segments: they only mean something against a base.
  auto relative = UriReference::parse("../a/./b");
  relative->normalise();
  EXPECT_EQ(relative->text(), "../a/./b");
  // A path that would read as an authority after dot removal is kept a path.
  auto odd = UriReference::parse("x:/..//y");
  odd->normalise();
  EXPECT_EQ(odd->text(), "x:/.//y");
  EXPECT_EQ(UriReference::parse(odd->text())->path, "/.//y");
}

}  // namespace
}  // namespace kestav
