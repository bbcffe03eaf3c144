// Starting programs and changing directory on a POSIX host.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

class Platform : public ::testing::Test {
 protected:
  fs::path root;
  fs::path log;
  fs::path saved_cwd = fs::current_path();
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "platform-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    log = root / "log";
    fs::create_directories(root / "cwd");
    fs::create_directories(root / "bin");
    fs::current_path(root / "cwd");
    setenv("PATH", (root / "bin").c_str(), 1);
  }
  void TearDown() override {
    fs::current_path(saved_cwd);
    setenv("PATH", saved_path.c_str(), 1);
    fs::remove_all(root);
  }
  // A program that appends "TAG ARGS|CMDSHOW" to the log.
  void stand_in(const fs::path& dir, const std::string& name, const std::string& tag) {
    std::ofstream out(dir / name);
    out << "#!/bin/sh\n"
        << "echo \"" << tag << " $(for a in \"$@\"; do printf '[%s]' \"$a\"; done)|$CMDSHOW\" >> '" << log.string()
        << "'\n";
    out.close();
    fs::permissions(dir / name, fs::perms::owner_all);
  }
  std::string wait_for_log() {
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(log);
      std::string line;
      if (std::getline(in, line)) return line;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "<nothing started>";
  }
};

TEST_F(Platform, StartsAProgramFromPathWithItsShowCodeAndArguments) {
  stand_in(root / "bin", "Tool.exe", "path");
  EXPECT_GT(WinExec("Tool.exe /RESTORE \"two words\"", 1234), 31U);
  EXPECT_EQ(wait_for_log(), "path [/RESTORE][two words]|1234");
}

TEST_F(Platform, CurrentDirectoryComesBeforePath) {
  stand_in(root / "bin", "Tool.exe", "path");
  stand_in(root / "cwd", "Tool.exe", "cwd");
  WinExec("Tool.exe", 5);
  EXPECT_EQ(wait_for_log(), "cwd |5");
}

TEST_F(Platform, LeavesNoChildBehind) {
  stand_in(root / "bin", "Tool.exe", "path");
  WinExec("Tool.exe", 1);
  wait_for_log();
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// A program that cannot be started is not: the result says why, in the
// host system's numbers, and start_failure_reason in words.
TEST_F(Platform, FailedStartSaysWhy) {
  std::ofstream(root / "cwd" / "Plain.exe") << "not a program\n";
  std::ofstream(root / "cwd" / "Text.exe") << "not a program either\n";
  fs::permissions(root / "cwd" / "Text.exe", fs::perms::owner_all);
  fs::create_directories(root / "cwd" / "Folder.exe");
  const struct {
    const char* command_line;
    unsigned result;
    const char* reason;
  } cases[] = {
      {"Nothing.exe", 2, "the program file was not found"},
      {"", 2, "the program file was not found"},
      {nullptr, 2, "the program file was not found"},
      {"Folder.exe", 2, "the program file was not found"},
      {"no-such-dir/Tool.exe", 3, "its directory was not found"},
      {"./Nothing.exe", 2, "the program file was not found"},
      {"Plain.exe", 5, "it may not be run (permission denied)"},
      {"./Plain.exe", 5, "it may not be run (permission denied)"},
      {"Text.exe", 11, "it is not a program this system can run"},
  };
  for (const auto& c : cases) {
    const char* shown = c.command_line != nullptr ? c.command_line : "(null)";
    EXPECT_EQ(WinExec(c.command_line, 1), c.result) << shown;
    EXPECT_FALSE(program_started(c.result));
    EXPECT_STREQ(start_failure_reason(c.result), c.reason) << shown;
  }
  EXPECT_STREQ(start_failure_reason(0), "the system is out of memory or resources");
}

TEST_F(Platform, ChangesTheWorkingDirectory) {
  EXPECT_NE(SetCurrentDirectoryA(".."), 0);
  EXPECT_EQ(fs::current_path(), fs::canonical(root));
  EXPECT_EQ(SetCurrentDirectoryA("no-such-directory"), 0);
  EXPECT_EQ(fs::current_path(), fs::canonical(root));
}

}  // namespace
