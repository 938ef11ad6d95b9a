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
  // Another local user can neither list it nor read what the update unpacked.
  EXPECT_EQ(fs::status(*folder).permissions(), fs::perms::owner_all);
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

// A name is judged by its components and not by where it would end up: "ok/../evil.txt" would stay
// inside the folder and is still refused. Drive prefixes count in any component, as in
// "a/C:evil.txt", and an empty name is refused as well.
TEST(Unpack, NamesLeavingTheFolderAreRefusedBeforeAnythingIsWritten) {
  const std::string escapes[] = {"../evil.txt",    "a/../../evil.txt",
                                 "..\\evil.txt",   "a\\..\\..\\evil.txt",
                                 "/tmp/evil.txt",  "\\evil.txt",
                                 "C:/evil.txt",    "C:evil.txt",
                                 "a/C:evil.txt",   "..",
                                 "ok/../evil.txt", ""};
  for (const auto& name : escapes) {
    SCOPED_TRACE("entry name: " + name);
    ScratchDir scratch;
    // The good entry comes first: it must not be written either.
    const auto archive = makeZip({{"good.txt", "fine", false}, {name, "escaped", false}});
    // Extracting one level down keeps an escape observable: "../evil.txt" and "a/../../evil.txt"
    // would both land in the scratch folder itself, where the check below looks for them.
    fs::create_directories(scratch / "temp");
    const auto extracted = extractArchive(archive, scratch / "temp");
    ASSERT_FALSE(extracted.ok());
    EXPECT_EQ(extracted.error().kind, UpdaterErrorKind::HostApi);
    EXPECT_TRUE(extracted.error().text.starts_with("Host API error: Invalid file name in archive: "))
        << extracted.error().text;
    // An empty folder shows that the names are checked before the first write, because "good.txt"
    // precedes the bad entry.
    EXPECT_TRUE(filesBelow(scratch / "temp").empty());
    EXPECT_FALSE(fs::exists(scratch / "evil.txt"));
    EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
  }
}

// Sums regular files only, as the size of a directory depends on the file system and is not
// unpacked data.
std::uintmax_t bytesBelow(const fs::path& root) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// A deflated entry whose headers declare far fewer bytes than it holds.
std::vector<std::uint8_t> understatedZip(const std::string& content, std::uint32_t declared) {
  auto bytes = makeZip({{"big.bin", content, false}});
  // ZIP stores its integers little-endian, so a declared size of 10 becomes the bytes 0a 00 00 00
  // on any host.
  const std::uint8_t size[] = {static_cast<std::uint8_t>(declared), static_cast<std::uint8_t>(declared >> 8),
                               static_cast<std::uint8_t>(declared >> 16), static_cast<std::uint8_t>(declared >> 24)};
  // The archive has a single entry, so its local header starts at byte 0 and the field offset can
  // be used directly.
  std::copy(std::begin(size), std::end(size), bytes.begin() + 22);  // local header: uncompressed size
  const std::string central = "PK\x01\x02";
  // The size is stored a second time in the central directory. Both copies are changed so that the
  // headers agree with each other and only the data contradicts them.
  const auto at = std::search(bytes.begin(), bytes.end(), central.begin(), central.end());
  if (at == bytes.end())
    ADD_FAILURE() << "no central directory";
  else
    std::copy(std::begin(size), std::end(size), at + 24);  // central directory: uncompressed size
  return bytes;
}

constexpr std::size_t kBlock = kUnpackBlockBytes;

struct BoundCase {
  const char* name;
  std::vector<std::uint8_t> archive;
  std::string error;                 // empty: unpacks
  std::vector<std::string> written;  // what is left below the folder
};

void expectBounds(const BoundCase& c, const UnpackLimits& limits) {
  SCOPED_TRACE(c.name);
  ScratchDir scratch;
  const auto extracted = extractArchive(c.archive, scratch.path(), limits);
  if (c.error.empty()) {
    ASSERT_TRUE(extracted.ok()) << extracted.error().text;
  } else {
    ASSERT_FALSE(extracted.ok());
    EXPECT_EQ(extracted.error().kind, UpdaterErrorKind::HostApi);
    EXPECT_EQ(extracted.error().text, c.error);
  }
  EXPECT_EQ(filesBelow(scratch.path()), c.written);
  EXPECT_LE(bytesBelow(scratch.path()), limits.maxTotalBytes);
}

TEST(Unpack, StopsAtItsBoundsOfSizeAndEntries) {
  const UnpackLimits limits{.maxTotalBytes = 4 * kBlock, .maxEntries = 3};
  const std::string tooBig = "Host API error: Archive unpacks to more than 16384 bytes";
  const std::string tooMany = "Host API error: Archive has more than 3 entries";
  const BoundCase cases[] = {
      {"at both bounds: a folder, a file of one block, one of two",
       makeZip({dirEntry("d/"), {"d/a", std::string(600, 'a'), false}, {"b", std::string(2 * kBlock, 'b')}}),
       "",
       {"b", "d/", "d/a"}},
      {"one entry past the size", makeZip({{"big", std::string(4 * kBlock + 1, 'x'), false}}), tooBig, {}},
      {"stored entry past the size", makeZip({{"big", std::string(4 * kBlock + 1, 'x'), true}}), tooBig, {}},
      {"entries together past the size",
       makeZip({{"a", std::string(2 * kBlock, 'a'), false}, {"b", std::string(2 * kBlock + 1, 'b'), false}}),
       tooBig,
       {"a"}},
      // The library inflates past the declared size: the bytes are counted, not the claim.
      {"a bomb declaring 10 bytes", understatedZip(std::string(1'000'000, '0'), 10), tooBig, {}},
      {"one entry too many",
       makeZip({{"a", "1", false}, {"b", "2", false}, dirEntry("c/"), {"d", "4", false}}),
       tooMany,
       {}},
  };
  for (const BoundCase& c : cases) expectBounds(c, limits);
}

std::string nested(int folders, const std::string& leaf) {
  std::string name;
  for (int i = 0; i < folders; ++i) name += "d/";
  return name + leaf;
}

// The folders along nested(folders, leaf) and the file, as filesBelow lists them.
std::vector<std::string> nestedTree(int folders, const std::string& leaf) {
  std::vector<std::string> tree;
  for (int i = 1; i <= folders; ++i) tree.push_back(nested(i, ""));
  tree.push_back(nested(folders, leaf));
  return tree;
}

std::vector<test::ZipEntry> smallFiles(int count, const std::string& content, const std::string& folder = "") {
  std::vector<test::ZipEntry> entries;
  if (!folder.empty()) entries.push_back(dirEntry(folder));
  for (int i = 0; i < count; ++i) entries.push_back({folder + "f" + std::to_string(i), content, false});
  return entries;
}

std::vector<std::string> namesOf(const std::vector<test::ZipEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Folders and small files take disk blocks, not their bytes: each counts as one block,
// also a folder that only a deeper name implies, and every name's depth is bounded.
TEST(Unpack, FoldersAndFilesCountAsBlocksAndNamesAreBoundedInDepth) {
  const std::string tooBig = "Host API error: Archive unpacks to more than 65536 bytes";
  std::vector<test::ZipEntry> folderEntries;
  for (int i = 1; i <= 17; ++i) folderEntries.push_back(dirEntry(nested(i, "")));
  const auto sharedFolder = smallFiles(15, "1", "x/");
  const BoundCase sixteenBlocks[] = {
      {"a file and the 15 folders its name implies", makeZip({{nested(15, "f"), "x", false}}), "", nestedTree(15, "f")},
      {"a file and the 16 folders its name implies", makeZip({{nested(16, "f"), "x", false}}), tooBig, {}},
      {"17 nested folder entries", makeZip(folderEntries), tooBig, {}},
      {"17 files of one byte", makeZip(smallFiles(17, "1")), tooBig, {}},
      {"17 empty files", makeZip(smallFiles(17, "")), tooBig, {}},
      {"a folder named by its entry and by 15 files counts once", makeZip(sharedFolder), "", namesOf(sharedFolder)},
  };
  for (const BoundCase& c : sixteenBlocks) expectBounds(c, {.maxTotalBytes = 16 * kBlock});

  const std::string tooDeep = "Host API error: Archive entry name has more than 64 components";
  const BoundCase depths[] = {
      {"a file name of 64 components", makeZip({{nested(63, "f"), "x", false}}), "", nestedTree(63, "f")},
      {"a file name of 65 components", makeZip({{"first", "x", false}, {nested(64, "f"), "x", false}}), tooDeep, {}},
      {"a folder name of 65 components", makeZip({dirEntry(nested(65, ""))}), tooDeep, {}},
  };
  for (const BoundCase& c : depths) expectBounds(c, {});
}

// Whatever is wrong with the archive itself, the caller sees one error kind with a common prefix.
TEST(Unpack, ArchiveFaultsAreHostApiErrors) {
  ScratchDir scratch;
  auto corrupt = makeZip({{"a.txt", "some content that will be changed", true}});
  const std::string needle = "will be changed";
  // The entry is stored uncompressed, so its text can be found in the archive. Flipping one bit
  // turns "w" into "W": lengths and headers still fit, and only the checksum can reveal the
  // change.
  const auto at = std::search(corrupt.begin(), corrupt.end(), needle.begin(), needle.end());
  ASSERT_NE(at, corrupt.end());
  *at ^= 0x20;

  const std::pair<std::string, std::vector<std::uint8_t>> cases[] = {
      {"not a zip", test::bytesOf("this is not an archive at all, just text")},
      {"empty", {}},
      {"truncated",
       [] {
         auto bytes = makeZip({{"a.txt", "content", false}});
         // The end-of-central-directory record takes 22 bytes when it has no comment, so cutting
         // 10 leaves it incomplete.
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
    // The prefix alone is not enough; some detail must follow it.
    EXPECT_GT(result.error().text.size(), std::string("Host API error: ").size());
  }
}

TEST(Unpack, FolderThatCannotBeCreatedIsAnIoErrorWithItsPath) {
  ScratchDir scratch;
  // On a POSIX system the backslash is an ordinary character, so "back\slash" is one component. It
  // is never created, which makes creating a folder below it fail.
  const fs::path missing = scratch / "back\\slash" / "missing";
  const auto result = unpackArchive(makeZip({{"a.txt", "x", false}}), missing);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdaterErrorKind::Io);
  // The error text quotes the path with backslashes escaped, so the single one in the name is
  // expected twice.
  std::string doubled = (scratch.path() / "back\\\\slash" / "missing").string();
  // The path goes into a pattern, so its regex metacharacters are escaped first; "$&" in the
  // replacement stands for the matched character. Only the random six-character suffix is left
  // open.
  const std::regex expected("`No such file or directory at path \"" +
                            std::regex_replace(doubled, std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)") +
                            "/\\.tmp[A-Za-z0-9]{6}\"`");
  EXPECT_TRUE(std::regex_match(result.error().text, expected)) << result.error().text;
}

// The directory entry comes first and takes the name, so the file cannot be opened. Unlike a
// folder that cannot be created, a failure during extraction is a HostApi error, though its text
// names a path as well.
TEST(Unpack, FileBlockedByADirectoryIsAHostApiError) {
  ScratchDir scratch;
  const auto result = unpackArchive(makeZip({dirEntry("same/"), {"same", "file over dir", false}}), scratch.path());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdaterErrorKind::HostApi);
  EXPECT_NE(result.error().text.find(" at path \""), std::string::npos) << result.error().text;
}

}  // namespace
}  // namespace kestav::update
