// `nimbrel run` and friends end to end: the built CLI starts the real
// extension-host service on a private runtime directory and runs the example
// packages through it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Apps/Tests/HostCLI/HostCLITestSupport.h"
#include "DesktopTestSupport/PrivateXServer.h"
#include "FileSystem/Files.h"
#include "HTTPTestSupport/LoopbackHTTPServer.h"
#include "Process/ProcessLaunch.h"
#include "Process/ProcessRunner.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Runs the list example once with two filters and compares the whole of standard output: one line
// for the full list, then one per filter, in the order of the options. Status and standard output
// are checked apart from standard error, which -v fills with records.
TEST_F(HostCLI, RunPrintsEachListAndSendsFiltersInOrder) {
  const CommandRun run =
      nimbrel({"run", "list", "--json", "-v", "--filter", "a", "--filter", "sour"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Three expected lines. The six adjacent raw strings join into one element, so the commas
  // between items sit inside the literals; one placed between two literals would split the line in
  // two. Filter "a" drops Kiwi, as neither "Kiwi" nor "Green inside, brown outside" holds an "a",
  // while Lemon stays for the "and" in its subtitle. "sour" leaves Lemon alone.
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

// The same example is run from its directory and from the file that `package` writes, and both
// must print the same single line. NIMBREL_SOURCE_DIR has to be set: a path cannot be built from
// the null that getenv returns without it.
TEST_F(HostCLI, RunsAPackageDirectoryAndAPackageFile) {
  const std::filesystem::path example =
      std::filesystem::path(std::getenv("NIMBREL_SOURCE_DIR")) /
      "NimbrelExtensions/Resources/NimbrelExtensions_NimbrelExtensions.bundle/examples/list";
  const std::filesystem::path packageFile = directory_ / "list.package.json";
  const CommandRun packaged = nimbrel({"package", example.string(), "-o", packageFile.string()});
  // Fatal, because the second round of the loop below runs the file this command writes.
  ASSERT_EQ(packaged.status, 0) << packaged.err;
  EXPECT_THAT(contents(packageFile), HasSubstr(R"("sha256":")"));

  for (const std::filesystem::path& target : {example, packageFile}) {
    SCOPED_TRACE(target.string());
    const CommandRun run = nimbrel({"run", target.string(), "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.out), std::vector<std::string>{kAllFruits});
  }
}

// Both outputs are compared whole, final newline included, so the names of the example packages
// and their order are fixed here.
TEST_F(HostCLI, PingAndExamples) {
  const CommandRun ping = nimbrel({"ping"});
  EXPECT_EQ(ping.status, 0) << ping.err;
  EXPECT_EQ(ping.out, "pong\n");
  const CommandRun examples = nimbrel({"examples"});
  EXPECT_EQ(examples.status, 0) << examples.err;
  EXPECT_EQ(examples.out, "hello\nlist\n");
}

// Each case must end with status 1, nothing on standard output and exactly one line on standard
// error that holds the case's message. The table keeps the causes side by side; the checks after
// it look at the reasons given for two of them.
TEST_F(HostCLI, FailuresAreOneLineAndNonZero) {
  const std::filesystem::path broken = directory_ / "broken.json";
  // Valid JSON whose manifest lacks a key, so it fails in decoding and not in parsing. The
  // temporary stream closes at the end of the statement, which puts the text on disk before the
  // command reads it.
  std::ofstream(broken) << R"({"manifest": {"name": "x"}, "entryPoint": "1"})";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // A std::string, unlike `name`, because one message is put together at run time from the
    // manifest's path.
    std::string message;
  };
  const std::filesystem::path manifest =
      std::filesystem::path(std::getenv("NIMBREL_SOURCE_DIR")) /
      "NimbrelExtensions/Resources/NimbrelExtensions_NimbrelExtensions.bundle/examples/hello/"
      "package.json";
  // The messages are fragments matched anywhere in the line, so those that end in a quote or a
  // colon leave the variable rest open. /proc serves for the write failure because no file can be
  // created there, not even by root, whatever user the tests run as.
  const Case cases[] = {
      {"unknown example",
       {"run", "no-such-example", "--json"},
       "nimbrel run: no installed extension, example package or package file named "
       "'no-such-example'; `nimbrel list` and `nimbrel examples` list them"},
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
    // Standard output is kept for lists, so a failure must leave it empty for a program that reads
    // it.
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
  // The file written at the top has `name` and `entryPoint` but no such key, which is why this
  // name must appear.
  EXPECT_THAT(run.err, HasSubstr("hasUserInterface"));
}

// Adds group read to the runtime directory and expects the run to fail with status 1 and its own
// message for a host it cannot reach.
TEST_F(HostCLI, AServiceThatCannotStartFailsTheRun) {
  // A runtime directory that is not private is refused before anything starts.
  std::filesystem::permissions(directory_, std::filesystem::perms::group_read,
                               std::filesystem::perm_options::add);
  const CommandRun run = nimbrel({"run", "list", "--json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("nimbrel run: cannot reach the extension host: "));
  // The bit comes off again once the run is over, so the directory ends as private as it was.
  std::filesystem::permissions(directory_, std::filesystem::perms::group_read,
                               std::filesystem::perm_options::remove);
}

// The run is held open, its service is killed, and the client must notice the lost connection by
// itself: status 1 and a message that calls it an interruption.
TEST_F(HostCLI, KillingTheServiceMidRunIsAnInterruption) {
  // The long idle time and timeout keep the run from finishing or giving up before the signal is
  // sent. With short ones the test could see a normal end instead of an interruption.
  const Started started = start({"run", "list", "--json", "--idle-ms", "60000", "--timeout", "60"});
  // The first printed line proves that the service is up and the extension has shown its list. A
  // kill before that would test a failed start.
  ASSERT_TRUE(waitForLines(started.out, 1));
  // Exactly one service must be there: its pid is used at once, and an empty result would make the
  // index below invalid.
  const auto services = servicePids();
  ASSERT_EQ(services.size(), 1u);
  ::kill(services[0], SIGKILL);
  // SIGKILL cannot be caught, so the service has no chance to say goodbye; the message has to come
  // from the client's side of the link.
  const CommandRun run = wait(started);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("nimbrel run: Connection interrupted"));
}

// SIGINT counts as a normal way to end a run that is waiting: status 0, with the link closed on
// the way out. The verbose flag is needed because the closing is seen through its "Disconnect"
// record on standard error.
TEST_F(HostCLI, InterruptClosesTheLinkAndExitsZero) {
  const Started started =
      start({"run", "list", "--json", "--verbose", "--idle-ms", "60000", "--timeout", "60"});
  // The signal is held back until a list is printed, so it arrives while the run is waiting and
  // not while it starts.
  ASSERT_TRUE(waitForLines(started.out, 1));
  ::kill(started.pid, SIGINT);
  const CommandRun run = wait(started);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Disconnect"));
}

// Two runs share one runtime directory but filter for different fruit. A reply sent to the wrong
// client would show as an extra or a foreign line, and both outputs are compared whole.
TEST_F(HostCLI, TwoRunsAtOnceStayIsolated) {
  // Both are started before either is waited for, so that they can overlap; waiting for the first
  // one here would run them one after the other.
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
  // The edits below are made to a copy, which leaves the example in the source tree as other tests
  // expect it.
  const std::filesystem::path package = directory_ / "package";
  std::filesystem::copy(
      std::filesystem::path(std::getenv("NIMBREL_SOURCE_DIR")) /
          "NimbrelExtensions/Resources/NimbrelExtensions_NimbrelExtensions.bundle/examples/list",
      package, std::filesystem::copy_options::recursive);
  const Started started = start({"run", "--watch", package.string(), "--json"});
  // The first list has to be out before the edit, or the run might load the edited file at its
  // start and print one list in all. The collected errors are shown if it does not come.
  ASSERT_TRUE(waitForLines(started.out, 1)) << contents(started.err);
  EXPECT_EQ(lines(contents(started.out))[0], kAllFruits);

  std::string source = contents(package / "index.js");
  // 7 is the length of "Apple" with its two quotes. Should the example no longer hold that text,
  // find returns npos and replace throws std::out_of_range, so the test stops here and not in a
  // later wait.
  source.replace(source.find("\"Apple\""), 7, "\"Apricot\"");
  std::ofstream(package / "index.js", std::ios::trunc) << source;
  ASSERT_TRUE(waitForLines(started.out, 2)) << contents(started.err);
  EXPECT_THAT(lines(contents(started.out)).back(), HasSubstr(R"("title":"Apricot")"));

  // Polls the error file for up to 20 seconds. It returns nothing and fails nothing on a timeout;
  // it only spaces out the edits, and the expectations after the run judge what was reported.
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
  // A lone brace leaves the manifest unreadable, a second kind of failure after the script error.
  // It is written once the first has been reported, so the two are not taken as one change.
  std::ofstream(package / "package.json", std::ios::trunc) << "{";
  waitForError("waiting for the next change");
  ::kill(started.pid, SIGINT);
  // Interrupting is how a watching run ends, and the two failed versions before it do not change
  // the status: it is still 0.
  const CommandRun run = wait(started);
  EXPECT_EQ(run.status, 0) << run.err;
  // These three read the complete error output after the end of the run: the reload notice, the
  // script error with its line, and the manifest that did not load.
  EXPECT_THAT(run.err, HasSubstr("nimbrel run: reloading " + package.string()));
  EXPECT_THAT(run.err, HasSubstr("index.js:" + brokenLine + ": SyntaxError: "));
  EXPECT_THAT(run.err, HasSubstr("nimbrel run: cannot load '" + package.string() + "': "));
}

// The interactive view in a real terminal (tmux): typed keys filter the list
// and Enter prints the chosen item.
TEST_F(HostCLI, InteractiveViewFiltersAsKeysAreTyped) {
  // Without tmux there is no terminal to test in. GTEST_SKIP returns from the test, so nothing
  // below it runs.
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
  // The process id keeps the session names of test processes that run side by side apart.
  const std::string session = "nimbrel-test-" + std::to_string(::getpid());
  const std::filesystem::path done = directory_ / "done";
  // The variables go through `env` because the pane's shell is a child of the tmux server, which
  // may already run with another environment. The exit status is written to a .part file and then
  // renamed, so `done` is complete as soon as it exists. The final sleep keeps the pane open, so
  // its last screen can still be read after the run ends.
  const std::string command =
      "env NIMBREL_RUNTIME_DIR=" + directory_.string() + " XDG_STATE_HOME=" + directory_.string() +
      " XDG_DATA_HOME=" + (directory_ / "data").string() +
      " NIMBREL_DEFAULTS_DIR=" + (directory_ / "defaults").string() +
      " NIMBREL_IDLE_EXIT_SECONDS=1 " + NIMBREL_CLI_PATH + " run list; echo EXIT=$? > " +
      done.string() + ".part; mv " + done.string() + ".part " + done.string() + "; sleep 30";
  // The command is passed in single quotes, so that `$?` is left for the pane's shell to expand;
  // for the same reason the command must hold no single quote itself. The session is detached, 100
  // columns by 20 rows.
  ASSERT_EQ(std::system(
                ("tmux new-session -d -s " + session + " -x 100 -y 20 '" + command + "'").c_str()),
            0);
  // capture-pane -p prints the visible text of the pane, which goes through a file because
  // std::system gives back only a status.
  auto screen = [&] {
    const std::filesystem::path capture = directory_ / "screen";
    std::system(("tmux capture-pane -p -t " + session + " > " + capture.string()).c_str());
    return contents(capture);
  };
  // Looks at a fresh capture every 20 ms until the condition holds, and returns false after 20
  // seconds. Keys and redraws are asynchronous, so a single look right after a key could see the
  // old screen.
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
  // Three separate key names, as if typed one by one. "sou" is part of "sour", which Lemon has in
  // its subtitle.
  std::system(("tmux send-keys -t " + session + " s o u").c_str());
  // The three conditions are tested on one capture: the typed text, an item gone and an item kept.
  // Any one of them alone could hold on a screen that is not yet redrawn in full.
  EXPECT_TRUE(waitForScreen([](const std::string& text) {
    return text.find("> sou") != std::string::npos && text.find("Pear") == std::string::npos &&
           text.find("Lemon") != std::string::npos;
  })) << screen();
  std::system(("tmux send-keys -t " + session + " Enter").c_str());
  // The screen is not looked at here; the wait is for the file that the shell renames into place
  // after nimbrel has exited.
  EXPECT_TRUE(waitForScreen([&](const std::string&) { return std::filesystem::exists(done); }));
  EXPECT_THAT(screen(),
              HasSubstr(R"({"id":"lemon","title":"Lemon","subtitle":"Yellow and sour"})"));
  EXPECT_EQ(contents(done), "EXIT=0\n");
  // The example's action ran before the run ended: it copied the title,
  // which the log gives by its size only.
  EXPECT_THAT(contents(directory_ / "nimbrel/nimbrel.log"),
              HasSubstr(R"(clipboard.copy(["text": "<5 bytes>"]))"));
  // Ends the pane's sleep with the session, which would otherwise stay for the rest of its 30
  // seconds.
  std::system(("tmux kill-session -t " + session).c_str());
}

// `nimbrel new` writes a package that runs as it is, and never writes over
// what is there.
TEST_F(HostCLI, NewWritesAStartingPackageThatRuns) {
  // The test does not create `nested`, so the command has to make the parent directory too. The
  // last part of the path becomes the package's name.
  const std::filesystem::path package = directory_ / "nested" / "my-extension";
  const CommandRun made = nimbrel({"new", package.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  // The command tells the user how to run what it wrote, with the same path that was given to it.
  EXPECT_THAT(made.out, HasSubstr("nimbrel run " + package.string()));
  EXPECT_THAT(contents(package / "package.json"), HasSubstr(R"("name" : "my-extension")"));
  // Editors find the typings through jsconfig.json.
  const std::string editorSettings = contents(package / "jsconfig.json");
  EXPECT_THAT(editorSettings, HasSubstr(R"("checkJs" : true)"));
  EXPECT_THAT(editorSettings, HasSubstr("api/index.d.ts\""));

  // The fresh package is run unedited. It lists the same fruits as the list example and answers
  // the filter in the same way.
  const CommandRun run = nimbrel({"run", package.string(), "--json", "--filter", "sour"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines(run.out),
            (std::vector<std::string>{
                kAllFruits,
                R"({"items":[{"id":"lemon","title":"Lemon","subtitle":"Yellow and sour"}]})"}));

  // A directory that already holds either file is left as it is.
  const std::filesystem::path existing = directory_ / "existing";
  // Only one of the two files is there. The refusal must come before anything is written, which is
  // why the missing package.json is checked below as well as the unchanged index.js.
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
  // -L gives this process's tmux server a socket of its own, and -u makes tmux treat the terminal
  // as UTF-8. The socket name depends on the process id alone and the session is always called
  // "pane", so one process can have one TerminalPane alive at a time. `command` is put in single
  // quotes and must not contain any.
  TerminalPane(std::filesystem::path directory, const std::string& command, int columns, int rows)
      : directory_(std::move(directory)),
        tmux_("tmux -u -L nimbrel-cli-" + std::to_string(::getpid()) + " ") {
    // Tells whether tmux could create the session, not whether the command in it went well.
    // Callers assert started() before they wait for anything on the screen.
    started_ = std::system((tmux_ + "new-session -d -s pane -x " + std::to_string(columns) +
                            " -y " + std::to_string(rows) + " '" + command + "'")
                               .c_str()) == 0;
  }
  // Killing the server takes the session and whatever still runs in it along, also when a failed
  // assertion leaves the test early. The message is dropped because the server may be gone
  // already.
  ~TerminalPane() { std::system((tmux_ + "kill-server 2>/dev/null").c_str()); }

  bool started() const { return started_; }
  // Takes the visible text as it is now, without waiting. The capture goes through the file
  // `screen` in directory_, which joinedScreen() writes as well, so a later capture replaces an
  // earlier one on disk; the returned string is unaffected.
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
    // The steady clock keeps the limit at 20 seconds if the system time is changed. The condition
    // is tried before the first sleep, so a screen that is ready costs no delay. On false, callers
    // print the current screen to show what was there instead.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition(screen())) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // A plain search for bytes in the UTF-8 text of a capture, so the text must stand on one screen
  // row unless it holds the newline itself.
  bool waitForText(const std::string& text) const {
    return waitFor(
        [&](const std::string& screen) { return screen.find(text) != std::string::npos; });
  }
  // `keys` as tmux send-keys takes them: key names, or literal text with -l.
  void send(const std::string& keys) const {
    // The string is put into a shell command unquoted. Callers therefore add quotes where they
    // need them, as in "-l 'é'", and can pass tmux options such as "-N 5 Down" the same way.
    std::system((tmux_ + "send-keys -t pane " + keys).c_str());
  }
  // Returns when tmux has changed the size; the program in the pane redraws after that, so callers
  // wait for the new layout before they check it.
  void resize(int columns, int rows) const {
    std::system((tmux_ + "resize-window -t pane -x " + std::to_string(columns) + " -y " +
                 std::to_string(rows))
                    .c_str());
  }

 private:
  std::filesystem::path directory_;
  // The start of each tmux command, with its trailing space, so that all of them reach the same
  // private server.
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

// Drives a list longer than its terminal: the selection is moved down and up, the terminal is made
// taller, and non-ASCII text is typed and taken back. Positions on the screen follow from the
// number of rows, so the pane sizes here belong to the item numbers checked.
TEST_F(HostCLI, InteractiveViewScrollsToTheSelectionAndFiltersByAnyText) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
  const std::filesystem::path package = directory_ / "long-list";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json") << R"({"name": "long-list", "hasUserInterface": true})";
  std::ofstream(package / "index.js") << kLongListExtension;
  const std::filesystem::path done = directory_ / "done";
  const std::string command = terminalRun(package, done);
  // Eight rows: the filter line, the count line and six items.
  const TerminalPane pane(directory_, command, 60, 8);
  ASSERT_TRUE(pane.started());
  // 50 numbered items and the two non-ASCII ones. The count also shows that the list has arrived,
  // after which the first item must be selected.
  EXPECT_TRUE(pane.waitForText("52 items")) << pane.screen();
  EXPECT_THAT(pane.screen(), HasSubstr("> Item 01"));

  // Down, five at a time: the selection stays on screen, the rows above it
  // scroll away.
  for (int selected = 6; selected <= 26; selected += 5) {
    SCOPED_TRACE(selected);
    pane.send("-N 5 Down");
    char line[16];
    // %02d matches the padding in the extension's titles, so 6 gives "> Item 06". That is 9
    // characters and the terminating zero, well within the 16 bytes.
    std::snprintf(line, sizeof line, "> Item %02d", selected);
    EXPECT_TRUE(pane.waitForText(line)) << pane.screen();
  }
  // With six item rows and item 26 among them, the top row is item 21 or later.
  EXPECT_THAT(pane.screen(), Not(HasSubstr("Item 01")));
  // 20 steps up from 26 lead to 6. Six rows that include item 6 reach item 11 at most, so item 12
  // cannot be on this screen; that makes it the item to look for after the resize.
  pane.send("-N 20 Up");
  EXPECT_TRUE(pane.waitForText("> Item 06")) << pane.screen();
  EXPECT_THAT(pane.screen(), Not(HasSubstr("Item 12")));

  // A taller terminal shows more rows at once.
  pane.resize(60, 14);
  // 14 rows leave 12 for items. A full window of 12 that includes item 6 starts at one of items 1
  // to 6 and so ends at item 12 or later.
  EXPECT_TRUE(pane.waitForText("Item 12")) << pane.screen();

  // Non-ASCII filter texts, and Backspace takes one character off.
  pane.send("-l 'é'");
  // Only "Crème brûlée" contains é; the è in its first word is another letter. The count must
  // change to the singular as well, and the item that was selected before must be gone.
  EXPECT_TRUE(pane.waitFor([](const std::string& screen) {
    return screen.find("> é") != std::string::npos && screen.find("1 item") != std::string::npos &&
           screen.find("Crème brûlée") != std::string::npos &&
           screen.find("Item 06") == std::string::npos;
  })) << pane.screen();
  // é takes two bytes in UTF-8. Removing just one of them would leave a broken filter text, and
  // the full count would not come back.
  pane.send("BSpace");
  EXPECT_TRUE(pane.waitForText("52 items")) << pane.screen();
  // Two wide characters that begin the title "日本茶", so again one item is left.
  pane.send("-l '日本'");
  EXPECT_TRUE(pane.waitFor([](const std::string& screen) {
    return screen.find("> 日本") != std::string::npos &&
           screen.find("1 item") != std::string::npos &&
           screen.find("日本茶") != std::string::npos && screen.find("Crème") == std::string::npos;
  })) << pane.screen();
  // Enter chooses the item that the filter left, which ends the run. Its JSON is read from the
  // screen after the exit status has been written.
  pane.send("Enter");
  EXPECT_TRUE(pane.waitFor([&](const std::string&) { return std::filesystem::exists(done); }));
  EXPECT_THAT(pane.screen(), HasSubstr(R"("id":"tea")"));
  EXPECT_EQ(contents(done), "EXIT=0\n");
}

// Broken extensions: each fails the JSON run promptly with status 1 and one
// error naming the author's index.js with line and column.
TEST_F(HostCLI, BrokenExtensionsFailTheRunWithTheirLocation) {
  // One broken index.js and the place its error must name.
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
       "2:27: Unhandled promise rejection in main: Error: lost"},
      // The API file's own failures point at the author's call too, in one
      // wording for a call nobody serves.
      {"failed call",
       "NimbrelExtension.main(async (nimbrel) => {\n  await nimbrel.call('nowhere', 'x');\n});",
       "2:21: NimbrelAPIError: Unknown method nowhere.x: the launcher has no namespace "
       "\"nowhere\""},
      {"refused argument",
       "NimbrelExtension.main(async (nimbrel) => {\n\n  await nimbrel.showList('x');\n});",
       "3:25: TypeError: items must be an array"},
      {"refused URL", "NimbrelExtension.main(async (nimbrel) => {\n  await nimbrel.open(5);\n});",
       "2:21: TypeError: url must be a string"},
      {"timer without a function", "NimbrelExtension.main(() => {\n  setTimeout('later', 5);\n});",
       "2:13: TypeError: a timer's callback must be a function"},
      {"main without a function", "NimbrelExtension.main(5);",
       "1:22: TypeError: NimbrelExtension.main expects a function"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // The package name is the same in each round, so the path in the expected message does not
    // change and the new source takes the place of the last.
    const std::filesystem::path package = writePackage("broken", false, testCase.source);
    const CommandRun run = nimbrel({"run", package.string(), "--json", "--timeout", "20"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(std::string("broken/index.js:") + testCase.location));
    // The location must be the author's file, also where the error is thrown inside the API's own
    // script.
    EXPECT_THAT(run.err, Not(HasSubstr("api/index.js")));
    // The error itself has to end the run. Without this check, a run that hung until its timeout
    // would still end in failure and could pass for a prompt one.
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("timed out")));
  }
}

// An extension without a user interface writes with console.log and console.warn. Standard error
// is compared whole: one line per call, arguments joined by a space, the object as JSON.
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
  // The same run did produce records, so their absence from standard error above is not for lack
  // of any.
  EXPECT_THAT(contents(directory_ / "nimbrel/nimbrel.log"), HasSubstr("Loaded package: "));
}

// Quiet by default: a run of the list example leaves standard error empty;
// -v (before the command or after it) and NIMBREL_LOG_LEVEL bring the
// command's records, and the link's, back to it.
TEST_F(HostCLI, RecordsStayInTheLogFileUnlessAskedFor) {
  // The plain run comes first, as the reference: output on standard output, nothing at all on
  // standard error.
  const CommandRun quiet = nimbrel({"run", "list", "--json"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(lines(quiet.out), std::vector<std::string>{kAllFruits});
  EXPECT_EQ(quiet.err, "");

  // The flag is tried in both places and both spellings. The trace shows the first argument, which
  // tells the two rounds apart: "-v" or "run".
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

  // Stays set for the runs that follow in this test, so it has to come after the quiet run and the
  // two with flags. The info level shows info records but still leaves out the debug ones that the
  // flag brings.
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
  // main returns at once and leaves a timer of 800 ms as the only thing pending. "late" is printed
  // only if the run is still there when it fires.
  std::ofstream(package / "index.js")
      << "NimbrelExtension.main(() => { setTimeout(() => console.log('late'), 800); });";
  // No idle option is given, so the default grace period applies.
  const CommandRun run = nimbrel({"run", package.string(), "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("late\n"));
}

// The desktop namespaces on a private X server: choosing an item of the list
// example copies its title; a file URL is refused to extensions.
TEST_F(HostCLI, ChoosingAListItemCopiesItsTitleToTheDesktopClipboard) {
  // The clipboard of a private server is used, so the test neither reads nor changes that of the
  // person who runs it. Where no such server can be started the test is skipped.
  auto server = testing::PrivateXServer::start();
  if (!server) GTEST_SKIP() << "No private X server: " << server.error().localizedDescription();
  testing::ScopedEnvironment environment;
  // Set in this process, from which both the command and xclip below are started. WAYLAND_DISPLAY
  // is removed so that the X server is the one display on offer.
  environment.set("DISPLAY", (*server)->displayName()).unset("WAYLAND_DISPLAY");

  const CommandRun run =
      nimbrel({"run", "list", "--json", "--filter", "sour", "--choose", "lemon"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Two lines, the full list and the filtered one. Choosing the item prints no further list.
  EXPECT_EQ(lines(run.out).size(), 2u) << run.out;
  // Read back with a separate program, so the text must really have reached the X selection and
  // not just a variable in nimbrel.
  ProcessLaunch paste;
  paste.program = "xclip";
  paste.arguments = {"-selection", "clipboard", "-o"};
  paste.input = "";
  auto pasted = ProcessRunner::system().run(paste);
  // A missing xclip is a property of the machine, so it skips the test, including the file URL
  // part below.
  if (!pasted || !pasted->succeeded()) GTEST_SKIP() << "xclip cannot read the clipboard";
  EXPECT_EQ(pasted->output, "Lemon");

  // This package has no "permissions" key. Its script catches the refusal and logs the message,
  // which is why the run itself still ends with status 0.
  const std::filesystem::path package = directory_ / "opener";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json")
      << R"({"name": "opener", "hasUserInterface": false, "sha256": ""})";
  std::ofstream(package / "index.js") << R"(NimbrelExtension.main(async (nimbrel) => {
  try { await nimbrel.open("file:///etc/hostname"); } catch (e) { console.log(e.message); }
});)";
  const CommandRun opener = nimbrel({"run", package.string(), "--json"});
  EXPECT_EQ(opener.status, 0) << opener.err;
  // A file only when the manifest lists it.
  EXPECT_THAT(opener.err, HasSubstr("Opening /etc/hostname is not permitted: the extension's "
                                    "\"files\" permission does not list it"));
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
  // Returns fewer than `count` lines when the screen ends sooner, and none when `start` is not
  // found. Callers that index the result check its size first.
  auto all = lines(screen);
  auto first = std::find_if(all.begin(), all.end(), [&](const std::string& line) {
    return line.find(start) != std::string::npos;
  });
  std::vector<std::string> result;
  for (; first != all.end() && result.size() < count; ++first) result.push_back(*first);
  return result;
}

// Follows one rich list through the terminal view: layout, detail, action menu, filtering by the
// host, two other widths, and a shortcut that ends the run. The steps build on each other, as each
// leaves the selection and filter that the next one starts from.
TEST_F(HostCLI, InteractiveViewShowsSectionsIconsAccessoriesDetailAndActions) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
  const std::filesystem::path package = directory_ / "rich-list";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json") << R"({"name": "rich-list", "hasUserInterface": true})";
  std::ofstream(package / "index.js") << kRichListExtension;
  const std::filesystem::path done = directory_ / "done";
  const std::string command = terminalRun(package, done);
  const TerminalPane pane(directory_, command, 100, 12);
  ASSERT_TRUE(pane.started());
  // Fatal, since without the first drawing every check after it would fail for the same reason.
  ASSERT_TRUE(pane.waitForText("Search food")) << pane.screen();

  // Sections as rules, icons (an emoji, a letter for a named icon),
  // accessories at the right end of the list, the detail beside it, and the
  // selected item's keys in the footer.
  const int listWidth = 60;  // three fifths of the width, then the pane
  // One capture serves the list rows and the footer, so both are judged on the same drawing.
  auto screen = pane.screen();
  // Each left part is 60 columns wide, the rest is the detail pane. For Apple, "> 🍎 Apple  red"
  // takes 15 columns, the emoji counting two, and "3 kB  [new]" takes 11, so 60 - 15 - 11 = 34
  // spaces lie between. For Broccoli it is 60 - 20 - 10 = 30. The named icon "carrot" shows as the
  // letter C.
  EXPECT_EQ(
      linesFrom(screen, "2 items", 5),
      (std::vector<std::string>{
          "2 items",
          "── Fruit " + std::string() +
              [&] {
                // "── Fruit " fills 9 columns, so 51 more are drawn. The loop counts columns
                // because "─" takes three bytes and cannot be repeated with the fill constructor
                // of std::string.
                std::string rule;
                for (int column = 9; column < listWidth; ++column) rule += "─";
                return rule;
              }() +
              "│ Apple",
          "> 🍎 Apple  red" + std::string(listWidth - 15 - 11, ' ') + "3 kB  [new]│ A crisp fruit.",
          "── Vegetables " +
              [&] {
                // The same rule after "── Vegetables ", which fills 14 columns and leaves 46.
                std::string rule;
                for (int column = 14; column < listWidth; ++column) rule += "─";
                return rule;
              }() +
              "│",
          "  C  Broccoli  green" + std::string(listWidth - 20 - 10, ' ') + "2024-05-01│",
      }))
      << screen;
  // "open" is the first action and has no shortcut, so it stands under Enter. ctrl+e is written
  // ^E, while alt+c keeps its spelling.
  EXPECT_THAT(screen, HasSubstr("enter Open  tab actions  ^E Archive  alt+c Copy title  esc quit"));

  // The detail follows the selection.
  pane.send("Down");
  // The detail source is "Broccoli is *green*."; the asterisks are markup and do not reach the
  // screen.
  EXPECT_TRUE(pane.waitForText("│ Broccoli is green.")) << pane.screen();
  EXPECT_THAT(pane.screen(), Not(HasSubstr("A crisp fruit.")));
  pane.send("Up");
  // Apple is selected again before the menu is opened and later steps run an action on it.
  EXPECT_TRUE(pane.waitForText("│ A crisp fruit.")) << pane.screen();

  // Tab opens the action menu; Escape closes it.
  pane.send("Tab");
  // The menu sets its shortcuts flush right: "Archive", 10 spaces and "^E" make 19 columns, as do
  // "Copy title", 4 spaces and "alt+c".
  EXPECT_TRUE(pane.waitFor([](const std::string& text) {
    return text.find(" Actions ") != std::string::npos &&
           text.find("Archive          ^E") != std::string::npos &&
           text.find("Copy title    alt+c") != std::string::npos;
  })) << pane.screen();
  pane.send("Escape");
  // The footer gives Escape as the key that quits. With the menu open it must close just the menu,
  // since the steps below need the run to go on.
  EXPECT_TRUE(pane.waitFor([](const std::string& text) {
    return text.find(" Actions ") == std::string::npos;
  })) << pane.screen();

  // Typing filters on the host: keywords count, the count follows.
  pane.send("-l cab");
  // "cab" stands in no title or subtitle. It matches the keyword "cabbage" of Broccoli.
  EXPECT_TRUE(pane.waitFor([](const std::string& text) {
    return text.find("> cab") != std::string::npos && text.find("1 item") != std::string::npos &&
           text.find("Apple") == std::string::npos;
  })) << pane.screen();
  // Three presses take the three letters off and bring both items back.
  pane.send("BSpace BSpace BSpace");
  EXPECT_TRUE(pane.waitForText("2 items")) << pane.screen();

  // 20 and 200 columns: every row keeps to its line, the detail moves below
  // a narrow list and beside a wide one.
  pane.resize(20, 12);
  // At 20 columns the subtitle and the accessories are cut. "  C  Broccoli" takes 13 columns, a
  // space one and "2024-0" six, which makes exactly 20. The size is tested first, as a capture
  // taken during the redraw may hold fewer rows.
  EXPECT_TRUE(pane.waitFor([](const std::string& text) {
    const auto rows = linesFrom(text, "2 items", 5);
    return rows.size() == 5 && rows[2].starts_with("> 🍎 Apple  r 3 kB") &&
           rows[3].starts_with("── Vegetables ─") && rows[4] == "  C  Broccoli 2024-0";
  })) << pane.screen();
  // Below the list now: a rule, then the detail's heading and text. Their order is checked through
  // the newlines in the text.
  EXPECT_THAT(pane.screen(), HasSubstr("────────────────────\nApple\nA crisp fruit."));
  pane.resize(200, 12);
  // With room again, subtitle and accessories are whole and the detail is back on the same row as
  // the item.
  EXPECT_TRUE(pane.waitFor([](const std::string& text) {
    const auto rows = linesFrom(text, "2 items", 3);
    return rows.size() == 3 && rows[2].starts_with("> 🍎 Apple  red ") &&
           rows[2].ends_with("3 kB  [new]│ A crisp fruit.");
  })) << pane.screen();
  EXPECT_THAT(pane.screen(), HasSubstr("enter Open  tab actions"));

  // A shortcut runs its action: the item comes back to the extension.
  pane.send("C-e");
  EXPECT_TRUE(pane.waitFor([&](const std::string&) { return std::filesystem::exists(done); }));
  // The screen with wrapped lines joined is needed because the chosen item's JSON, with its
  // actions, can be longer than the pane is wide.
  EXPECT_THAT(pane.joinedScreen(), HasSubstr(R"({"id":"a","title":"Apple")"));
  EXPECT_THAT(pane.joinedScreen(), HasSubstr(R"("action":"archive"})"));
  EXPECT_EQ(contents(done), "EXIT=0\n");
  // The log line comes from the extension's onAction, so the action did reach it and not just the
  // output of the command.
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

// One run takes five inputs of three kinds, and the lines it prints must follow them one for one.
// The later runs check what happens to inputs that name something that is not there.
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
  // Builds an expected line around the items. `rest` goes after the placeholder and before the
  // closing brace, so it has to start with its own comma, as the error below does.
  const auto list = [](const std::string& items, const std::string& placeholder,
                       const std::string& rest = "") {
    return R"({"items":[)" + items + R"(],"placeholder":")" + placeholder + "\"" + rest + "}";
  };

  // Order matters: each input acts on the list that the one before it left.
  const CommandRun run = nimbrel({"run", package.string(), "--json", "--input", "filter:ap",
                                  "--input", "choose:apple", "--input", "filter:boom", "--input",
                                  "filter:lem", "--input", "action:lemon/rename"});
  // The filter that throws on "boom" does not fail the run.
  EXPECT_EQ(run.status, 0) << run.err;
  // Six lines for the first list and five inputs. "ap" is found in "apple" alone. Choosing it runs
  // its first action, which shows both items under "open apple". "boom" throws and repeats that
  // list with an error, "lem" leaves lemon, and its rename action shows both again. The
  // placeholder therefore tells which handler ran last.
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
  // lemon is one of the extension's items, but the filter "ap" has just hidden it. Inputs can
  // reach only what is shown.
  EXPECT_EQ(unknownItem.status, 1);
  EXPECT_THAT(unknownItem.err, HasSubstr("no item with id 'lemon' in the shown list"));
  const CommandRun unknownAction =
      nimbrel({"run", package.string(), "--json", "--input", "action:apple/fly"});
  EXPECT_EQ(unknownAction.status, 1);
  EXPECT_THAT(unknownAction.err, HasSubstr("the item 'apple' has no action 'fly'"));
  const CommandRun malformed = nimbrel({"run", package.string(), "--json", "--input", "jump:x"});
  // An input of an unknown kind is a usage error, with status 2 where a failed run gives 1.
  EXPECT_EQ(malformed.status, 2);
}

// A command without a user interface on a terminal: main runs, its list and
// console output show as lines, and the run ends by itself.
TEST_F(HostCLI, ACommandWithoutAUserInterfacePrintsLinesAndEnds) {
  // The package logs a line and shows a list, but its manifest says it has no user interface.
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
  const std::filesystem::path package = directory_ / "no-view";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json") << R"({"name": "no-view", "hasUserInterface": false})";
  std::ofstream(package / "index.js") << R"(NimbrelExtension.main(async (nimbrel) => {
  console.log("working");
  await nimbrel.showList([{ id: "r", title: "Result", subtitle: "42", accessories: [{ tag: "done" }] }]);
});)";
  const std::filesystem::path done = directory_ / "done";
  const std::string command = terminalRun(package, done);
  const TerminalPane pane(directory_, command, 60, 10);
  ASSERT_TRUE(pane.started());
  // No key is sent, so `done` appears only if the run ends without the user.
  EXPECT_TRUE(pane.waitFor([&](const std::string&) { return std::filesystem::exists(done); }))
      << pane.screen();
  EXPECT_EQ(contents(done), "EXIT=0\n");
  EXPECT_THAT(pane.screen(), HasSubstr("working\n"));
  // Title, subtitle and accessory on one line, two spaces apart, with the tag in brackets as in
  // the interactive view.
  EXPECT_THAT(pane.screen(), HasSubstr("Result  42  [done]\n"));
}

// A second argument is the first filter text.
TEST_F(HostCLI, ALaunchArgumentFillsTheFirstFilter) {
  // The word stands between the package and an option and must be read as the filter. The expected
  // output is that of `--filter sour`.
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
  // The package is the rich list again, which sets filtering to "host" and has no onFilter. The
  // verbose flag is needed for the record with the callback count.
  const std::filesystem::path package = directory_ / "rich-list";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json") << R"({"name": "rich-list", "hasUserInterface": true})";
  std::ofstream(package / "index.js") << kRichListExtension;
  const CommandRun run = nimbrel({"run", package.string(), "--json", "-v", "--input", "filter:bro",
                                  "--input", "filter:cabbage", "--input", "filter:zzz"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto printed = lines(run.out);
  // The first list and one line per filter. Fatal, because the four lines are indexed next.
  ASSERT_EQ(printed.size(), 4u) << run.out;
  EXPECT_THAT(printed[0], HasSubstr(R"("id":"a")"));
  // "bro" is found in the title Broccoli and "cabbage" in that item's keywords. "zzz" matches
  // nothing and still prints a line, with an empty list.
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
  // `source` is a std::string because one of the sources is built at run time and is over 17 MiB
  // long.
  struct Case {
    const char* name;
    std::string source;    // index.js
    const char* expected;  // in the failure on standard error
  };
  // 17 << 20 is 17825792, just over the limit of 16777216, which is 16 << 20. The list is over
  // another limit, one of elements: 300000 items are fewer than 1048576, so what is inside the
  // items counts too. The package case puts the bulk in a comment of index.js, so the file is too
  // large although its code does nothing.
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
    // All cases share one directory. Truncating replaces the files of the case before.
    std::ofstream(package / "package.json", std::ios::trunc)
        << R"({"name": "oversize", "hasUserInterface": false})";
    std::ofstream(package / "index.js", std::ios::trunc) << c.source;
    const CommandRun run = nimbrel({"run", package.string(), "--json", "--timeout", "10"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(c.expected));
  }
}

// A to-do list that adds one task per run and shows them all.
constexpr const char* kTodoExtension = R"(
NimbrelExtension.main(async (nimbrel) => {
  const todos = (await nimbrel.storage.get("todos")) || [];
  todos.push({ title: "task " + (todos.length + 1), done: false });
  await nimbrel.storage.set("todos", todos);
  await nimbrel.showList(todos.map((todo, index) =>
    ({ id: String(index), title: todo.title, subtitle: todo.done ? "done" : "open" })));
});
)";

// The to-do list adds a task in each run, so its output shows what earlier runs have left behind.
// The test then looks at the same store through `nimbrel storage` and fills it up to a quota.
TEST_F(HostCLI, ATodoListKeepsItsTasksAcrossRunsAndServiceRestarts) {
  const auto todo = writePackage(directory_, "todo",
                                 R"({"name": "todo", "hasUserInterface": true})", kTodoExtension);
  // The same code under another name, to show that stores are kept apart by extension.
  const auto other = writePackage(directory_, "other",
                                  R"({"name": "other", "hasUserInterface": true})", kTodoExtension);
  CommandRun first = nimbrel({"run", todo.string(), "--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(lines(first.out), std::vector<std::string>{
                                  R"({"items":[{"id":"0","title":"task 1","subtitle":"open"}]})"});
  // The service goes; the next run starts another.
  for (pid_t service : servicePids()) ::kill(service, SIGKILL);
  // The service that handled the first run is dead, so "task 1" can only come from what was
  // written to disk.
  CommandRun second = nimbrel({"run", todo.string(), "--json"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(second.out, HasSubstr(R"({"id":"1","title":"task 2","subtitle":"open"})"));
  CommandRun apart = nimbrel({"run", other.string(), "--json"});
  EXPECT_THAT(apart.out, HasSubstr("task 1"));
  EXPECT_THAT(apart.out, Not(HasSubstr("task 2")));

  const CommandRun listed = nimbrel({"storage", "todo", "list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(
      listed.out,
      "todos\t[{\"title\":\"task 1\",\"done\":false},{\"title\":\"task 2\",\"done\":false}]\n");
  EXPECT_EQ(nimbrel({"storage", "todo", "clear"}).out, "removed 1 key of todo\n");
  const CommandRun gone = nimbrel({"storage", "todo", "get", "todos"});
  EXPECT_EQ(gone.status, 1);
  // Asking for a missing key is a failure with a message, unlike listing an empty store, which
  // prints nothing.
  EXPECT_THAT(gone.err, HasSubstr("nimbrel storage: todo keeps nothing under 'todos'"));
  // Without a subcommand it is a usage error, so the status is 2.
  EXPECT_EQ(nimbrel({"storage", "todo"}).status, 2);
  // Looking at an extension that stored nothing makes no store.
  EXPECT_EQ(nimbrel({"storage", "nobody", "list"}).out, "");
  EXPECT_EQ(nimbrel({"storage", "nobody", "get", "k"}).status, 1);
  // Checked after both commands, as either a listing or a lookup could have created the file.
  EXPECT_FALSE(std::filesystem::exists(directory_ / "defaults" /
                                       "dev.nimbrel.Nimbrel.storage.nobody.sqlite3"));

  // The quota is a setting of the launcher's own domain.
  ASSERT_EQ(nimbrel({"defaults", "write", "dev.nimbrel.Nimbrel", "extensionStorage_quotaBytes",
                     "-int", "60"})
                .status,
            0);
  // The store was cleared above, so this run writes one task. Its JSON is 33 bytes and the key 5,
  // together 38, which fits into 60.
  EXPECT_EQ(nimbrel({"run", todo.string(), "--json"}).status, 0);
  // Two tasks make 65 bytes of JSON: 31 for each object, a comma and two brackets. With the 5
  // bytes of the key that is the 70 in the message, over the quota.
  const CommandRun full = nimbrel({"run", todo.string(), "--json"});
  EXPECT_EQ(full.status, 1);
  EXPECT_THAT(full.err, HasSubstr("The storage of todo is full: setting \"todos\" would take it "
                                  "to 70 bytes, over its quota of 60 bytes; remove keys, or raise "
                                  "every extension's quota with `nimbrel defaults write "
                                  "dev.nimbrel.Nimbrel extensionStorage_quotaBytes -int BYTES`"));
  // The refused write must leave the earlier value in place.
  EXPECT_THAT(nimbrel({"storage", "todo", "get", "todos"}).out, HasSubstr("task 1"));
}

// Waits for a preference change (a timer keeps the run going meanwhile),
// then says so and notifies.
constexpr const char* kPreferencesExtension = R"(
NimbrelExtension.main(async (nimbrel) => {
  console.log("start " + JSON.stringify(nimbrel.preferences) + " in " + nimbrel.environment.extensionName);
  await new Promise((resolve) => {
    const timer = setTimeout(resolve, 20000);
    nimbrel.onPreferencesChanged((preferences, changed) => {
      console.log("changed " + changed.join() + " " + JSON.stringify(preferences));
      clearTimeout(timer);
      resolve();
    });
  });
  await nimbrel.notify({ title: "Done", message: "bye", style: "success" });
});
)";

// `city` is required and has no default, so a run needs it to be set; `unit` falls back to
// "metric". The tests below rely on both.
constexpr const char* kWeatherManifest = R"({"name": "weather", "hasUserInterface": false,
  "preferences": [
    {"name": "city", "type": "text", "title": "City", "required": true},
    {"name": "unit", "type": "dropdown", "title": "Unit", "default": "metric",
     "options": [{"value": "metric", "title": "Metric"}, {"value": "imperial", "title": "Imperial"}]}]})";

// Takes one extension from a missing value through a refused one to a change made while it runs.
// The store is shared by these steps, so `city` has to be set before the extension can start.
TEST_F(HostCLI, PreferencesAreCheckedBeforeStartAndChangesReachARunningExtension) {
  const auto weather = writePackage(directory_, "weather", kWeatherManifest, kPreferencesExtension);
  const CommandRun missing = nimbrel({"run", weather.string(), "--json"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err,
              HasSubstr("weather needs its preference city (City); set it with `nimbrel prefs "
                        "weather set city VALUE`"));
  // The value is checked by the command itself, before it starts a service.
  EXPECT_TRUE(servicePids().empty()) << "the extension started";

  // "colour" is not a preference type. The message gives the place in the manifest and the types
  // there are.
  const auto broken = writePackage(
      directory_, "broken",
      R"({"name": "broken", "hasUserInterface": false, "preferences": [{"name": "x", "type": "colour", "title": "X"}]})",
      kPreferencesExtension);
  const CommandRun malformed = nimbrel({"run", broken.string(), "--json"});
  EXPECT_EQ(malformed.status, 1);
  EXPECT_THAT(malformed.err, HasSubstr("preferences[0].type must be one of text, password"));

  // Given as a path here and by the name "weather" from the next command on; before a package's
  // preferences are known, its name alone is not enough.
  EXPECT_EQ(nimbrel({"prefs", weather.string(), "set", "city", "Lviv"}).status, 0);
  const CommandRun refused = nimbrel({"prefs", "weather", "set", "unit", "kelvin"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("unit is a dropdown: give one of metric, imperial"));

  // The extension waits for a change for at most 20 seconds, held open by its timer, so the run
  // stays alive while another command sets the value.
  const Started running = start({"run", weather.string(), "--json"});
  // The error file is watched because an extension's console output goes there. Its first line
  // shows that the extension has started with the old value.
  ASSERT_TRUE(waitForLines(running.err, 1));
  EXPECT_THAT(contents(running.err),
              HasSubstr(R"(start {"city":"Lviv","unit":"metric"} in weather)"));
  // Another process sets it; the running extension hears it.
  EXPECT_EQ(nimbrel({"prefs", "weather", "set", "unit", "imperial"}).status, 0);
  const CommandRun run = wait(running);
  EXPECT_EQ(run.status, 0) << run.err;
  // Only the changed name is listed, while the object carries every preference with its new value.
  EXPECT_THAT(run.err, HasSubstr(R"(changed unit {"city":"Lviv","unit":"imperial"})"));
  EXPECT_THAT(run.err, HasSubstr("✓ Done: bye"));
  // One line per preference in the manifest's order: name, type and value, with tabs between.
  EXPECT_EQ(nimbrel({"prefs", "weather", "list"}).out,
            "city\ttext\tLviv\nunit\tdropdown\timperial\n");
}

// A password preference through a real Secret Service: a private session
// bus with a keyring daemon whose login keyring the test unlocks.
TEST_F(HostCLI, APasswordPreferenceGoesToTheKeyringAndNeverToTheStoreOrALog) {
  // Both tools are needed; the first one missing skips the test and is named.
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) {
      GTEST_SKIP() << tool << " is missing (scripts/install-deps installs it)";
    }
  }
  // The secret is never written whole in the source, so finding it in a
  // file means a value was written there.
  const auto package = writePackage(directory_, "vault",
                                    R"({"name": "vault", "hasUserInterface": false, "preferences": [
         {"name": "token", "type": "password", "title": "Token", "required": true}]})",
                                    R"(NimbrelExtension.main(async (nimbrel) => {
           const expected = ["s3cret", "token", "42"].join("-");
           console.log(nimbrel.preferences.token === expected ? "token ok" : "token wrong");
         });)");
  // The steps run in one shell script because they have to share the session bus and the keyring,
  // which last only as long as the script.
  const std::filesystem::path script = directory_ / "keyring.sh";
  // With `set -e` the first failing step ends the script, so the status checked below covers all
  // of them. The keyring is unlocked before the password is stored, then the preference is set,
  // read back and used by a run.
  std::ofstream(script) << "set -e\n"
                           "printf unlock-me | gnome-keyring-daemon --unlock --components=secrets "
                           ">/dev/null\n"
                           "gnome-keyring-daemon --start --components=secrets >/dev/null\n"
                           "\"$NIMBREL\" prefs \"$PACKAGE\" set token s3cret-token-42\n"
                           "\"$NIMBREL\" prefs vault get token\n"
                           "\"$NIMBREL\" -v run \"$PACKAGE\" --json\n";
  // dbus-run-session starts a new bus, runs the script on it and takes the bus down when the
  // script ends.
  ProcessLaunch launch;
  launch.program = "dbus-run-session";
  launch.arguments = {"--", "sh", script.string()};
  launch.input = "";
  // This process's environment (the sanitizers' options with it) but for
  // where the keyring, the bus and nimbrel keep their files.
  std::vector<std::string> environment;
  // `environ` is an array of "NAME=value" strings that ends with a null pointer.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    // These are left out and not overridden, since a second entry for the same name would make it
    // uncertain which one counts. Without the DBUS_ filter the tools could find the bus of the
    // user's own session.
    if (variable.starts_with("NIMBREL_") || variable.starts_with("XDG_") ||
        variable.starts_with("DBUS_") || variable.starts_with("HOME=")) {
      continue;
    }
    environment.emplace_back(variable);
  }
  environment.insert(environment.end(),
                     {
                         "HOME=" + (directory_ / "home").string(),
                         "XDG_DATA_HOME=" + (directory_ / "data").string(),
                         // One control directory, so --start finds the daemon --unlock made.
                         "XDG_RUNTIME_DIR=" + (directory_ / "keyring-runtime").string(),
                         "NIMBREL_RUNTIME_DIR=" + directory_.string(),
                         "XDG_STATE_HOME=" + directory_.string(),
                         "NIMBREL_DEFAULTS_DIR=" + (directory_ / "defaults").string(),
                         "NIMBREL_IDLE_EXIT_SECONDS=1",
                         "NIMBREL_LOG_LEVEL=debug",
                         std::string("NIMBREL=") + NIMBREL_CLI_PATH,
                         "PACKAGE=" + package.string(),
                     });
  launch.environment = std::move(environment);
  std::filesystem::create_directories(directory_ / "home");
  std::filesystem::create_directories(directory_ / "keyring-runtime");
  // A runtime directory is meant for its owner alone, so all access for others is taken away
  // before the daemon uses it.
  std::filesystem::permissions(directory_ / "keyring-runtime", std::filesystem::perms::owner_all);
  auto ran = ProcessRunner::system().run(launch);
  ASSERT_TRUE(ran.ok()) << ran.error().localizedDescription();
  ASSERT_TRUE(ran->succeeded()) << ran->output << ran->errors;
  // `get` says that a value is there without printing it. This is the only line on standard
  // output: setting prints nothing there, and the extension's console goes to standard error.
  EXPECT_EQ(lines(ran->output), std::vector<std::string>{"(set)"});
  // The extension compares what it got with the expected password, so the real value reached it
  // although no output shows it.
  EXPECT_THAT(ran->errors, HasSubstr("token ok"));
  // The run was verbose, so this covers the debug records as well.
  EXPECT_THAT(ran->errors, Not(HasSubstr("s3cret-token-42")));
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory_, ignored)) {
    // The script holds the password itself and is passed over. So are directories and whatever
    // else is not a regular file, such as sockets.
    if (!entry.is_regular_file(ignored) || entry.path() == script) continue;
    EXPECT_THAT(contents(entry.path()), Not(HasSubstr("s3cret-token-42"))) << entry.path();
  }

  // Without a session bus the password is refused, saying why.
  extraEnvironment_ = {"DBUS_SESSION_BUS_ADDRESS="};
  // The address set above is empty, so no bus can be found. The password must then be refused and
  // not kept in some other place.
  const CommandRun refused = nimbrel({"prefs", package.string(), "set", "token", "other"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("The password token of vault was not kept: No keyring can "
                                     "be reached: there is no session bus"));
}

// On a terminal, a required preference without a value is asked for before
// the extension starts, and kept.
TEST_F(HostCLI, ARunOnATerminalAsksForAMissingRequiredPreference) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
  // Two required preferences of different types and no default for either, so both questions have
  // to be asked.
  const auto package =
      writePackage(directory_, "greeter",
                   R"({"name": "greeter", "hasUserInterface": false, "preferences": [
         {"name": "who", "type": "text", "title": "Your name", "required": true},
         {"name": "loud", "type": "checkbox", "title": "Shout", "required": true}]})",
                   R"(NimbrelExtension.main(async (nimbrel) => {
           const { who, loud } = nimbrel.preferences;
           console.log(loud ? "HELLO " + who.toUpperCase() : "hello " + who);
         });)");
  const std::filesystem::path done = directory_ / "done";
  const TerminalPane pane(directory_, terminalRun(package, done), 80, 12);
  ASSERT_TRUE(pane.started());
  // Each question is awaited before its answer is typed. Keys sent too early could end up in the
  // wrong place.
  ASSERT_TRUE(pane.waitForText("greeter needs Your name:")) << pane.screen();
  pane.send("-l 'Ann'");
  pane.send("Enter");
  ASSERT_TRUE(pane.waitForText("greeter needs Shout:")) << pane.screen();
  // Not a checkbox value. The run must explain and take another answer instead of ending.
  pane.send("-l 'maybe'");
  pane.send("Enter");
  ASSERT_TRUE(pane.waitForText("loud is a checkbox: give true or false")) << pane.screen();
  // "yes" is accepted too and kept as true, as the listing at the end shows.
  pane.send("-l 'yes'");
  pane.send("Enter");
  EXPECT_TRUE(pane.waitFor([&](const std::string&) { return std::filesystem::exists(done); }))
      << pane.screen();
  EXPECT_EQ(contents(done), "EXIT=0\n");
  // The capitals come from the branch for `loud`, so both answers reached the extension with their
  // types.
  EXPECT_THAT(pane.screen(), HasSubstr("HELLO ANN"));
  // A separate command finds the answers, so they were stored and not just handed to that run.
  EXPECT_EQ(nimbrel({"prefs", "greeter", "list"}).out, "who\ttext\tAnn\nloud\tcheckbox\ttrue\n");
}

// Ctrl+C at a question ends the run as it ends any other, with status 0,
// before anything starts.
TEST_F(HostCLI, InterruptingAQuestionEndsTheRun) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
  // The one required preference has no value, so the question comes before the script, which would
  // print "started".
  const auto package =
      writePackage(directory_, "asker",
                   R"({"name": "asker", "hasUserInterface": false, "preferences": [
         {"name": "who", "type": "text", "title": "Your name", "required": true}]})",
                   R"(NimbrelExtension.main(async () => { console.log("started"); });)");
  const std::filesystem::path done = directory_ / "done";
  const TerminalPane pane(directory_, terminalRun(package, done), 80, 12);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.waitForText("asker needs Your name:")) << pane.screen();
  pane.send("C-c");
  // `done` is written by the shell after nimbrel exits, so the interrupt must end nimbrel and
  // leave the shell to go on.
  EXPECT_TRUE(pane.waitFor([&](const std::string&) { return std::filesystem::exists(done); }))
      << pane.screen();
  EXPECT_EQ(contents(done), "EXIT=0\n");
  EXPECT_THAT(pane.screen(), Not(HasSubstr("started")));
  // Neither the script's output nor a service process: the question was asked before the extension
  // host was needed.
  EXPECT_TRUE(servicePids().empty());
}

// A notice shows on the count line of the terminal view.
TEST_F(HostCLI, TheTerminalViewShowsANoticeUnderTheFilter) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
  // The notice is sent after the list has been shown, so it has to appear on a view that is
  // already drawn, without hiding the item.
  const auto package =
      writePackage(directory_, "notices", R"({"name": "notices", "hasUserInterface": true})",
                   R"(NimbrelExtension.main(async (nimbrel) => {
           await nimbrel.showList([{ id: "a", title: "Alpha", subtitle: "first" }]);
           await nimbrel.notify({ title: "Synced", message: "2 new", style: "success" });
         });)");
  const std::filesystem::path done = directory_ / "done";
  const TerminalPane pane(directory_, terminalRun(package, done), 60, 8);
  ASSERT_TRUE(pane.started());
  EXPECT_TRUE(pane.waitForText("✓ Synced: 2 new")) << pane.screen();
  EXPECT_THAT(pane.screen(), HasSubstr("Alpha"));
  // No menu is open here, so Escape quits the view. The wait lets the run end before the pane is
  // taken down.
  pane.send("Escape");
  EXPECT_TRUE(pane.waitFor([&](const std::string&) { return std::filesystem::exists(done); }))
      << pane.screen();
}

// An installed extension's preferences are known by its name at once.
TEST_F(HostCLI, AnInstalledExtensionsPreferencesAreSetByItsName) {
  const auto weather = writePackage(directory_, "weather", kWeatherManifest, kPreferencesExtension);
  // Writing the package directory does not make its name known; this is the state before the
  // install.
  const CommandRun unknown = nimbrel({"prefs", "weather", "list"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_THAT(unknown.err, HasSubstr("no preferences are known for weather"));
  ASSERT_EQ(nimbrel({"install", weather.string()}).status, 0);
  EXPECT_EQ(nimbrel({"prefs", "weather", "set", "city", "Odesa"}).status, 0);
  EXPECT_EQ(nimbrel({"prefs", "weather", "get", "city"}).out, "Odesa\n");
  // `unit` was never set, so this is the default from the installed manifest.
  EXPECT_EQ(nimbrel({"prefs", "weather", "get", "unit"}).out, "metric\n");
}

// A store the user cannot write: the extension reads what is there and its
// writes fail with the reason; nothing is lost. Root passes every permission
// check, so the run is made as the user nobody (setpriv).
TEST_F(HostCLI, AStoreThatCannotBeWrittenGivesTheExtensionAnError) {
  // Changing owners and switching to another user both need root, so for anyone else the test is
  // skipped.
  if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  const auto todo = writePackage(directory_, "todo",
                                 R"({"name": "todo", "hasUserInterface": true})", kTodoExtension);
  // Run as root, this creates the store with "task 1", the value that must survive.
  ASSERT_EQ(nimbrel({"run", todo.string(), "--json"}).status, 0);
  // No service of the first run may be left when the owners and modes below are changed.
  for (pid_t service : servicePids()) ::kill(service, SIGKILL);

  // nobody's own runtime and state directories; the defaults store only
  // readable.
  const std::filesystem::path home = directory_ / "nobody";
  std::filesystem::create_directories(home / "runtime");
  std::filesystem::create_directories(home / "state");
  const auto reader = writePackage(home, "reader", R"({"name": "todo", "hasUserInterface": false})",
                                   R"(NimbrelExtension.main(async (nimbrel) => {
           console.log("kept " + JSON.stringify(await nimbrel.storage.get("todos")));
           try {
             await nimbrel.storage.set("todos", []);
             console.log("written");
           } catch (error) {
             console.log("refused: " + error.message);
           }
         });)");
  // The iterator gives what is inside `home` but not `home` itself, which gets its owner in the
  // next step. 65534 is the usual id of nobody.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
  // The runtime directory must be private to its user, or the run is refused before it gets to the
  // storage.
  ASSERT_EQ(::chmod((home / "runtime").c_str(), 0700), 0);
  // Execute without read for others: nobody may pass through to the paths below it but cannot list
  // the directory.
  ASSERT_EQ(::chmod(directory_.c_str(), 0711), 0);
  // The store's files can be read but not written by others. The directory is set to 0555
  // afterwards, so that nobody can create files beside them either.
  for (const auto& entry : std::filesystem::directory_iterator(directory_ / "defaults")) {
    ASSERT_EQ(::chmod(entry.path().c_str(), 0644), 0);
  }
  ASSERT_EQ(::chmod((directory_ / "defaults").c_str(), 0555), 0);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    // The same filtering as in the keyring test: what is set again below must not be there twice.
    if (!variable.starts_with("NIMBREL_") && !variable.starts_with("XDG_") &&
        !variable.starts_with("HOME=")) {
      environment.emplace_back(variable);
    }
  }
  environment.insert(
      environment.end(),
      {"HOME=" + home.string(), "NIMBREL_RUNTIME_DIR=" + (home / "runtime").string(),
       "XDG_STATE_HOME=" + (home / "state").string(), "XDG_DATA_HOME=" + (home / "state").string(),
       "NIMBREL_DEFAULTS_DIR=" + (directory_ / "defaults").string(),
       "NIMBREL_IDLE_EXIT_SECONDS=1"});
  ProcessLaunch launch;
  launch.program = "setpriv";
  // Switches user and group and drops the extra groups of root, so that none of them gives access
  // to the store.
  launch.arguments = {"--reuid=65534",  "--regid=65534", "--clear-groups", "--",
                      NIMBREL_CLI_PATH, "run",           reader.string(),  "--json"};
  launch.input = "";
  launch.environment = std::move(environment);
  auto ran = ProcessRunner::system().run(launch);
  // The modes are put back before anything is asserted about the run. A failed ASSERT returns from
  // the test, and the directories would stay locked.
  ASSERT_EQ(::chmod((directory_ / "defaults").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(directory_.c_str(), 0700), 0);
  ASSERT_TRUE(ran.ok()) << ran.error().localizedDescription();
  EXPECT_TRUE(ran->succeeded()) << ran->errors;
  EXPECT_THAT(ran->errors, HasSubstr(R"(kept [{"title":"task 1","done":false}])"));
  EXPECT_THAT(ran->errors, HasSubstr("refused: The storage of todo cannot be written: "));
  // Compared line by line, as the refusal itself contains the word "written". A line that is
  // exactly "written" would mean that the write went through.
  EXPECT_THAT(lines(ran->errors), Not(::testing::Contains("written")));
  // Read again as root: the attempt to store an empty list has changed nothing.
  EXPECT_THAT(nimbrel({"storage", "todo", "get", "todos"}).out, HasSubstr("task 1"));
}

// The test packages of the network and files calls, copied from the tree with
// `port` written in place of @PORT@.
std::filesystem::path copiedTestPackage(const std::string& name, const std::filesystem::path& into,
                                        int port = 0) {
  const std::filesystem::path source = std::filesystem::path(std::getenv("NIMBREL_SOURCE_DIR")) /
                                       "Apps/Tests/HostCLI/packages" / name;
  const std::filesystem::path target = into / name;
  std::filesystem::create_directories(target);
  // A test package consists of these two files; anything else in its directory is not copied.
  for (const char* file : {"package.json", "index.js"}) {
    std::string text = contents(source / file);
    // 6 is the length of "@PORT@". The search starts from the beginning each time and comes to an
    // end because the digits put in never form the marker again.
    for (auto at = text.find("@PORT@"); at != std::string::npos; at = text.find("@PORT@")) {
      text.replace(at, 6, std::to_string(port));
    }
    std::ofstream(target / file) << text;
  }
  return target;
}

// Answers the requests of the network tests by their exact target, query included. A target that
// is not listed gets an empty result list, and the content type is JSON for all of them.
testing::LoopbackHTTPResponse packageIndex(const testing::LoopbackHTTPRequest& request) {
  testing::LoopbackHTTPResponse response;
  response.headers = {{"Content-Type", "application/json"}};
  if (request.target == "/search?q=json") {
    response.body = R"({"results":[{"name":"jq","description":"JSON processor","version":"1.6",)"
                    R"("homepage":"https://example.com/jq"}]})";
  } else if (request.target == "/slow") {
    // Far longer than a test waits for it, so a client must time out or give up first.
    response.delay = 20s;
  } else if (request.target == "/binary") {
    // The length is given because the third byte is zero; without it the string would stop after
    // two bytes.
    response.body = std::string("\xff\xfe\x00\x41", 4);
  } else if (request.target == "/echo") {
    // Method, size in bytes and body, so a test can see how its request arrived.
    response.body = request.method + " " + std::to_string(request.body.size()) + " " + request.body;
  } else {
    response.body = R"({"results":[]})";
  }
  return response;
}

// The search package talks to a server on this machine. The test follows the request, the notice
// about permissions on the first run, and the same package packed into a file.
TEST_F(HostCLI, APackageSearchFetchesFromTheDeclaredHost) {
  auto server = testing::LoopbackHTTPServer::start(packageIndex);
  ASSERT_TRUE(server) << server.error().localizedDescription();
  // The server picks its port at start, so it has to run before the package is written with that
  // port.
  const auto package = copiedTestPackage("search", directory_, (*server)->port());
  const CommandRun run = nimbrel({"run", package.string(), "--json", "--filter", "json"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Empty until a filter is given, then one item made from the server's reply: the version as
  // accessory and the home page as an action. The slashes of the address are escaped in the
  // printed JSON.
  EXPECT_EQ(
      lines(run.out),
      (std::vector<std::string>{
          R"({"items":[],"placeholder":"Search packages"})",
          R"({"items":[{"id":"jq","title":"jq","subtitle":"JSON processor","accessories":[{"text":"1.6"}],)"
          R"("actions":[{"id":"home","title":"Open the home page","open":"https:\/\/example.com\/jq"}]}],)"
          R"("placeholder":"Search packages"})"}));
  // The empty first list sent no request, and the filter sent a single one.
  ASSERT_EQ((*server)->requests().size(), 1u);
  EXPECT_EQ((*server)->requests()[0].header("Accept"), "application/json");
  // What it may reach is shown the first time it runs, and then no more.
  EXPECT_THAT(run.err, HasSubstr("may use these permissions (the \"permissions\" key of its "
                                 "package.json):\n  network: 127.0.0.1\n"));
  // The notice was given on the first run, so a second run must be silent about it.
  const CommandRun again = nimbrel({"run", package.string(), "--json"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.err, Not(HasSubstr("may use these permissions")));

  // The permissions travel in a package file.
  const std::filesystem::path file = directory_ / "search.package.json";
  const CommandRun packaged = nimbrel({"package", package.string(), "-o", file.string()});
  ASSERT_EQ(packaged.status, 0) << packaged.err;
  EXPECT_THAT(contents(file), HasSubstr(R"("permissions":{"network":["127.0.0.1"]})"));
  const CommandRun fromFile = nimbrel({"run", file.string(), "--json", "--filter", "json"});
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  // The packed file must print the same as the directory it was made from.
  EXPECT_EQ(lines(fromFile.out), lines(run.out));
}

TEST_F(HostCLI, ABookmarksLauncherReadsItsDeclaredFile) {
  const std::filesystem::path config = directory_ / "config";
  std::filesystem::create_directories(config / "bookmarks-launcher");
  std::ofstream(config / "bookmarks-launcher/bookmarks.json")
      << R"([{"title":"Docs","url":"https://example.com/docs","tags":["manual"]},)"
         R"({"title":"Mail","url":"https://mail.example.com/"}])";
  // The manifest names the file through $XDG_CONFIG_HOME, so this variable decides where the
  // extension reads.
  extraEnvironment_.push_back("XDG_CONFIG_HOME=" + config.string());
  const auto package = copiedTestPackage("bookmarks", directory_);
  const CommandRun run = nimbrel({"run", package.string(), "--json", "--filter", "manual"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto printed = lines(run.out);
  // The unfiltered list and the filtered one. "manual" is a tag of Docs and appears in neither
  // title, so the second line shows that tags are searched.
  ASSERT_EQ(printed.size(), 2u) << run.out;
  EXPECT_THAT(printed[0], HasSubstr(R"("title":"Mail")"));
  EXPECT_THAT(printed[1], HasSubstr(R"("title":"Docs")"));
  EXPECT_THAT(printed[1], Not(HasSubstr(R"("title":"Mail")")));
  // The notice shows the path as the manifest has it and, in brackets, what it stands for in this
  // environment.
  EXPECT_THAT(run.err, HasSubstr("  files: $XDG_CONFIG_HOME/bookmarks-launcher/bookmarks.json (" +
                                 (config / "bookmarks-launcher/bookmarks.json").string() + ")"));

  const CommandRun info = nimbrel({"info", package.string()});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("Name:                    bookmarks\n"));
  EXPECT_THAT(info.out, HasSubstr("  files: $XDG_CONFIG_HOME/bookmarks-launcher/bookmarks.json"));
  const CommandRun json = nimbrel({"info", package.string(), "--json"});
  // The JSON form keeps the variable unexpanded, and lists the network permission as empty
  // although the manifest asks for files only.
  EXPECT_EQ(json.out, R"({"name":"bookmarks","hasUserInterface":true,"permissions":{"network":[],)"
                      R"("files":["$XDG_CONFIG_HOME/bookmarks-launcher/bookmarks.json"]}})"
                      "\n");
}

// The network entry is a whole address where a host name is wanted. The run must end with the
// key's place in the message and without a service process, and `info` must refuse the same
// manifest.
TEST_F(HostCLI, AMalformedPermissionsKeyIsRefusedBeforeTheExtensionStarts) {
  const std::filesystem::path package = directory_ / "malformed";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json")
      << R"({"name": "malformed", "hasUserInterface": false, "permissions": {"network": ["https://api.example.com/"]}})";
  std::ofstream(package / "index.js")
      << R"(NimbrelExtension.main(async () => console.log("started"));)";
  const CommandRun run = nimbrel({"run", package.string(), "--json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("the manifest key \"permissions.network[0]\" must be a host name "
                                 "such as \"api.example.com\""));
  EXPECT_THAT(run.err, Not(HasSubstr("started")));
  EXPECT_TRUE(servicePids().empty());
  const CommandRun info = nimbrel({"info", package.string()});
  EXPECT_EQ(info.status, 1);
  EXPECT_THAT(info.err, HasSubstr("permissions.network[0]"));
}

TEST_F(HostCLI, FetchResponsesGiveTextJSONAndBytes) {
  auto server = testing::LoopbackHTTPServer::start(packageIndex);
  ASSERT_TRUE(server) << server.error().localizedDescription();
  // The server's address is written into the script as a constant, since its port is known only
  // now. The script logs one line per kind of body, which the checks below read from standard
  // error.
  const std::filesystem::path package =
      writeLoopbackPackage("bodies", "const BASE = \"" + (*server)->url("") + "\"" + R"(;
NimbrelExtension.main(async (nimbrel) => {
  const binary = await nimbrel.fetch(BASE + "/binary");
  console.log("binary", binary.ok, Array.from(await binary.bytes()).join(","), JSON.stringify(await binary.text()));
  const found = await nimbrel.fetch(BASE + "/search?q=json");
  console.log("json", (await found.json()).results[0].name, found.headers["content-type"], (await found.bytes()).length);
  const posted = await nimbrel.fetch(BASE + "/echo", { method: "POST", body: new Uint8Array([104, 195, 169]) });
  console.log("echo", await posted.text());
  await nimbrel.fetch(BASE + "/nowhere", { body: "x" }).catch((e) => console.log("refused", e.name, e.message));
});)");
  const CommandRun run = nimbrel({"run", package.string(), "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  // 0xFF and 0xFE are not valid UTF-8, so each becomes one replacement character. The zero byte is
  // escaped by JSON.stringify and 65 is "A". bytes() gives the four values unchanged.
  EXPECT_THAT(run.err, HasSubstr("binary true 255,254,0,65 \"\ufffd\ufffd\\u0000A\"\n"));
  // The JSON body is 110 bytes long. bytes() is called after json() on the same response, so
  // reading the body once must not use it up.
  EXPECT_THAT(run.err, HasSubstr("json jq application/json 110\n"));
  // The bytes 104, 195 and 169 are "h" and the two-byte "é". The server counts three, and the text
  // comes back as two characters.
  EXPECT_THAT(run.err, HasSubstr("echo POST 3 h\u00e9\n"));
  // No method is given, so the request is a GET, and a body is refused.
  EXPECT_THAT(run.err,
              HasSubstr("refused NimbrelAPIError fetch: a GET request cannot have a body\n"));
}

// While a fetch waits on a slow server the extension's other calls are
// answered; when the extension ends the request is called off.
TEST_F(HostCLI, ASlowFetchBlocksNothingAndEndsWithTheExtension) {
  auto server = testing::LoopbackHTTPServer::start(packageIndex);
  ASSERT_TRUE(server) << server.error().localizedDescription();
  // The script starts a fetch without awaiting it, then awaits a ping, and 200 ms later a timer
  // throws. The server would answer after 20 seconds, so the order of these events does not depend
  // on close timing.
  const std::filesystem::path package =
      writeLoopbackPackage("slow", "const SLOW = \"" + (*server)->url("/slow") + "\"" + R"(;
NimbrelExtension.main(async (nimbrel) => {
  nimbrel.fetch(SLOW).then(() => console.log("slow answered"), (e) => console.log("slow: " + e.message));
  await nimbrel.ping();
  console.log("pinged while the fetch waits");
  setTimeout(() => { throw new Error("ending now"); }, 200);
});)");
  const CommandRun run = nimbrel({"run", package.string(), "--json", "-v"});
  // The error from the timer ends the extension, and with it the run.
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("pinged while the fetch waits"));
  EXPECT_THAT(run.err, HasSubstr("ending now"));
  // Neither the reply nor the wait for it may outlast the extension.
  EXPECT_THAT(run.err, Not(HasSubstr("slow answered")));
  // With -v the request is recorded in the form of a curl command.
  EXPECT_THAT(run.err,
              HasSubstr("fetch: curl --location --request GET '" + (*server)->url("/slow") + "'"));
  // Seen from the server: the client has gone away from the one request before it was answered.
  EXPECT_TRUE((*server)->waitForAbandoned(1, 10s));
}

// open takes a file the manifest lists (as a path or a file: URL) and hands
// it to the desktop; a file of a type nothing opens shows that it got there.
TEST_F(HostCLI, OpenTakesADeclaredFile) {
  const std::filesystem::path file = directory_ / "data.nimbrel-unknown-type";
  // 64 zero bytes under an unknown ending, so that neither name nor content gives a type that some
  // program could open.
  std::ofstream(file) << std::string(64, '\0');
  const std::filesystem::path package = directory_ / "opens";
  std::filesystem::create_directories(package);
  std::ofstream(package / "package.json")
      << R"({"name": "opens", "hasUserInterface": false, "permissions": {"files": [")"
      << file.string() << R"("]}})";
  // Three targets: the listed file as a path, the same file as a file: URL, and a path that the
  // manifest does not list. Failures are caught and logged, so the loop reaches all three.
  std::ofstream(package / "index.js")
      << "NimbrelExtension.main(async (nimbrel) => {\n"
      << "  for (const target of ['" << file.string() << "', 'file://" << file.string() << "', '"
      << (directory_ / "other").string() << "']) {\n"
      << R"(    await nimbrel.open(target).then(
      () => console.log("opened"), (e) => console.log("open: " + e.message));
  }
});)";
  const CommandRun run = nimbrel({"run", package.string(), "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Past the permission: the desktop's own answer, for both spellings.
  const std::string desktop = "open: Cannot open file://" + file.string();
  // The message names the file as a file: URL in both cases. It is therefore searched for twice,
  // the second time from just behind the first hit.
  const auto first = run.err.find(desktop);
  ASSERT_NE(first, std::string::npos) << run.err;
  EXPECT_NE(run.err.find(desktop, first + 1), std::string::npos) << run.err;
  // The third target stops at the permission, with another message than the two that got as far as
  // the desktop.
  EXPECT_THAT(run.err,
              HasSubstr("open: Opening " + (directory_ / "other").string() + " is not permitted"));
}

TEST_F(HostCLI, TheFetchLimitsAreSettings) {
  auto server = testing::LoopbackHTTPServer::start(packageIndex);
  ASSERT_TRUE(server) << server.error().localizedDescription();
  // Written to the extension host's own domain and before the first run of this test, so the
  // service starts with the short limit.
  ASSERT_EQ(nimbrel({"defaults", "write", NIMBREL_HOST_BUNDLE_ID, "ExtensionFetchTimeout", "-float",
                     "0.5"})
                .status,
            0);
  const std::filesystem::path package = writeLoopbackPackage(
      "limits", "NimbrelExtension.main(async (nimbrel) => nimbrel.fetch(\"" +
                    (*server)->url("/slow") + "\").catch((e) => console.log(e.message)));");
  const CommandRun run = nimbrel({"run", package.string(), "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  // 0.5 seconds from the setting, reported in milliseconds. The server would take 20 seconds, so
  // the limit is what ends the request.
  EXPECT_THAT(run.err, HasSubstr("timed out after 500 ms"));
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

// Another install: the built bundle tree copied, its extension host's
// Info.json telling another version. Its nimbrel starts that extension host;
// each command of either nimbrel that reaches it says once that the versions
// differ, with both and the command that restarts the service, and still
// runs. After that command the build's nimbrel starts its own and is quiet.
TEST_F(HostCLI, AnExtensionHostOfAnotherVersionIsReportedWithItsRestartCommand) {
  // Resolves symbolic links first, so that the parent is the real directory of the built bundles
  // and not that of a link.
  const std::filesystem::path built = std::filesystem::canonical(NIMBREL_CLI_PATH).parent_path();
  const std::filesystem::path other = directory_ / "other";
  std::filesystem::copy(built, other, std::filesystem::copy_options::recursive);
  const std::filesystem::path info = other / "ExtensionHost.bundle/Info.json";
  std::string text = contents(info);
  const std::string key = "\"CFBundleShortVersionString\": \"";
  const std::size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos) << text;
  // Searches for the closing quote from just behind the key, so [at + key.size(), end) is the
  // version alone. The key's spelling, with its space after the colon, must match the file.
  const std::size_t end = text.find('"', at + key.size());
  const std::string ours = text.substr(at + key.size(), end - at - key.size());
  text.replace(at + key.size(), end - at - key.size(), "0.0.1-other");
  std::ofstream(info, std::ios::trunc) << text;
  EXPECT_EQ(nimbrel({"--version"}).out, "nimbrel " + ours + "\n");

  // From here on the fixture runs the copied nimbrel, which starts the extension host beside it.
  cliPath_ = (other / "nimbrel").string();
  const CommandRun run = nimbrel({"run", "list", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines(run.out), std::vector<std::string>{kAllFruits});
  const std::vector<pid_t> services = servicePids();
  // The pid of this one service is part of the expected report and is used to stop it later.
  ASSERT_EQ(services.size(), 1u);
  const std::string pid = std::to_string(services[0]);
  const std::string report = "nimbrel: this nimbrel is " + ours +
                             " but the extension host it reached is 0.0.1-other (process " + pid +
                             "); restart it with `kill " + pid + "`\n";
  // Compared whole, so the report must come once and with nothing else around it.
  EXPECT_EQ(run.err, report);

  // Back to the built nimbrel while the other service still runs, which is therefore the one it
  // reaches. The report is the same text, since only the host's Info.json was changed in the copy
  // and both commands have our version.
  cliPath_ = NIMBREL_CLI_PATH;
  const CommandRun ping = nimbrel({"ping"});
  EXPECT_EQ(ping.status, 0) << ping.err;
  EXPECT_EQ(ping.err, report);
  EXPECT_THAT(contents(directory_ / "nimbrel/extension-host.log"),
              HasSubstr("Host app version differs { host: " + ours + ", service: 0.0.1-other }"));

  // The command that the report recommends, run as a user would.
  ASSERT_EQ(std::system(("kill " + pid).c_str()), 0);
  // The signal only asks the service to end. The next command has to find it gone, or it would
  // reach the old one again.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!servicePids().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  const CommandRun own = nimbrel({"run", "list", "--json"});
  EXPECT_EQ(own.status, 0) << own.err;
  // Empty now, because the service that was just started has the same version as the command.
  EXPECT_EQ(own.err, "");
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

// Errors nobody catches name the handler they came from, and a stop for
// running too long names the handler that was running, also after an await
// or in a timer. The limit is the service's setting, made short here.
TEST_F(HostCLI, HandlersAreNamedInTheirErrorsAndStops) {
  // Set before the first run of this test, so that the service has the limit from its start. 0.3
  // seconds keep the endless loops below short.
  ASSERT_EQ(nimbrel({"defaults", "write", "dev.nimbrel.Nimbrel.ExtensionHost",
                     "ExtensionExecutionTimeLimit", "-float", "0.3"})
                .status,
            0);
  struct Case {
    const char* name;
    const char* source;
    // Passed to the run as one --input option each; empty where the failure comes without any
    // input.
    std::vector<std::string> inputs;
    std::string failure;  // the run's one line, after "nimbrel run: extension failed: "
  };
  const char* const list =
      "const items = [{id: 'a', title: 'A', subtitle: ''}];\n"
      "NimbrelExtension.main(async (nimbrel) => {\n"
      "  await nimbrel.showList(items, {\n";
  // "4:40" is the parenthesis after Error: it follows 39 characters of "  onAction: (item) => {
  // throw new Error". The first case also expects the stack line below the message, and "no a" is
  // the text with the item's id. In the looping cases the name of the handler is what matters; the
  // 0.3 s is the limit set above.
  const Case cases[] = {
      {"throwing onAction",
       "  onAction: (item) => { throw new Error('no ' + item.id); } });\n});",
       {"choose:a"},
       "Uncaught error in onAction: named/index.js:4:40: Error: no "
       "a\nonAction@named/index.js:4:40\n"},
      {"failed call awaited in onAction",
       "  onAction: async () => { await nimbrel.call('ui', 'frob'); } });\n});",
       {"choose:a"},
       "Uncaught error in onAction: named/index.js:4:45: NimbrelAPIError: Unknown method "
       "ui.frob: the namespace \"ui\" has no method \"frob\""},
      {"failed call nobody awaits in onAction",
       "  onAction: () => { nimbrel.call('ui', 'frob'); } });\n});",
       {"choose:a"},
       "named/index.js:4:33: Unhandled promise rejection in onAction: NimbrelAPIError: Unknown "
       "method ui.frob"},
      {"looping onFilter",
       "  onFilter: () => { for (;;) {} } });\n});",
       {"filter:x"},
       "stopped: onFilter ran 0.3 s without yielding"},
      {"looping onAction after an await",
       "  onAction: async () => { await nimbrel.ping(); for (;;) {} } });\n});",
       {"choose:a"},
       "stopped: onAction ran 0.3 s without yielding"},
      {"looping main", "  });\n  for (;;) {}\n});", {}, "stopped: main ran 0.3 s without yielding"},
      {"looping timer",
       "  });\n  setTimeout(() => { for (;;) {} }, 0);\n});",
       {},
       "stopped: setTimeout callback ran 0.3 s without yielding"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const std::filesystem::path package =
        writePackage("named", true, std::string(list) + testCase.source);
    // The timeout is far above the limit of 0.3 seconds, so a loop must be stopped by the service
    // and not by the client giving up.
    std::vector<std::string> arguments = {"run", package.string(), "--json", "--timeout", "20"};
    for (const std::string& input : testCase.inputs) {
      arguments.push_back("--input");
      arguments.push_back(input);
    }
    const CommandRun run = nimbrel(arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("nimbrel run: extension failed: " + testCase.failure));
    // As with the broken extensions above, the message must lead to the author's code and not into
    // the API's script.
    EXPECT_THAT(run.err, Not(HasSubstr("api/index.js")));
  }
}

}  // namespace
}  // namespace nimbrel
