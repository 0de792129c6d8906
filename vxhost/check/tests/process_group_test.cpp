// What a check's child starts goes with it: a process the module starts is ended when its check
// times out and when its check ends; an interrupted validator ends its child's whole group and
// removes its temporary files before it ends itself (POSIX signals), and a validator ended hard
// takes its child's job with it (Windows, where the job ends with its last handle).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "check_test_support.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace vxhost::check::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Alive, and on POSIX not a zombie waiting for a parent that never reaps it.
bool running(long pid) {
#if defined(_WIN32)
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
#else
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z' &&
         text[end + 2] != 'X';
#endif
}

void killProcess(long pid) {
#if defined(_WIN32)
  if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
    TerminateProcess(process, 1);
    CloseHandle(process);
  }
#else
  kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

// True once the process is gone, waiting a little for the system to finish it.
bool ends(long pid) {
  for (int i = 0; i < 300 && running(pid); ++i) std::this_thread::sleep_for(10ms);
  return !running(pid);
}

long thisProcess() {
#if defined(_WIN32)
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}

// A folder of its own for the temporary files and the module's process ids, named for this process
// too: the same case run at once by another build on this machine has a folder of its own.
class ProcessGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = fs::temp_directory_path() /
              ("vxhost-group-test-" + name + "-" + std::to_string(thisProcess()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "tmp");
  }
  void TearDown() override {
    // Whatever a failed case left running.
    for (const long pid : seen_) {
      if (running(pid)) killProcess(pid);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::vector<std::pair<std::string, std::string>> environment() const {
    const std::string tmp = (folder_ / "tmp").string();
    return {{"VXHOST_BROKEN_PID_FILE", pidFile()}, {"TMPDIR", tmp}, {"TMP", tmp}, {"TEMP", tmp}};
  }
  std::string pidFile() const { return (folder_ / "pids").string(); }
  // The check's process and the one its module started, once the module has told them.
  bool readPids() {
    std::ifstream file(pidFile());
    if (!(file >> parent_ >> child_)) return false;
    seen_.push_back(parent_);
    seen_.push_back(child_);
    return true;
  }
  // Waits for the module's process ids for up to a minute.
  bool awaitPids() {
    for (int i = 0; i < 6000; ++i) {
      if (readPids()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  bool temporaryFilesLeft() const { return !fs::is_empty(folder_ / "tmp"); }

  fs::path folder_;
  long parent_ = 0;
  long child_ = 0;
  std::vector<long> seen_;
};

TEST_F(ProcessGroup, WhatAModuleStartsEndsWhenItsCheckTimesOutOrEnds) {
  struct Case {
    const char* fault;
    const char* verdict;
  };
  for (const Case c : {Case{"forks-and-hangs", "TIMEOUT"}, Case{"forks-and-leaves", "pass"}}) {
    SCOPED_TRACE(c.fault);
    fs::remove(pidFile());
    const ToolRun run = runTool({"check", brokenModule(), "--seed", "7", "--timeout", "3"}, c.fault,
                                300.0, environment());
    const auto line = lineOf(checkLines(run.output), "block-sizes");
    ASSERT_TRUE(line.has_value()) << run.output;
    EXPECT_EQ(line->verdict, c.verdict) << run.output;
    ASSERT_TRUE(readPids()) << "the module started no process";
    EXPECT_TRUE(ends(child_)) << "the process the module started is still running";
    EXPECT_TRUE(ends(parent_));
    EXPECT_FALSE(temporaryFilesLeft());
  }
}

#if defined(_WIN32)

TEST_F(ProcessGroup, AValidatorEndedHardTakesItsChildsJobWithIt) {
  for (const auto& [name, value] : environment()) _putenv_s(name.c_str(), value.c_str());
  const FaultInThisProcess fault("forks-and-hangs");
  std::string command = std::string("\"") + VXHOST_CHECK_TOOL + "\" check \"" + brokenModule() +
                        "\" --seed 7 --timeout 60";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION validator{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &validator));
  const bool started = awaitPids();
  TerminateProcess(validator.hProcess, 1);
  WaitForSingleObject(validator.hProcess, INFINITE);
  CloseHandle(validator.hThread);
  CloseHandle(validator.hProcess);
  for (const auto& [name, value] : environment()) _putenv_s(name.c_str(), "");
  ASSERT_TRUE(started) << "the module's check never started its process";
  EXPECT_TRUE(ends(parent_)) << "the check's process is still running";
  EXPECT_TRUE(ends(child_)) << "the process the module started is still running";
}

#else

TEST_F(ProcessGroup, AnInterruptedValidatorEndsItsChildsGroupAndRemovesItsFiles) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalDescription(signal));
    fs::remove(pidFile());
    std::vector<std::string> texts = {VXHOST_CHECK_TOOL, "check", brokenModule(), "--seed", "7",
                                      "--timeout",       "60"};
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
    // The validator starts with the standard handling of every interrupt, whatever this test has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t standard;
    sigemptyset(&standard);
    sigaddset(&standard, signal);
    posix_spawnattr_setsigdefault(&attributes, &standard);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t validator = 0;
    const int spawned =
        posix_spawn(&validator, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(spawned, 0);

    const bool started = awaitPids();
    kill(validator, started ? signal : SIGKILL);
    int status = 0;
    waitpid(validator, &status, 0);
    ASSERT_TRUE(started) << "the module's check never started its process";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_TRUE(ends(parent_)) << "the check's process is still running";
    EXPECT_TRUE(ends(child_)) << "the process the module started is still running";
    EXPECT_FALSE(temporaryFilesLeft());
  }
}

#endif

}  // namespace
}  // namespace vxhost::check::test
