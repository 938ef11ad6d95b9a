#include "update/unpack.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "test_files.hpp"
#include "zip_fixture.hpp"

namespace kestav::update {
namespace {

namespace fs = std::filesystem;
using test::dirEntry;
using test::filesBelow;
using test::makeZip;
using test::readFile;
using test::ScratchDir;

TEST(Unpack, WritesEveryEntryIntoAFreshDotTmpFolder) {
  ScratchDir scratch;
  const auto archive = makeZip({
      {"setup.msi", "package bytes", false},
      dirEntry("docs/"),
      dirEntry("empty\\"),
      {"docs/说明.txt", "UTF-8 name", true},
      {"deep/er/file.bin", std::string(100'000, 'z'), false},  // parents made on the way
      {"win\\style.txt", "backslash separates too", false},
      {"./dot/./file", "dots skipped", false},
  });
  const auto folder = unpackArchive(archive, scratch.path());
  ASSERT_TRUE(folder.ok()) << folder.error().text;

  EXPECT_EQ(folder->parent_path(), scratch.path());
  EXPECT_TRUE(std::regex_match(folder->filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6})")))
      << folder->filename();
  EXPECT_EQ(filesBelow(*folder),
            (std::vector<std::string>{"deep/", "deep/er/", "deep/er/file.bin", "docs/", "docs/说明.txt", "dot/",
                                      "dot/file", "empty/", "setup.msi", "win/", "win/style.txt"}));
  EXPECT_EQ(readFile(*folder / "setup.msi"), "package bytes");
  EXPECT_EQ(readFile(*folder / "deep/er/file.bin"), std::string(100'000, 'z'));
  EXPECT_EQ(readFile(*folder / "win/style.txt"), "backslash separates too");

  // A second run never reuses a folder.
  const auto second = unpackArchive(archive, scratch.path());
  ASSERT_TRUE(second.ok());
  EXPECT_NE(*second, *folder);
}

TEST(Unpack, NamesLeavingTheFolderAreRefusedBeforeAnythingIsWritten) {
  const std::string escapes[] = {"../evil.txt",   "a/../../evil.txt", "..\\evil.txt",  "a\\..\\..\\evil.txt",
                                 "/tmp/evil.txt", "\\evil.txt",       "C:/evil.txt",   "C:evil.txt",
                                 "a/C:evil.txt",  "..",               "ok/../evil.txt", ""};
  for (const auto& name : escapes) {
    SCOPED_TRACE("entry name: " + name);
    ScratchDir scratch;
    // The good entry comes first: it must not be written either.
    const auto archive = makeZip({{"good.txt", "fine", false}, {name, "escaped", false}});
    fs::create_directories(scratch / "temp");
    const auto extracted = extractArchive(archive, scratch / "temp");
    ASSERT_FALSE(extracted.ok());
    EXPECT_EQ(extracted.error().kind, UpdaterErrorKind::HostApi);
    EXPECT_TRUE(extracted.error().text.starts_with("Host API error: Invalid file name in archive: "))
        << extracted.error().text;
    EXPECT_TRUE(filesBelow(scratch / "temp").empty());
    EXPECT_FALSE(fs::exists(scratch / "evil.txt"));
    EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
  }
}

TEST(Unpack, ArchiveFaultsAreHostApiErrors) {
  ScratchDir scratch;
  auto corrupt = makeZip({{"a.txt", "some content that will be changed", true}});
  const std::string needle = "will be changed";
  const auto at = std::search(corrupt.begin(), corrupt.end(), needle.begin(), needle.end());
  ASSERT_NE(at, corrupt.end());
  *at ^= 0x20;

  const std::pair<std::string, std::vector<std::uint8_t>> cases[] = {
      {"not a zip", test::bytesOf("this is not an archive at all, just text")},
      {"empty", {}},
      {"truncated", [] {
         auto bytes = makeZip({{"a.txt", "content", false}});
         bytes.resize(bytes.size() - 10);
         return bytes;
       }()},
      {"checksum", corrupt},
      {"name not UTF-8", makeZip({{"caf\xe9.txt", "latin-1 name", false}})},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const auto result = unpackArchive(bytes, scratch.path());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, UpdaterErrorKind::HostApi);
    EXPECT_TRUE(result.error().text.starts_with("Host API error: ")) << result.error().text;
    EXPECT_GT(result.error().text.size(), std::string("Host API error: ").size());
  }
}

TEST(Unpack, FolderThatCannotBeCreatedIsAnIoErrorWithItsPath) {
  ScratchDir scratch;
  const fs::path missing = scratch / "back\\slash" / "missing";
  const auto result = unpackArchive(makeZip({{"a.txt", "x", false}}), missing);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdaterErrorKind::Io);
  std::string doubled = (scratch.path() / "back\\\\slash" / "missing").string();
  const std::regex expected("`No such file or directory at path \"" +
                            std::regex_replace(doubled, std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)") +
                            "/\\.tmp[A-Za-z0-9]{6}\"`");
  EXPECT_TRUE(std::regex_match(result.error().text, expected)) << result.error().text;
}

TEST(Unpack, FileBlockedByADirectoryIsAHostApiError) {
  ScratchDir scratch;
  const auto result = unpackArchive(makeZip({dirEntry("same/"), {"same", "file over dir", false}}), scratch.path());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdaterErrorKind::HostApi);
  EXPECT_NE(result.error().text.find(" at path \""), std::string::npos) << result.error().text;
}

}  // namespace
}  // namespace kestav::update
