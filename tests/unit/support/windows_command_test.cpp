#include "support/windows_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_line_decoder.hpp"

namespace kestav::windows_command {
namespace {

TEST(WindowsCommand, ExactTexts) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, R"("C:\Windows\p.exe")"},
      {{"plain", "/i"}, R"("C:\Windows\p.exe" plain /i)"},
      {{""}, R"("C:\Windows\p.exe" "")"},
      {{"a b"}, R"("C:\Windows\p.exe" "a b")"},
      {{"x\"y"}, R"("C:\Windows\p.exe" x\"y)"},
      {{R"(c:\dir\)"}, R"("C:\Windows\p.exe" c:\dir\)"},
      {{R"(c:\my dir\)"}, R"("C:\Windows\p.exe" "c:\my dir\\")"},
      {{R"(a\"b)"}, R"("C:\Windows\p.exe" a\\\"b)"},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(commandLine(R"(C:\Windows\p.exe)", args), expected);
}

TEST(WindowsCommand, TrickyArgumentsSurviveTheStandardDecoder) {
  const std::vector<std::string> tricky = {
      "plain",
      "",
      " ",
      "with space",
      "with\ttab",
      "quote\"inside",
      "\"leading quote",
      "trailing quote\"",
      "\"",
      "\\",
      R"(back\slash)",
      R"(trailing\)",
      R"(trailing space and backslash \)",
      R"(two trailing\\)",
      R"(\\server\share\dir with space\)",
      R"(a\"b)",
      R"(a\\"b)",
      R"(\")",
      R"(ends with backslash quote\")",
      R"("""C:\Program Files\App\pkg.msi""")",
      R"("C:\Program Files\App\App.exe")",
      ", /passive, /promptrestart;",
      R"(, /passive, /l*v, """C:\Temp\a b\install.log""", /promptrestart;)",
      "管理端 更新",
      "$env:SYSTEMROOT\\System32\\msiexec.exe",
  };
  // One at a time, then all together (neighbours must not bleed into each other).
  for (const auto& arg : tricky) {
    SCOPED_TRACE("argument: [" + arg + "]");
    const auto line = commandLine(R"(C:\Program Files\App\App.exe)", {arg});
    EXPECT_EQ(test::commandLineToArgv(line), (std::vector<std::string>{R"(C:\Program Files\App\App.exe)", arg}))
        << line;
    // The form always in quotes (a file handed to the shell) decodes the same way.
    EXPECT_EQ(test::commandLineToArgv("p " + quoteArgument(arg, Quoting::Always)),
              (std::vector<std::string>{"p", arg}));
  }
  std::vector<std::string> expected{R"(C:\p.exe)"};
  expected.insert(expected.end(), tricky.begin(), tricky.end());
  EXPECT_EQ(test::commandLineToArgv(commandLine(R"(C:\p.exe)", tricky)), expected);
}

TEST(WindowsCommand, AlwaysQuotedForTheShell) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {
      {"https://xy/a", R"("https://xy/a")"},
      {"", R"("")"},
      {R"(https://xy/"a b" c)", R"("https://xy/\"a b\" c")"},
      {R"(a\b)", R"("a\b")"},
      {R"(a\)", R"("a\\")"},
      {R"(a\\)", R"("a\\\\")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {"管理端 x", "\"管理端 x\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteArgument(c.text, Quoting::Always), c.quoted) << c.text;
}

TEST(WindowsCommand, ProgramSearchOrder) {
  const std::string exeDir = R"(C:\Program Files\App)", sys = R"(C:\Windows\System32)", win = R"(C:\Windows\)";
  const std::string path = R"(C:\bin;;"C:\Program Files\Tool;1";D:\x\)";
  EXPECT_EQ(programSearchCandidates("schtasks", exeDir, sys, win, path),
            (std::vector<std::string>{R"(C:\Program Files\App\schtasks.exe)", R"(C:\Windows\System32\schtasks.exe)",
                                      R"(C:\Windows\schtasks.exe)", R"(C:\bin\schtasks.exe)",
                                      R"(C:\Program Files\Tool;1\schtasks.exe)", R"(D:\x\schtasks.exe)"}));
  EXPECT_EQ(programSearchCandidates("powershell.exe", exeDir, sys, win, "")[1],
            R"(C:\Windows\System32\powershell.exe)");
  EXPECT_EQ(programSearchCandidates("tool.cmd", exeDir, sys, win, "").front(), R"(C:\Program Files\App\tool.cmd)");
  EXPECT_EQ(programSearchCandidates(R"(C:\Windows\System32\msiexec.exe)", exeDir, sys, win, path),
            std::vector<std::string>{R"(C:\Windows\System32\msiexec.exe)"});
}

}  // namespace
}  // namespace kestav::windows_command
