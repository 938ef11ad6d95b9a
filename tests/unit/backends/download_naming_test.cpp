// What a backend reads off a download, and the free name it saves one under.
#include "backends/common/download_naming.hpp"

#include <gtest/gtest.h>

#include "window/download_rule.hpp"

namespace kestav::backends {
namespace {

TEST(LinkDownloadInitiator, TheBlobsOriginOrTheUrlOrNothing) {
  struct Case {
    const char* request;
    const char* initiator;
  };
  const Case cases[] = {
      {"https://files.invalid/report.csv", "https://files.invalid/report.csv"},
      {"blob:https://console.invalid/5f2c0a4e-0d6b-4bb4-a1b2-1c2d3e4f5a6b",
       "https://console.invalid/5f2c0a4e-0d6b-4bb4-a1b2-1c2d3e4f5a6b"},
      // A blob made by a document of an opaque origin.
      {"blob:null/5f2c0a4e-0d6b-4bb4-a1b2-1c2d3e4f5a6b", "null/5f2c0a4e-0d6b-4bb4-a1b2-1c2d3e4f5a6b"},
      {"data:text/csv,1%2C2", ""},
      {"file:///etc/passwd", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(linkDownloadInitiator(c.request), c.initiator) << c.request;
  EXPECT_FALSE(
      window::downloadAllowed(*Url::parse("https://console.invalid/"),
                              {false, linkDownloadInitiator("blob:null/5f2c0a4e"), "https://console.invalid", {}}));
}

TEST(IsAttachment, TheTypeBeforeAnyParameterInAnyCase) {
  for (const char* value :
       {"attachment", "attachment; filename=\"a.csv\"", " ATTACHMENT ;filename=a", "Attachment\t"}) {
    EXPECT_TRUE(isAttachment(value)) << value;
  }
  for (const char* value : {"", "inline", "inline; filename=attachment", "attachments", "attach ment", ";attachment"}) {
    EXPECT_FALSE(isAttachment(value)) << value;
  }
}

TEST(DownloadFileName, LastComponentWithACounterBeforeTheExtension) {
  struct Case {
    const char* suggested;
    unsigned attempt;
    const char* name;
  };
  const Case cases[] = {
      {"report.csv", 0, "report.csv"},
      {"report.csv", 1, "report (1).csv"},
      {"report.csv", 12, "report (12).csv"},
      {"archive.tar.gz", 2, "archive.tar (2).gz"},
      {".profile", 0, ".profile"},
      {".profile", 1, ".profile (1)"},
      {"README", 3, "README (3)"},
      {"../../.bashrc", 0, ".bashrc"},
      {"/etc/passwd", 0, "passwd"},
      {"a/..", 0, "download"},
      {"..", 1, "download (1)"},
      {"", 0, "download"},
      {"dir/", 0, "download"},
  };
  for (const auto& c : cases) EXPECT_EQ(downloadFileName(c.suggested, c.attempt), c.name) << c.suggested;
}

TEST(DownloadFileName, LongNamesAreCutAtACharacterAndKeepTheirExtension) {
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "管";  // three bytes each
  for (unsigned attempt : {0u, 1u, 100u}) {
    const auto name = downloadFileName(longName + ".csv", attempt);
    EXPECT_LE(name.size(), 255u) << attempt;
    EXPECT_TRUE(name.ends_with(attempt ? " (" + std::to_string(attempt) + ").csv" : ".csv")) << name;
    const auto stem = name.substr(0, name.find(attempt ? " (" : ".csv"));
    EXPECT_EQ(stem.size() % 3, 0u) << "a character was split: " << name;
  }
  // An extension that leaves no room is part of the name.
  const auto name = downloadFileName("x." + std::string(300, 'e'), 1);
  EXPECT_EQ(name.size(), 255u);
  EXPECT_TRUE(name.ends_with(" (1)")) << name;
}

}  // namespace
}  // namespace kestav::backends
