// What a check's child starts goes with it: a process the module starts is ended when its check
// times out and when its check ends, and the validator, interrupted, ends its child's whole group
// and removes its temporary files before it ends itself. POSIX only: the processes are the
// module's fork()s, and the interrupts signals.

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "check_test_support.h"

extern char** environ;

namespace vxhost::check::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Alive and not a zombie waiting for a parent that never reaps it.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z' && text[end + 2] != 'X';
}

// True once the process is gone, waiting a little for the kernel to finish it.
bool ends(pid_t pid) {
  for (int i = 0; i < 200 && running(pid); ++i) std::this_thread::sleep_for(10ms);
  return !running(pid);
}

// A folder of its own for the temporary files and the module's process ids.
class ProcessGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("vxhost-group-test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "tmp");
  }
  void TearDown() override {
    for (const pid_t pid : {parent_, child_}) {
      if (pid > 0 && running(pid)) kill(pid, SIGKILL);
    }
    fs::remove_all(folder_);
  }
  std::vector<std::pair<std::string, std::string>> environment() const {
    return {{"VXHOST_BROKEN_PID_FILE", pidFile()}, {"TMPDIR", (folder_ / "tmp").string()}};
  }
  std::string pidFile() const { return (folder_ / "pids").string(); }
  // The check's process and the one its module started, once the module has written them.
  bool readPids() {
    std::ifstream file(pidFile());
    return static_cast<bool>(file >> parent_ >> child_);
  }
  bool temporaryFilesLeft() const { return !fs::is_empty(folder_ / "tmp"); }

  fs::path folder_;
  pid_t parent_ = 0;
  pid_t child_ = 0;
};

TEST_F(ProcessGroup, WhatAModuleStartsEndsWhenItsCheckTimesOutOrEnds) {
  struct Case {
    const char* fault;
    const char* verdict;
  };
  for (const Case c : {Case{"forks-and-hangs", "TIMEOUT"}, Case{"forks-and-leaves", "pass"}}) {
    SCOPED_TRACE(c.fault);
    fs::remove(pidFile());
    const ToolRun run = runTool({"check", brokenModule(), "--seed", "7", "--timeout", "3"}, c.fault, 300.0,
                                environment());
    const auto line = lineOf(checkLines(run.output), "block-sizes");
    ASSERT_TRUE(line.has_value()) << run.output;
    EXPECT_EQ(line->verdict, c.verdict) << run.output;
    ASSERT_TRUE(readPids()) << "the module started no process";
    EXPECT_TRUE(ends(child_)) << "the process the module started is still running";
    EXPECT_TRUE(ends(parent_));
    EXPECT_FALSE(temporaryFilesLeft());
  }
}

TEST_F(ProcessGroup, AnInterruptedValidatorEndsItsChildsGroupAndRemovesItsFiles) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalDescription(signal));
    fs::remove(pidFile());
    std::vector<std::string> texts = {VXHOST_CHECK_TOOL, "check", brokenModule(), "--seed", "7", "--timeout", "60"};
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
    for (const auto& [name, value] : environment()) variables.push_back(name + "=" + value);
    variables.push_back(std::string(FaultVariable) + "=forks-and-hangs");
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& text : variables) envp.push_back(text.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t validator = 0;
    ASSERT_EQ(posix_spawn(&validator, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    bool started = false;
    for (int i = 0; i < 3000 && !started; ++i) {
      started = readPids();
      if (!started) std::this_thread::sleep_for(10ms);
    }
    if (!started) kill(validator, SIGKILL);
    int status = 0;
    if (started) kill(validator, signal);
    waitpid(validator, &status, 0);
    ASSERT_TRUE(started) << "the module's check never started its process";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_TRUE(ends(parent_)) << "the check's process is still running";
    EXPECT_TRUE(ends(child_)) << "the process the module started is still running";
    EXPECT_FALSE(temporaryFilesLeft());
  }
}

}  // namespace
}  // namespace vxhost::check::test
#endif
