// The script run as users time it: ui_app plays a headless script of 600 frames of the gallery
// package at density 2 (a press on its field, typing, a press on Add, then the frames), one
// process per iteration. The same script with no frames measures start-up and shut-down alone;
// the difference over 600 is the time of one frame (reported as ms_per_frame).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char **environ;

namespace {

std::string script_file(int frames) {
  const std::string path = "/tmp/ui_app_bench_" + std::to_string(getpid()) + "_" + std::to_string(frames) + ".json";
  FILE *f = std::fopen(path.c_str(), "w");
  if (f) {
    std::fprintf(f,
                 "{\"presses\":[{\"name\":\"words\"},{\"type\":\"Buy milk\"},{\"name\":\"button\"}],"
                 "\"frames\":%d,\"scale\":2,\"report\":\"/dev/null\"}",
                 frames);
    std::fclose(f);
  }
  return path;
}

int run_once(const std::string &script) {
  const std::string manifest = std::string(QUORL_SOURCE_ROOT) + "/examples/ui_app/gallery/manifest.json";
  char *argv[] = {const_cast<char *>(QUORL_UI_APP), const_cast<char *>(manifest.c_str()),
                  const_cast<char *>(script.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  pid_t pid = 0;
  int raw = -1;
  if (posix_spawn(&pid, QUORL_UI_APP, &actions, nullptr, argv, environ) == 0) waitpid(pid, &raw, 0);
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

void setup_fixture() {
  setenv("FONTCONFIG_FILE", QUORL_UI_APP_DATA_DIR "/fonts.conf", 1);
  setenv("QUORL_UI_APP_FACE", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 1);
  setenv("QUORL_ENGINE_FONTS", QUORL_UI_APP_DATA_DIR "/fonts", 1);
  unsetenv("QUORL_UI_APP_DATA");
}

void run_script(benchmark::State &state, int frames) {
  setup_fixture();
  const std::string script = script_file(frames);
  for (auto _ : state) {
    if (run_once(script) != 0) {
      state.SkipWithError("the script run failed");
      break;
    }
  }
  std::remove(script.c_str());
}

void BM_ScriptStartOnly(benchmark::State &state) { run_script(state, 0); }
void BM_Script600FramesDensity2(benchmark::State &state) { run_script(state, 600); }

BENCHMARK(BM_ScriptStartOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Script600FramesDensity2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
