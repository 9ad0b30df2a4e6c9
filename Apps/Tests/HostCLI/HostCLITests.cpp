// `nimbrel run` and friends end to end: the built CLI starts the real
// extension-host service on a private runtime directory and runs the example
// packages through it.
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

#include "DesktopTestSupport/PrivateXServer.h"
#include "FileSystem/Files.h"
#include "Process/ProcessRunner.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchDirectory.h"

extern char** environ;

namespace nimbrel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// The file's text, or nothing when it cannot be read (a /proc entry of a
// process that has just ended fails with ESRCH).
std::string contents(const std::filesystem::path& file) {
  auto text = readFileText(file);
  return text ? std::move(text).value() : std::string();
}

std::vector<std::string> lines(const std::string& text) {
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
    std::vector<std::string> argv = {NIMBREL_CLI_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (auto& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);

    std::vector<std::string> environment = {
        "NIMBREL_RUNTIME_DIR=" + directory_.string(),
        "XDG_STATE_HOME=" + directory_.string(),
        "NIMBREL_DEFAULTS_DIR=" + (directory_ / "defaults").string(),
        "NIMBREL_IDLE_EXIT_SECONDS=1",
    };
    environment.insert(environment.end(), extraEnvironment_.begin(), extraEnvironment_.end());
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view variable(*entry);
      if (!variable.starts_with("NIMBREL_") && !variable.starts_with("XDG_STATE_HOME=")) {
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

  // Waits (polling the file, bounded) until `file` holds `count` lines.
  static bool waitForLines(const std::filesystem::path& file, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (lines(contents(file)).size() >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::optional<testing::ScratchDirectory> scratch_;
  std::filesystem::path directory_;
  // Set by a test before it starts nimbrel ("NAME=value" entries).
  std::vector<std::string> extraEnvironment_;
};

const std::string kAllFruits =
    R"({"items":[{"id":"apple","title":"Apple","subtitle":"Crisp, red or green"},)"
    R"({"id":"banana","title":"Banana","subtitle":"Yellow and soft"},)"
    R"({"id":"cherry","title":"Cherry","subtitle":"Small, red, with a stone"},)"
    R"({"id":"kiwi","title":"Kiwi","subtitle":"Green inside, brown outside"},)"
    R"({"id":"lemon","title":"Lemon","subtitle":"Yellow and sour"},)"
    R"({"id":"mango","title":"Mango","subtitle":"Sweet, with a large stone"},)"
    R"({"id":"pear","title":"Pear","subtitle":"Green or yellow, juicy"}]})";

TEST_F(HostCLI, RunPrintsEachListAndSendsFiltersInOrder) {
  const CommandRun run =
      nimbrel({"run", "list", "--json", "-v", "--filter", "a", "--filter", "sour"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> expected = {
      kAllFruits,
      R"({"items":[{"id":"apple","title":"Apple","subtitle":"Crisp, red or green"},)"
      R"({"id":"banana","title":"Banana","subtitle":"Yellow and soft"},)"
      R"({"id":"cherry","title":"Cherry","subtitle":"Small, red, with a stone"},)"
      R"({"id":"lemon","title":"Lemon","subtitle":"Yellow and sour"},)"
      R"({"id":"mango","title":"Mango","subtitle":"Sweet, with a large stone"},)"
      R"({"id":"pear","title":"Pear","subtitle":"Green or yellow, juicy"}]})",
      R"({"items":[{"id":"lemon","title":"Lemon","subtitle":"Yellow and sour"}]})",
  };
  EXPECT_EQ(lines(run.out), expected);
  // With -v, records go to standard error, in the client's order.
  const auto init = run.err.find("Init");
  const auto connect = run.err.find("Connect");
  ASSERT_NE(init, std::string::npos) << run.err;
  EXPECT_LT(init, connect);
  EXPECT_THAT(run.err, HasSubstr("Loaded package: "));
}

TEST_F(HostCLI, RunsAPackageDirectoryAndAPackageFile) {
  const std::filesystem::path example =
      std::filesystem::path(std::getenv("NIMBREL_SOURCE_DIR")) /
      "NimbrelExtensions/Resources/NimbrelExtensions_NimbrelExtensions.bundle/examples/list";
  const std::filesystem::path packageFile = directory_ / "list.package.json";
  const CommandRun packaged = nimbrel({"package", example.string(), "-o", packageFile.string()});
  ASSERT_EQ(packaged.status, 0) << packaged.err;
  EXPECT_THAT(contents(packageFile), HasSubstr(R"("sha256":")"));

  for (const std::filesystem::path& target : {example, packageFile}) {
    SCOPED_TRACE(target.string());
    const CommandRun run = nimbrel({"run", target.string(), "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.out), std::vector<std::string>{kAllFruits});
  }
}

TEST_F(HostCLI, PingAndExamples) {
  const CommandRun ping = nimbrel({"ping"});
  EXPECT_EQ(ping.status, 0) << ping.err;
  EXPECT_EQ(ping.out, "pong\n");
  const CommandRun examples = nimbrel({"examples"});
  EXPECT_EQ(examples.status, 0) << examples.err;
  EXPECT_EQ(examples.out, "hello\nlist\n");
}

TEST_F(HostCLI, FailuresAreOneLineAndNonZero) {
  const std::filesystem::path broken = directory_ / "broken.json";
  std::ofstream(broken) << R"({"manifest": {"name": "x"}, "entryPoint": "1"})";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::filesystem::path manifest =
      std::filesystem::path(std::getenv("NIMBREL_SOURCE_DIR")) /
      "NimbrelExtensions/Resources/NimbrelExtensions_NimbrelExtensions.bundle/examples/hello/"
      "package.json";
  const Case cases[] = {
      {"unknown example",
       {"run", "no-such-example", "--json"},
       "nimbrel run: no example package or package file named 'no-such-example'; "
       "`nimbrel examples` lists the examples"},
      {"package that does not decode",
       {"run", broken.string(), "--json"},
       "nimbrel run: cannot load '"},
      {"a manifest instead of its directory",
       {"run", manifest.string(), "--json"},
       "pass the directory, as in nimbrel run " + manifest.parent_path().string()},
      {"missing path", {"run", "./nowhere/at/all", "--json"}, "nimbrel run: no such package"},
      {"package written nowhere",
       {"package", manifest.parent_path().string(), "-o", "/proc/no/such/file"},
       "nimbrel package: cannot write /proc/no/such/file: "},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const CommandRun run = nimbrel(testCase.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr(testCase.message));
    // Once, as one line, and no records beside it.
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
  }
  // The write failure gives its reason.
  EXPECT_THAT(nimbrel({"package", manifest.parent_path().string(), "-o", "/proc/no/such/file"}).err,
              HasSubstr("No such file or directory"));
  // The decoding failure names the first problem: the missing key.
  const CommandRun run = nimbrel({"run", broken.string(), "--json"});
  EXPECT_THAT(run.err, HasSubstr("hasUserInterface"));
}

TEST_F(HostCLI, AServiceThatCannotStartFailsTheRun) {
  // A runtime directory that is not private is refused before anything starts.
  std::filesystem::permissions(directory_, std::filesystem::perms::group_read,
                               std::filesystem::perm_options::add);
  const CommandRun run = nimbrel({"run", "list", "--json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("nimbrel run: cannot reach the extension host: "));
  std::filesystem::permissions(directory_, std::filesystem::perms::group_read,
                               std::filesystem::perm_options::remove);
}

TEST_F(HostCLI, KillingTheServiceMidRunIsAnInterruption) {
  const Started started = start({"run", "list", "--json", "--idle-ms", "60000", "--timeout", "60"});
  ASSERT_TRUE(waitForLines(started.out, 1));
  const auto services = servicePids();
  ASSERT_EQ(services.size(), 1u);
  ::kill(services[0], SIGKILL);
  const CommandRun run = wait(started);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("nimbrel run: Connection interrupted"));
}

TEST_F(HostCLI, InterruptClosesTheLinkAndExitsZero) {
  const Started started =
      start({"run", "list", "--json", "--verbose", "--idle-ms", "60000", "--timeout", "60"});
  ASSERT_TRUE(waitForLines(started.out, 1));
  ::kill(started.pid, SIGINT);
  const CommandRun run = wait(started);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Disconnect"));
}

TEST_F(HostCLI, TwoRunsAtOnceStayIsolated) {
  const Started first = start({"run", "list", "--json", "--filter", "sour"}, "first");
  const Started second = start({"run", "list", "--json", "--filter", "kiwi"}, "second");
  const CommandRun firstRun = wait(first);
  const CommandRun secondRun = wait(second);
  EXPECT_EQ(firstRun.status, 0) << firstRun.err;
  EXPECT_EQ(secondRun.status, 0) << secondRun.err;
  EXPECT_EQ(lines(firstRun.out),
            (std::vector<std::string>{
                kAllFruits,
                R"({"items":[{"id":"lemon","title":"Lemon","subtitle":"Yellow and sour"}]})"}));
  EXPECT_EQ(
      lines(secondRun.out),
      (std::vector<std::string>{
          kAllFruits,
          R"({"items":[{"id":"kiwi","title":"Kiwi","subtitle":"Green inside, brown outside"}]})"}));
}

// `run --watch`: an edit of index.js ends the running version and loads the
// new one, whose list comes next; a version that does not load is reported
// and the run goes on.
TEST_F(HostCLI, WatchReloadsThePackageWhenItsFilesChange) {
  const std::filesystem::path package = directory_ / "package";
  std::filesystem::copy(
      std::filesystem::path(std::getenv("NIMBREL_SOURCE_DIR")) /
          "NimbrelExtensions/Resources/NimbrelExtensions_NimbrelExtensions.bundle/examples/list",
      package, std::filesystem::copy_options::recursive);
  const Started started = start({"run", "--watch", package.string(), "--json"});
  ASSERT_TRUE(waitForLines(started.out, 1)) << contents(started.err);
  EXPECT_EQ(lines(contents(started.out))[0], kAllFruits);

  std::string source = contents(package / "index.js");
  source.replace(source.find("\"Apple\""), 7, "\"Apricot\"");
  std::ofstream(package / "index.js", std::ios::trunc) << source;
  ASSERT_TRUE(waitForLines(started.out, 2)) << contents(started.err);
  EXPECT_THAT(lines(contents(started.out)).back(), HasSubstr(R"("title":"Apricot")"));

  auto waitForError = [&](const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (contents(started.err).find(text) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
  };
  // The service reports a JavaScript error only in its log: the run shows it,
  // at the line after the source's last.
  const std::string brokenLine = std::to_string(std::count(source.begin(), source.end(), '\n') + 2);
  std::ofstream(package / "index.js", std::ios::app) << "\nthis is not JavaScript(\n";
  waitForError("SyntaxError");
  std::ofstream(package / "package.json", std::ios::trunc) << "{";
  waitForError("waiting for the next change");
  ::kill(started.pid, SIGINT);
  const CommandRun run = wait(started);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("nimbrel run: reloading " + package.string()));
  EXPECT_THAT(run.err, HasSubstr("index.js:" + brokenLine + ": SyntaxError: "));
  EXPECT_THAT(run.err, HasSubstr("nimbrel run: cannot load '" + package.string() + "': "));
}

// The interactive view in a real terminal (tmux): typed keys filter the list
// and Enter prints the chosen item.
TEST_F(HostCLI, InteractiveViewFiltersAsKeysAreTyped) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
  const std::string session = "nimbrel-test-" + std::to_string(::getpid());
  const std::filesystem::path done = directory_ / "done";
  const std::string command = "env NIMBREL_RUNTIME_DIR=" + directory_.string() +
                              " XDG_STATE_HOME=" + directory_.string() +
                              " NIMBREL_DEFAULTS_DIR=" + (directory_ / "defaults").string() +
                              " NIMBREL_IDLE_EXIT_SECONDS=1 " + NIMBREL_CLI_PATH +
                              " run list; echo EXIT=$? > " + done.string() + "; sleep 30";
  ASSERT_EQ(std::system(
                ("tmux new-session -d -s " + session + " -x 100 -y 20 '" + command + "'").c_str()),
            0);
  auto screen = [&] {
    const std::filesystem::path capture = directory_ / "screen";
    std::system(("tmux capture-pane -p -t " + session + " > " + capture.string()).c_str());
    return contents(capture);
  };
  auto waitForScreen = [&](const std::function<bool(const std::string&)>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition(screen())) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  EXPECT_TRUE(waitForScreen([](const std::string& text) {
    return text.find("Pear") != std::string::npos;
  })) << screen();
  std::system(("tmux send-keys -t " + session + " s o u").c_str());
  EXPECT_TRUE(waitForScreen([](const std::string& text) {
    return text.find("> sou") != std::string::npos && text.find("Pear") == std::string::npos &&
           text.find("Lemon") != std::string::npos;
  })) << screen();
  std::system(("tmux send-keys -t " + session + " Enter").c_str());
  EXPECT_TRUE(waitForScreen([&](const std::string&) { return std::filesystem::exists(done); }));
  EXPECT_THAT(screen(),
              HasSubstr(R"({"id":"lemon","title":"Lemon","subtitle":"Yellow and sour"})"));
  EXPECT_EQ(contents(done), "EXIT=0\n");
  // The example's action ran before the run ended: it copied the title,
  // which the log gives by its size only.
  EXPECT_THAT(contents(directory_ / "nimbrel/nimbrel.log"),
              HasSubstr(R"(clipboard.copy(["text": "<5 bytes>"]))"));
  std::system(("tmux kill-session -t " + session).c_str());
}

// `nimbrel new` writes a package that runs as it is, and never writes over
// what is there.
TEST_F(HostCLI, NewWritesAStartingPackageThatRuns) {
  const std::filesystem::path package = directory_ / "nested" / "my-extension";
  const CommandRun made = nimbrel({"new", package.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_THAT(made.out, HasSubstr("nimbrel run " + package.string()));
  EXPECT_THAT(contents(package / "package.json"), HasSubstr(R"("name" : "my-extension")"));

  const CommandRun run = nimbrel({"run", package.string(), "--json", "--filter", "sour"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines(run.out),
            (std::vector<std::string>{
                kAllFruits,
                R"({"items":[{"id":"lemon","title":"Lemon","subtitle":"Yellow and sour"}]})"}));

  // A directory that already holds either file is left as it is.
  const std::filesystem::path existing = directory_ / "existing";
  std::filesystem::create_directories(existing);
  std::ofstream(existing / "index.js") << "// mine";
  const CommandRun refused = nimbrel({"new", existing.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("index.js exists already; nothing was written"));
  EXPECT_EQ(contents(existing / "index.js"), "// mine");
  EXPECT_FALSE(std::filesystem::exists(existing / "package.json"));
}

// A pane of a private tmux server running one command; the server goes
// with the object.
class TerminalPane {
 public:
  TerminalPane(std::filesystem::path directory, const std::string& command, int columns, int rows)
      : directory_(std::move(directory)),
        tmux_("tmux -u -L nimbrel-cli-" + std::to_string(::getpid()) + " ") {
    started_ = std::system((tmux_ + "new-session -d -s pane -x " + std::to_string(columns) +
                            " -y " + std::to_string(rows) + " '" + command + "'")
                               .c_str()) == 0;
  }
  ~TerminalPane() { std::system((tmux_ + "kill-server 2>/dev/null").c_str()); }

  bool started() const { return started_; }
  std::string screen() const {
    const std::filesystem::path capture = directory_ / "screen";
    std::system((tmux_ + "capture-pane -p -t pane > " + capture.string()).c_str());
    return contents(capture);
  }
  // The screen with wrapped lines joined.
  std::string joinedScreen() const {
    const std::filesystem::path capture = directory_ / "screen";
    std::system((tmux_ + "capture-pane -p -J -t pane > " + capture.string()).c_str());
    return contents(capture);
  }
  // Waits (bounded) until the screen meets `condition`.
  bool waitFor(const std::function<bool(const std::string&)>& condition) const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition(screen())) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  bool waitForText(const std::string& text) const {
    return waitFor(
        [&](const std::string& screen) { return screen.find(text) != std::string::npos; });
  }
  // `keys` as tmux send-keys takes them: key names, or literal text with -l.
  void send(const std::string& keys) const {
    std::system((tmux_ + "send-keys -t pane " + keys).c_str());
  }
  void resize(int columns, int rows) const {
    std::system((tmux_ + "resize-window -t pane -x " + std::to_string(columns) + " -y " +
                 std::to_string(rows))
                    .c_str());
  }

 private:
  std::filesystem::path directory_;
  std::string tmux_;
  bool started_ = false;
};

// 50 numbered items and two with non-ASCII titles, filtered like the
// "list" example.
constexpr const char* kLongListExtension = R"(
const items = [];
for (let i = 1; i <= 50; i++) {
  items.push({ id: `item${i}`, title: `Item ${String(i).padStart(2, "0")}`, subtitle: "plain" });
}
items.push({ id: "creme", title: "Crème brûlée", subtitle: "dessert" });
items.push({ id: "tea", title: "日本茶", subtitle: "green tea" });
const matching = (text) =>
  items.filter((item) => `${item.title} ${item.subtitle}`.toLowerCase().includes(text.toLowerCase()));
NimbrelExtension.main(async (nimbrel) => {
  const show = (list) => nimbrel.showList(list, { onFilter: (text) => show(matching(text)) });
  await show(items);
});
)";

TEST_F(HostCLI, InteractiveViewScrollsToTheSelectionAndFiltersByAnyText) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
  const std::filesystem::path package = directory_ / "long-list";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json") << R"({"name": "long-list", "hasUserInterface": true})";
  std::ofstream(package / "index.js") << kLongListExtension;
  const std::filesystem::path done = directory_ / "done";
  const std::string command = "env NIMBREL_RUNTIME_DIR=" + directory_.string() +
                              " XDG_STATE_HOME=" + directory_.string() +
                              " NIMBREL_DEFAULTS_DIR=" + (directory_ / "defaults").string() +
                              " NIMBREL_IDLE_EXIT_SECONDS=1 " + NIMBREL_CLI_PATH + " run " +
                              package.string() + "; echo EXIT=$? > " + done.string() + "; sleep 30";
  // Eight rows: the filter line, the count line and six items.
  const TerminalPane pane(directory_, command, 60, 8);
  ASSERT_TRUE(pane.started());
  EXPECT_TRUE(pane.waitForText("52 items")) << pane.screen();
  EXPECT_THAT(pane.screen(), HasSubstr("> Item 01"));

  // Down, five at a time: the selection stays on screen, the rows above it
  // scroll away.
  for (int selected = 6; selected <= 26; selected += 5) {
    SCOPED_TRACE(selected);
    pane.send("-N 5 Down");
    char line[16];
    std::snprintf(line, sizeof line, "> Item %02d", selected);
    EXPECT_TRUE(pane.waitForText(line)) << pane.screen();
  }
  EXPECT_THAT(pane.screen(), Not(HasSubstr("Item 01")));
  pane.send("-N 20 Up");
  EXPECT_TRUE(pane.waitForText("> Item 06")) << pane.screen();
  EXPECT_THAT(pane.screen(), Not(HasSubstr("Item 12")));

  // A taller terminal shows more rows at once.
  pane.resize(60, 14);
  EXPECT_TRUE(pane.waitForText("Item 12")) << pane.screen();

  // Non-ASCII filter texts, and Backspace takes one character off.
  pane.send("-l 'é'");
  EXPECT_TRUE(pane.waitFor([](const std::string& screen) {
    return screen.find("> é") != std::string::npos && screen.find("1 item") != std::string::npos &&
           screen.find("Crème brûlée") != std::string::npos &&
           screen.find("Item 06") == std::string::npos;
  })) << pane.screen();
  pane.send("BSpace");
  EXPECT_TRUE(pane.waitForText("52 items")) << pane.screen();
  pane.send("-l '日本'");
  EXPECT_TRUE(pane.waitFor([](const std::string& screen) {
    return screen.find("> 日本") != std::string::npos &&
           screen.find("1 item") != std::string::npos &&
           screen.find("日本茶") != std::string::npos && screen.find("Crème") == std::string::npos;
  })) << pane.screen();
  pane.send("Enter");
  EXPECT_TRUE(pane.waitFor([&](const std::string&) { return std::filesystem::exists(done); }));
  EXPECT_THAT(pane.screen(), HasSubstr(R"("id":"tea")"));
  EXPECT_EQ(contents(done), "EXIT=0\n");
}

// Broken extensions: each fails the JSON run promptly with status 1 and one
// error naming the author's index.js with line and column.
TEST_F(HostCLI, BrokenExtensionsFailTheRunWithTheirLocation) {
  struct Case {
    const char* name;
    const char* source;
    const char* location;  // expected in the error, after "index.js:"
  };
  const Case cases[] = {
      {"top-level throw", "\n\nthrow new Error('top');\n", "3:16: Error: top"},
      {"syntax error", "\nvar x = ;\n", "2: SyntaxError"},
      {"throw in main", "NimbrelExtension.main(() => {\n  throw new TypeError('in main');\n});",
       "2:22: TypeError: in main"},
      {"rejected main",
       "NimbrelExtension.main(async () => {\n  await null;\n  throw new Error('later');\n});",
       "3:18: Error: later"},
      {"unhandled rejection",
       "NimbrelExtension.main(() => {\n  Promise.reject(new Error('lost'));\n});",
       "2:27: Unhandled promise rejection: Error: lost"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const std::filesystem::path package = directory_ / "broken";
    std::filesystem::remove_all(package);
    std::filesystem::create_directories(package);
    std::ofstream(package / "package.json")
        << R"({"name": "broken", "hasUserInterface": false, "sha256": ""})";
    std::ofstream(package / "index.js") << testCase.source;
    const CommandRun run = nimbrel({"run", package.string(), "--json", "--timeout", "20"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(std::string("broken/index.js:") + testCase.location));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("timed out")));
  }
}

TEST_F(HostCLI, ConsoleOutputReachesStandardError) {
  const std::filesystem::path package = directory_ / "talking";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json")
      << R"({"name": "talking", "hasUserInterface": false, "sha256": ""})";
  std::ofstream(package / "index.js")
      << "NimbrelExtension.main(() => { console.log('x'); console.warn('careful', {n: 1}); });";
  const CommandRun run = nimbrel({"run", package.string(), "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Nothing but the extension's output and warnings: the records are in the
  // log file.
  EXPECT_EQ(run.err, "x\ncareful {\"n\":1}\n");
  EXPECT_THAT(contents(directory_ / "nimbrel/nimbrel.log"), HasSubstr("Loaded package: "));
}

// Quiet by default: a run of the list example leaves standard error empty;
// -v (before the command or after it) and NIMBREL_LOG_LEVEL bring the
// command's records, and the link's, back to it.
TEST_F(HostCLI, RecordsStayInTheLogFileUnlessAskedFor) {
  const CommandRun quiet = nimbrel({"run", "list", "--json"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(lines(quiet.out), std::vector<std::string>{kAllFruits});
  EXPECT_EQ(quiet.err, "");

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-v", "run", "list", "--json"},
        std::vector<std::string>{"run", "list", "--json", "--verbose"}}) {
    SCOPED_TRACE(arguments[0]);
    const CommandRun verbose = nimbrel(arguments);
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_EQ(lines(verbose.out), std::vector<std::string>{kAllFruits});
    EXPECT_THAT(verbose.err, HasSubstr("Loaded package: "));
    EXPECT_THAT(verbose.err, HasSubstr("[Debug]"));
  }

  extraEnvironment_ = {"NIMBREL_LOG_LEVEL=info"};
  const CommandRun info = nimbrel({"run", "list", "--json"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_THAT(info.err, HasSubstr("[Info]"));
  EXPECT_THAT(info.err, Not(HasSubstr("[Debug]")));
}

// JSON mode waits for the extension to be done, not for a quiet moment: a
// pending timer keeps the run going past the idle grace.
TEST_F(HostCLI, JsonModeWaitsForPendingTimers) {
  const std::filesystem::path package = directory_ / "slow";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json")
      << R"({"name": "slow", "hasUserInterface": false, "sha256": ""})";
  std::ofstream(package / "index.js")
      << "NimbrelExtension.main(() => { setTimeout(() => console.log('late'), 800); });";
  const CommandRun run = nimbrel({"run", package.string(), "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("late\n"));
}

// The desktop namespaces on a private X server: choosing an item of the list
// example copies its title; a file URL is refused to extensions.
TEST_F(HostCLI, ChoosingAListItemCopiesItsTitleToTheDesktopClipboard) {
  auto server = testing::PrivateXServer::start();
  if (!server) GTEST_SKIP() << "No private X server: " << server.error().localizedDescription();
  testing::ScopedEnvironment environment;
  environment.set("DISPLAY", (*server)->displayName()).unset("WAYLAND_DISPLAY");

  const CommandRun run =
      nimbrel({"run", "list", "--json", "--filter", "sour", "--choose", "lemon"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines(run.out).size(), 2u) << run.out;
  ProcessLaunch paste;
  paste.program = "xclip";
  paste.arguments = {"-selection", "clipboard", "-o"};
  paste.input = "";
  auto pasted = ProcessRunner::system().run(paste);
  if (!pasted || !pasted->succeeded()) GTEST_SKIP() << "xclip cannot read the clipboard";
  EXPECT_EQ(pasted->output, "Lemon");

  const std::filesystem::path package = directory_ / "opener";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json")
      << R"({"name": "opener", "hasUserInterface": false, "sha256": ""})";
  std::ofstream(package / "index.js") << R"(NimbrelExtension.main(async (nimbrel) => {
  try { await nimbrel.open("file:///etc/hostname"); } catch (e) { console.log(e.message); }
});)";
  const CommandRun opener = nimbrel({"run", package.string(), "--json"});
  EXPECT_EQ(opener.status, 0) << opener.err;
  EXPECT_THAT(opener.err, HasSubstr("Extensions may open only http, https and mailto URLs, not "
                                    "file:///etc/hostname\n"));
}

// Two items in two sections, each with an icon, accessories, a detail and
// three actions; the host filters. Actions come back to the extension, which
// logs them.
constexpr const char* kRichListExtension = R"(
const actions = (copyText) => [
  { id: "open", title: "Open" },
  { id: "archive", title: "Archive", shortcut: "ctrl+e" },
  { id: "copy", title: "Copy title", shortcut: "alt+c", copy: copyText },
];
const items = [
  { id: "a", title: "Apple", subtitle: "red", icon: "🍎", section: "Fruit",
    accessories: ["3 kB", { tag: "new" }], detail: "# Apple\nA crisp fruit.", actions: actions("Apple") },
  { id: "b", title: "Broccoli", subtitle: "green", icon: "carrot", section: "Vegetables",
    accessories: [{ date: "2024-05-01T10:00:00Z" }], keywords: ["cabbage"],
    detail: "Broccoli is *green*.", actions: actions("Broccoli") },
];
NimbrelExtension.main(async (nimbrel) => {
  await nimbrel.showList(items, {
    filtering: "host",
    placeholder: "Search food",
    onAction: (item, action) => console.log("ran " + action + " on " + item.id),
  });
});
)";

// Each screen line of `screen` from the one holding `start`, up to `count`.
std::vector<std::string> linesFrom(const std::string& screen, const std::string& start,
                                   std::size_t count) {
  auto all = lines(screen);
  auto first = std::find_if(all.begin(), all.end(), [&](const std::string& line) {
    return line.find(start) != std::string::npos;
  });
  std::vector<std::string> result;
  for (; first != all.end() && result.size() < count; ++first) result.push_back(*first);
  return result;
}

TEST_F(HostCLI, InteractiveViewShowsSectionsIconsAccessoriesDetailAndActions) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
  const std::filesystem::path package = directory_ / "rich-list";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json") << R"({"name": "rich-list", "hasUserInterface": true})";
  std::ofstream(package / "index.js") << kRichListExtension;
  const std::filesystem::path done = directory_ / "done";
  const std::string command = "env NIMBREL_RUNTIME_DIR=" + directory_.string() +
                              " XDG_STATE_HOME=" + directory_.string() +
                              " NIMBREL_DEFAULTS_DIR=" + (directory_ / "defaults").string() +
                              " NIMBREL_IDLE_EXIT_SECONDS=1 " + NIMBREL_CLI_PATH + " run " +
                              package.string() + "; echo EXIT=$? > " + done.string() + "; sleep 30";
  const TerminalPane pane(directory_, command, 100, 12);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForText("Search food")) << pane.screen();

  // Sections as rules, icons (an emoji, a letter for a named icon),
  // accessories at the right end of the list, the detail beside it, and the
  // selected item's keys in the footer.
  const int listWidth = 60;  // three fifths of the width, then the pane
  auto screen = pane.screen();
  EXPECT_EQ(
      linesFrom(screen, "2 items", 5),
      (std::vector<std::string>{
          "2 items",
          "── Fruit " + std::string() +
              [&] {
                std::string rule;
                for (int column = 9; column < listWidth; ++column) rule += "─";
                return rule;
              }() +
              "│ Apple",
          "> 🍎 Apple  red" + std::string(listWidth - 15 - 11, ' ') + "3 kB  [new]│ A crisp fruit.",
          "── Vegetables " +
              [&] {
                std::string rule;
                for (int column = 14; column < listWidth; ++column) rule += "─";
                return rule;
              }() +
              "│",
          "  C  Broccoli  green" + std::string(listWidth - 20 - 10, ' ') + "2024-05-01│",
      }))
      << screen;
  EXPECT_THAT(screen, HasSubstr("enter Open  tab actions  ^E Archive  alt+c Copy title  esc quit"));

  // The detail follows the selection.
  pane.send("Down");
  EXPECT_TRUE(pane.waitForText("│ Broccoli is green.")) << pane.screen();
  EXPECT_THAT(pane.screen(), Not(HasSubstr("A crisp fruit.")));
  pane.send("Up");
  EXPECT_TRUE(pane.waitForText("│ A crisp fruit.")) << pane.screen();

  // Tab opens the action menu; Escape closes it.
  pane.send("Tab");
  EXPECT_TRUE(pane.waitFor([](const std::string& text) {
    return text.find(" Actions ") != std::string::npos &&
           text.find("Archive          ^E") != std::string::npos &&
           text.find("Copy title    alt+c") != std::string::npos;
  })) << pane.screen();
  pane.send("Escape");
  EXPECT_TRUE(pane.waitFor([](const std::string& text) {
    return text.find(" Actions ") == std::string::npos;
  })) << pane.screen();

  // Typing filters on the host: keywords count, the count follows.
  pane.send("-l cab");
  EXPECT_TRUE(pane.waitFor([](const std::string& text) {
    return text.find("> cab") != std::string::npos && text.find("1 item") != std::string::npos &&
           text.find("Apple") == std::string::npos;
  })) << pane.screen();
  pane.send("BSpace BSpace BSpace");
  EXPECT_TRUE(pane.waitForText("2 items")) << pane.screen();

  // 20 and 200 columns: every row keeps to its line, the detail moves below
  // a narrow list and beside a wide one.
  pane.resize(20, 12);
  EXPECT_TRUE(pane.waitFor([](const std::string& text) {
    const auto rows = linesFrom(text, "2 items", 5);
    return rows.size() == 5 && rows[2].starts_with("> 🍎 Apple  r 3 kB") &&
           rows[3].starts_with("── Vegetables ─") && rows[4] == "  C  Broccoli 2024-0";
  })) << pane.screen();
  EXPECT_THAT(pane.screen(), HasSubstr("────────────────────\nApple\nA crisp fruit."));
  pane.resize(200, 12);
  EXPECT_TRUE(pane.waitFor([](const std::string& text) {
    const auto rows = linesFrom(text, "2 items", 3);
    return rows.size() == 3 && rows[2].starts_with("> 🍎 Apple  red ") &&
           rows[2].ends_with("3 kB  [new]│ A crisp fruit.");
  })) << pane.screen();
  EXPECT_THAT(pane.screen(), HasSubstr("enter Open  tab actions"));

  // A shortcut runs its action: the item comes back to the extension.
  pane.send("C-e");
  EXPECT_TRUE(pane.waitFor([&](const std::string&) { return std::filesystem::exists(done); }));
  EXPECT_THAT(pane.joinedScreen(), HasSubstr(R"({"id":"a","title":"Apple")"));
  EXPECT_THAT(pane.joinedScreen(), HasSubstr(R"("action":"archive"})"));
  EXPECT_EQ(contents(done), "EXIT=0\n");
  EXPECT_THAT(contents(directory_ / "nimbrel/nimbrel.log"), HasSubstr("ran archive on a"));
}

// An extension that filters itself: onFilter returns items (and throws for
// "boom"); each action shows every item again, its placeholder naming what
// ran.
constexpr const char* kScriptedListExtension = R"(
const items = [
  { id: "apple", title: "Apple", subtitle: "", actions: [{ id: "open", title: "Open" }, { id: "rename", title: "Rename" }] },
  { id: "lemon", title: "Lemon", subtitle: "", actions: [{ id: "open", title: "Open" }, { id: "rename", title: "Rename" }] },
];
NimbrelExtension.main(async (nimbrel) => {
  const show = (placeholder) => nimbrel.showList(items, {
    placeholder,
    onFilter: (text) => {
      if (text === "boom") throw new Error("bad filter " + text);
      return items.filter((item) => item.id.includes(text));
    },
    onAction: (item, action) => show(action + " " + item.id),
  });
  await show("start");
});
)";

TEST_F(HostCLI, ScriptedRunInterleavesFiltersChoicesAndActions) {
  const std::filesystem::path package = directory_ / "scripted";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json") << R"({"name": "scripted", "hasUserInterface": true})";
  std::ofstream(package / "index.js") << kScriptedListExtension;
  const std::string apple =
      R"({"id":"apple","title":"Apple","subtitle":"","actions":[{"id":"open","title":"Open"},)"
      R"({"id":"rename","title":"Rename"}]})";
  const std::string lemon =
      R"({"id":"lemon","title":"Lemon","subtitle":"","actions":[{"id":"open","title":"Open"},)"
      R"({"id":"rename","title":"Rename"}]})";
  const auto list = [](const std::string& items, const std::string& placeholder,
                       const std::string& rest = "") {
    return R"({"items":[)" + items + R"(],"placeholder":")" + placeholder + "\"" + rest + "}";
  };

  const CommandRun run = nimbrel({"run", package.string(), "--json", "--input", "filter:ap",
                                  "--input", "choose:apple", "--input", "filter:boom", "--input",
                                  "filter:lem", "--input", "action:lemon/rename"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines(run.out),
            (std::vector<std::string>{
                list(apple + "," + lemon, "start"),
                list(apple, "start"),
                list(apple + "," + lemon, "open apple"),
                // A throwing filter handler keeps the list and shows why.
                list(apple + "," + lemon, "open apple", R"(,"error":"Error: bad filter boom")"),
                list(lemon, "open apple"),
                list(apple + "," + lemon, "rename lemon"),
            }));
  EXPECT_THAT(run.err, HasSubstr("Error in onFilter: "));
  EXPECT_THAT(run.err, HasSubstr("Error: bad filter boom"));

  // An unknown id or action ends the run with status 1, naming it.
  const CommandRun unknownItem = nimbrel(
      {"run", package.string(), "--json", "--input", "filter:ap", "--input", "choose:lemon"});
  EXPECT_EQ(unknownItem.status, 1);
  EXPECT_THAT(unknownItem.err, HasSubstr("no item with id 'lemon' in the shown list"));
  const CommandRun unknownAction =
      nimbrel({"run", package.string(), "--json", "--input", "action:apple/fly"});
  EXPECT_EQ(unknownAction.status, 1);
  EXPECT_THAT(unknownAction.err, HasSubstr("the item 'apple' has no action 'fly'"));
  const CommandRun malformed = nimbrel({"run", package.string(), "--json", "--input", "jump:x"});
  EXPECT_EQ(malformed.status, 2);
}

// A command without a user interface on a terminal: main runs, its list and
// console output show as lines, and the run ends by itself.
TEST_F(HostCLI, ACommandWithoutAUserInterfacePrintsLinesAndEnds) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
  const std::filesystem::path package = directory_ / "no-view";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json") << R"({"name": "no-view", "hasUserInterface": false})";
  std::ofstream(package / "index.js") << R"(NimbrelExtension.main(async (nimbrel) => {
  console.log("working");
  await nimbrel.showList([{ id: "r", title: "Result", subtitle: "42", accessories: [{ tag: "done" }] }]);
});)";
  const std::filesystem::path done = directory_ / "done";
  const std::string command = "env NIMBREL_RUNTIME_DIR=" + directory_.string() +
                              " XDG_STATE_HOME=" + directory_.string() +
                              " NIMBREL_DEFAULTS_DIR=" + (directory_ / "defaults").string() +
                              " NIMBREL_IDLE_EXIT_SECONDS=1 " + NIMBREL_CLI_PATH + " run " +
                              package.string() + "; echo EXIT=$? > " + done.string() + "; sleep 30";
  const TerminalPane pane(directory_, command, 60, 10);
  ASSERT_TRUE(pane.started());
  EXPECT_TRUE(pane.waitFor([&](const std::string&) { return std::filesystem::exists(done); }))
      << pane.screen();
  EXPECT_EQ(contents(done), "EXIT=0\n");
  EXPECT_THAT(pane.screen(), HasSubstr("working\n"));
  EXPECT_THAT(pane.screen(), HasSubstr("Result  42  [done]\n"));
}

// A second argument is the first filter text.
TEST_F(HostCLI, ALaunchArgumentFillsTheFirstFilter) {
  const CommandRun run = nimbrel({"run", "list", "sour", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines(run.out),
            (std::vector<std::string>{
                kAllFruits,
                R"({"items":[{"id":"lemon","title":"Lemon","subtitle":"Yellow and sour"}]})"}));
}

// The host filters without a message to the extension: the service has
// handled no callback when it is done.
TEST_F(HostCLI, HostFilteringSendsNothingToTheExtension) {
  const std::filesystem::path package = directory_ / "rich-list";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json") << R"({"name": "rich-list", "hasUserInterface": true})";
  std::ofstream(package / "index.js") << kRichListExtension;
  const CommandRun run = nimbrel({"run", package.string(), "--json", "-v", "--input", "filter:bro",
                                  "--input", "filter:cabbage", "--input", "filter:zzz"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto printed = lines(run.out);
  ASSERT_EQ(printed.size(), 4u) << run.out;
  EXPECT_THAT(printed[0], HasSubstr(R"("id":"a")"));
  EXPECT_THAT(printed[1], ::testing::StartsWith(R"({"items":[{"id":"b",)"));
  EXPECT_THAT(printed[2], ::testing::StartsWith(R"({"items":[{"id":"b",)"));
  EXPECT_THAT(printed[3], ::testing::StartsWith(R"({"items":[],)"));
  EXPECT_THAT(run.err, HasSubstr(R"(extension.idle(["callbacks": 0]))"));
  EXPECT_THAT(run.err, Not(HasSubstr("extension.idle([\"callbacks\": 1")));
}

// Inputs over the link's limits fail at once (well under a second here),
// naming the limit, and the run exits 1; had any of them hung, the timeout
// would name itself instead.
TEST_F(HostCLI, OversizeInputsFailAtOnceNamingTheLimit) {
  struct Case {
    const char* name;
    std::string source;    // index.js
    const char* expected;  // in the failure on standard error
  };
  const Case cases[] = {
      {"clipboard text",
       "NimbrelExtension.main(async (nimbrel) => {\n"
       "  await nimbrel.copyToClipboard('x'.repeat(17 << 20));\n});",
       "larger than the limit of 16777216 bytes"},
      {"list",
       "NimbrelExtension.main(async (nimbrel) => {\n"
       "  const items = [];\n"
       "  for (let i = 0; i < 300000; i++) items.push({id: '' + i, title: 'item', subtitle: ''});\n"
       "  await nimbrel.showList(items);\n});",
       "more than the limit of 1048576 elements"},
      {"call argument",
       "NimbrelExtension.main(async (nimbrel) => {\n"
       "  await nimbrel.call('debug', 'log', {message: 'y'.repeat(17 << 20)});\n});",
       "larger than the limit of 16777216 bytes"},
      {"package", "// " + std::string(17 << 20, 'z') + "\nNimbrelExtension.main(async () => {});",
       "larger than the package limit of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto package = directory_ / "oversize";
    std::filesystem::create_directories(package);
    std::ofstream(package / "package.json", std::ios::trunc)
        << R"({"name": "oversize", "hasUserInterface": false})";
    std::ofstream(package / "index.js", std::ios::trunc) << c.source;
    const CommandRun run = nimbrel({"run", package.string(), "--json", "--timeout", "10"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(c.expected));
  }
}

}  // namespace
}  // namespace nimbrel
