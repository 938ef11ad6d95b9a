// What the start-up sweep of left-behind download working folders costs: a download
// folder of 200 of the user's files, with none, 3 or 30 folders a killed shell left
// (each with the engine's empty destination and a part file), and the same folder
// with 3 look-alikes that stay. The sweep runs on a thread of its own; these are its
// figures, not the start's, which only starts that thread (the last figure: a thread
// started and joined).

#include <benchmark/benchmark.h>
#include <glib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "backends/gtk/gtk_working_folder.hpp"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& content) { std::ofstream(path) << content; }

struct DownloadFolder {
  fs::path path;
  DownloadFolder() {
    std::string name = (fs::temp_directory_path() / "kestav-sweep-bench-XXXXXX").string();
    path = ::mkdtemp(name.data());
    for (int i = 0; i < 200; ++i) write(path / ("report " + std::to_string(i) + ".csv"), "a,b,c\n");
  }
  ~DownloadFolder() { fs::remove_all(path); }

  void leave(int count) const {
    for (int i = 0; i < count; ++i) {
      const std::string number = std::to_string(100 + i);  // three digits: the name is six long
      const fs::path folder = path / (".kestav-download-Kil" + number);
      fs::create_directory(folder);
      ::chmod(folder.c_str(), 0700);
      write(folder / "download", "");
      write(folder / "download.wkdownload", std::string(4096, 'x'));
    }
  }
};

void LeftBehind(benchmark::State& state) {
  const DownloadFolder folder;
  for (auto _ : state) {
    state.PauseTiming();
    folder.leave(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    kestav::platform::gtk::sweepWorkingFolders(folder.path);
  }
}
BENCHMARK(LeftBehind)->Arg(0)->Arg(3)->Arg(30)->Unit(benchmark::kMicrosecond);

void LookAlikesThatStay(benchmark::State& state) {
  const DownloadFolder folder;
  for (const char* name : {"Notes1", "Finish", "Mode75"})
    fs::create_directory(folder.path / (std::string(".kestav-download-") + name));
  write(folder.path / ".kestav-download-Notes1" / "notes.txt", "the user's");
  write(folder.path / ".kestav-download-Finish" / "download", "all of it");
  ::chmod((folder.path / ".kestav-download-Notes1").c_str(), 0700);
  ::chmod((folder.path / ".kestav-download-Finish").c_str(), 0700);
  for (auto _ : state) kestav::platform::gtk::sweepWorkingFolders(folder.path);
}
BENCHMARK(LookAlikesThatStay)->Unit(benchmark::kMicrosecond);

void StartingAThread(benchmark::State& state) {
  for (auto _ : state) {
    GThread* thread = g_thread_new(
        "download-sweep", +[](gpointer) -> gpointer { return nullptr; }, nullptr);
    g_thread_join(thread);
  }
}
BENCHMARK(StartingAThread)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
