// A test application for the host: a fake clock whose sleep advances time, and an application
// record whose callbacks log what they receive. Each test gives its own start step.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/quorl_host_internal.h"

struct TestApp {
  QuorlHostApp app = {};
  QuorlHost *host = nullptr;
  double t = 100.0;             // the fake clock
  int sleeps = 0;
  int idle = 0;                 // the loop slept with nothing scheduled
  std::vector<std::string> log;
  void (*on_start)(TestApp *) = nullptr;
  void (*on_frame)(TestApp *, uint64_t window, int count) = nullptr;
  void (*on_closing)(TestApp *, uint64_t window) = nullptr;
  int frames = 0;
  std::vector<double> frame_times;
  void *extra = nullptr;        // the test's own data

  TestApp();
  // Runs the host on the fake clock (real clock when fake is false); the run's status.
  int run(bool fake = true);
  void note(const std::string &line) { log.push_back(line); }
};

// Environment variables set for one scope and put back afterwards.
struct EnvScope {
  std::vector<std::pair<std::string, std::string>> saved;  // name, old value ("\x01" unset)
  void set(const char *name, const char *value);  // null unsets
  ~EnvScope();
};
