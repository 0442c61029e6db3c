// Starting a whole program for a benchmark: each run is a fresh process, so
// start-up, loading and exit are part of what is measured.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// Runs argv with standard input, output and error on /dev/null; false when
// it could not start or did not exit with 0.
inline bool RunOnce(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The Python interpreter itself: a version manager's shim on the PATH would
// add its own start-up to every whole-process figure.
inline std::string PythonProgram() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// The best wall time in milliseconds of `runs` runs of argv; -1 when a run fails.
inline double BestProcessMilliseconds(const std::vector<std::string>& argv, int runs) {
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    auto started = std::chrono::steady_clock::now();
    if (!RunOnce(argv)) return -1;
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - started;
    if (best < 0 || spent.count() < best) best = spent.count();
  }
  return best;
}

}  // namespace bench
