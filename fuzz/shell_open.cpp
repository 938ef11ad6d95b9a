// Shell `open`: the decision on the path and program name, and the quoting of the
// path as one Windows command-line argument.
//
// Input: the path, then (after its last NUL, when there is one) the `with` program name.
//
// Properties: the quoted text of any text without NUL splits back, by the rules the
// Windows C runtime uses for a program's arguments, into exactly that one text; an
// accepted request names a program of the table (or none), has a path of one of the
// four schemes without NUL, and carries exactly that quoted path; an unknown program
// is refused with its text.
#include "bridge/link_rule.hpp"
#include "fuzz_support.hpp"
#include "settings/settings.hpp"
#include "support/windows_command.hpp"

namespace {

using namespace kestav;
using fuzz::require;

// The arguments of a command line (after the program name) as the C runtime splits them.
std::vector<std::string> splitArguments(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (true) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(line[i]))) {
      if (line[i] == '\\') {
        std::size_t run = 0;
        while (i + run < line.size() && line[i + run] == '\\') ++run;
        if (i + run < line.size() && line[i + run] == '"') {
          arg.append(run / 2, '\\');
          i += run;
          if (run % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(run, '\\');
          i += run;
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.push_back(line[i++]);
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

const Settings& settings() {
  static const Settings* instance = [] {
    auto made = makeSettings();
    if (!made) fuzz::fault("product settings: " + made.error().text);
    return new Settings(std::move(*made));
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::asText(data, size);
  const auto nul = input.rfind('\0');
  const std::string path(input.substr(0, nul));
  const std::optional<std::string> with =
      nul == std::string_view::npos ? std::nullopt : std::optional<std::string>(input.substr(nul + 1));

  const std::string quoted = windows_command::quoteArgument(path, windows_command::Quoting::Always);
  if (path.find('\0') == std::string::npos) {
    const auto split = splitArguments(quoted);
    require(split.size() == 1 && split[0] == path, "the quoted path does not split back into itself: " + quoted);
    const auto after = splitArguments(quoted + " next");
    require(after.size() == 2 && after[0] == path, "the quoted path runs into the next argument: " + quoted);
  }

  auto request = bridge::openRequestFor(path, with, settings().shellOpenPattern);
  if (with && !bridge::programFor(*with)) {
    require(!request && request.error().text == "unknown program name: " + *with, "an unknown program was not refused");
    return 0;
  }
  if (!request) return 0;
  const std::string_view accepted = request->path;
  require(accepted.starts_with("http://") || accepted.starts_with("https://") || accepted.starts_with("mailto:") ||
              accepted.starts_with("tel:"),
          "a path of another kind was accepted: " + request->path);
  require(accepted.find('\0') == std::string_view::npos, "a path with NUL was accepted");
  require(request->quotedPath == quoted, "the request carries another quoting");
  require(request->program.has_value() == with.has_value(), "the program name was lost or made up");
  return 0;
}
