#pragma once

// The fixture of the end-to-end tests of the CLI: the built nimbrel with a
// private runtime, state, data and defaults directory.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FileSystem/Files.h"
#include "TestSupport/ScratchDirectory.h"

extern char** environ;

namespace nimbrel {

// The file's text, or nothing when it cannot be read (a /proc entry of a
// process that has just ended fails with ESRCH).
inline std::string contents(const std::filesystem::path& file) {
  auto text = readFileText(file);
  return text ? std::move(text).value() : std::string();
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    result.push_back(text.substr(start, end - start));
  }
  return result;
}

struct CommandRun {
  int status = -1;  // exit status, -1 when killed by a signal
  std::string out;
  std::string err;
};

// A private runtime, state and defaults directory; the service it starts
// exits a second after its last connection.
class HostCLI : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("nimbrel-host-cli-", "/tmp");
    directory_ = scratch_->path();
  }
  void TearDown() override {
    for (pid_t service : servicePids()) ::kill(service, SIGKILL);
    scratch_.reset();
  }

  // A started `nimbrel <arguments>`, its output going to files named `tag`.
  struct Started {
    pid_t pid = -1;
    std::filesystem::path out;
    std::filesystem::path err;
  };

  Started start(const std::vector<std::string>& arguments, const std::string& tag = "run") {
    std::vector<std::string> argv = {cliPath_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (auto& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);

    std::vector<std::string> environment = {
        "NIMBREL_RUNTIME_DIR=" + directory_.string(),
        "XDG_STATE_HOME=" + directory_.string(),
        // Installed extensions of the user running the tests stay out of them.
        "XDG_DATA_HOME=" + (directory_ / "data").string(),
        "NIMBREL_DEFAULTS_DIR=" + (directory_ / "defaults").string(),
        "NIMBREL_IDLE_EXIT_SECONDS=1",
    };
    environment.insert(environment.end(), extraEnvironment_.begin(), extraEnvironment_.end());
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view variable(*entry);
      if (!variable.starts_with("NIMBREL_") && !variable.starts_with("XDG_STATE_HOME=") &&
          !variable.starts_with("XDG_DATA_HOME=")) {
        environment.emplace_back(variable);
      }
    }
    std::vector<char*> environmentPointers;
    for (auto& entry : environment) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    Started started{-1, directory_ / (tag + ".out"), directory_ / (tag + ".err")};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, started.out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, started.err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&started.pid, argv[0].c_str(), &actions, nullptr,
                                    argvPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
    return started;
  }

  static CommandRun wait(const Started& started) {
    CommandRun run;
    int status = 0;
    if (started.pid > 0 && waitpid(started.pid, &status, 0) == started.pid && WIFEXITED(status)) {
      run.status = WEXITSTATUS(status);
    }
    run.out = contents(started.out);
    run.err = contents(started.err);
    return run;
  }

  CommandRun nimbrel(const std::vector<std::string>& arguments) { return wait(start(arguments)); }

  // The services started for this test's runtime directory.
  std::vector<pid_t> servicePids() const {
    std::vector<pid_t> pids;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (contents(entry.path() / "cmdline").find("nimbrel-extension-host") == std::string::npos) {
        continue;
      }
      if (contents(entry.path() / "environ").find("NIMBREL_RUNTIME_DIR=" + directory_.string()) !=
          std::string::npos) {
        pids.push_back(static_cast<pid_t>(std::stol(name)));
      }
    }
    return pids;
  }

  // The shell command a terminal pane runs: `nimbrel run <package>` in this
  // test's directories, then its exit status into `done` (written aside and
  // renamed, so a test that sees the file never reads it half written), then
  // a pause that keeps the pane on screen.
  std::string terminalRun(const std::filesystem::path& package,
                          const std::filesystem::path& done) const {
    return "env NIMBREL_RUNTIME_DIR=" + directory_.string() +
           " XDG_STATE_HOME=" + directory_.string() +
           " XDG_DATA_HOME=" + (directory_ / "data").string() +
           " NIMBREL_DEFAULTS_DIR=" + (directory_ / "defaults").string() +
           " NIMBREL_IDLE_EXIT_SECONDS=1 " + NIMBREL_CLI_PATH + " run " + package.string() +
           "; echo EXIT=$? > " + done.string() + ".part; mv " + done.string() + ".part " +
           done.string() + "; sleep 30";
  }

  // Waits (polling the file, bounded) until `file` holds `count` lines.
  static bool waitForLines(const std::filesystem::path& file, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (lines(contents(file)).size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::optional<testing::ScratchDirectory> scratch_;
  std::filesystem::path directory_;
  // Set by a test before it starts nimbrel ("NAME=value" entries).
  std::vector<std::string> extraEnvironment_;
  // The nimbrel `start` runs.
  std::string cliPath_ = NIMBREL_CLI_PATH;

  // A fresh package directory `name` in the scratch directory: a manifest
  // of that name with `hasUserInterface` and `source` as its index.js.
  std::filesystem::path writePackage(const std::string& name, bool hasUserInterface,
                                     const std::string& source) const {
    const std::filesystem::path package = directory_ / name;
    std::filesystem::remove_all(package);
    std::filesystem::create_directories(package);
    std::ofstream(package / "package.json")
        << R"({"name": ")" << name << R"(", "hasUserInterface": )"
        << (hasUserInterface ? "true" : "false") << R"(, "sha256": ""})";
    std::ofstream(package / "index.js") << source;
    return package;
  }
  // The same under `parent`, with `manifest` as its package.json.
  static std::filesystem::path writePackage(const std::filesystem::path& parent,
                                            const std::string& name, const std::string& manifest,
                                            const std::string& source) {
    const std::filesystem::path package = parent / name;
    std::filesystem::create_directories(package);
    std::ofstream(package / "package.json") << manifest;
    std::ofstream(package / "index.js") << source;
    return package;
  }
  // A package `name` in the scratch directory that may reach the loopback
  // test server, with `source` as its index.js.
  std::filesystem::path writeLoopbackPackage(const std::string& name,
                                             const std::string& source) const {
    return writePackage(
        directory_, name,
        R"({"name": ")" + name +
            R"(", "hasUserInterface": false, "permissions": {"network": ["127.0.0.1"]}})",
        source);
  }
};

inline const std::string kAllFruits =
    R"({"items":[{"id":"apple","title":"Apple","subtitle":"Crisp, red or green"},)"
    R"({"id":"banana","title":"Banana","subtitle":"Yellow and soft"},)"
    R"({"id":"cherry","title":"Cherry","subtitle":"Small, red, with a stone"},)"
    R"({"id":"kiwi","title":"Kiwi","subtitle":"Green inside, brown outside"},)"
    R"({"id":"lemon","title":"Lemon","subtitle":"Yellow and sour"},)"
    R"({"id":"mango","title":"Mango","subtitle":"Sweet, with a large stone"},)"
    R"({"id":"pear","title":"Pear","subtitle":"Green or yellow, juicy"}]})";

}  // namespace nimbrel
