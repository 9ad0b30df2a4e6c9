// Installed extensions and the pickers end to end: `nimbrel install`,
// `list`, `remove`, `run <name>`, `rofi` and `pick` with the built CLI and
// the real extension host, in a private data directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Apps/Tests/HostCLI/HostCLITestSupport.h"

namespace nimbrel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The path is built once, on the first call, and shared afterwards. NIMBREL_SOURCE_DIR must be set
// in the test environment, because getenv returns null otherwise and a path cannot be built from a
// null pointer. Tests read and copy from this directory and do not write into it.
const std::filesystem::path& examples() {
  static const std::filesystem::path directory =
      std::filesystem::path(std::getenv("NIMBREL_SOURCE_DIR")) /
      "NimbrelExtensions/Resources/NimbrelExtensions_NimbrelExtensions.bundle/examples";
  return directory;
}

// rofi's protocol bytes from readable text: "~0" is NUL, "~u" the unit
// separator 0x1f.
std::string rofiText(std::string_view readable) {
  // A std::string holds the result because the bytes contain NULs, which a C string would end at.
  // For example "~0data~usour" becomes NUL, "data", 0x1f, "sour".
  std::string bytes;
  for (std::size_t index = 0; index < readable.size(); ++index) {
    // A tilde at the very end has no partner and is copied as it stands.
    if (readable[index] == '~' && index + 1 < readable.size()) {
      // The increment consumes the character after the tilde. '0' gives NUL and every other
      // character gives 0x1f, not just 'u', so a literal tilde inside the text cannot be
      // expressed.
      bytes.push_back(readable[++index] == '0' ? '\0' : '\x1f');
    } else {
      bytes.push_back(readable[index]);
    }
  }
  return bytes;
}

// Everything lives below directory_ from HostCLI: the store and the runner files under "data",
// package sources under "sources". The path helpers only compute where the CLI is expected to
// write, so a test can call them before or after the files exist.
class InstalledCLI : public HostCLI {
 protected:
  std::filesystem::path store() const { return directory_ / "data/nimbrel/extensions"; }
  std::filesystem::path runnerFiles() const { return directory_ / "data/krunner/dbusplugins"; }
  std::string log() const { return contents(directory_ / "nimbrel/nimbrel.log"); }

  // A package in the scratch directory: `manifest` and the list example's
  // source, or `source`.
  std::filesystem::path package(const std::string& directoryName, const std::string& manifest,
                                const std::string& source = {}) {
    // Sources are kept apart from the store, so removing an installed copy and keeping a linked
    // source can be told apart.
    const auto directory = directory_ / "sources" / directoryName;
    std::filesystem::create_directories(directory);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the CLI is started to read it.
    std::ofstream(directory / "package.json") << manifest;
    if (source.empty()) {
      // Calling this again with the same directory name replaces both files. Without
      // overwrite_existing the copy would throw on the second call, and the malformed manifest
      // test reuses "bad" for each of its cases.
      std::filesystem::copy_file(examples() / "list/index.js", directory / "index.js",
                                 std::filesystem::copy_options::overwrite_existing);
    } else {
      std::ofstream(directory / "index.js") << source;
    }
    return directory;
  }

  // An executable shell script standing in for a dmenu-style picker.
  std::filesystem::path picker(const std::string& body) {
    // The name is fixed, so a second picker in the same test would replace the first.
    const auto script = directory_ / "picker.sh";
    std::ofstream(script) << "#!/bin/sh\n" << body;
    // A new file has no execute bit, and the CLI has to run this one as a program. The stream
    // above is already closed by now; Linux refuses to execute a file that is still open for
    // writing.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
  }
};

TEST_F(InstalledCLI, InstallListRunAndRemove) {
  const auto source = package("fruit", R"({"name":"fruit","hasUserInterface":true,
      "title":"Fruit","description":"Sweet and sour","icon":"edit-find","search":true})");
  const CommandRun installed = nimbrel({"install", source.string()});
  ASSERT_EQ(installed.status, 0) << installed.err;
  // The whole output is compared, so an extra line or another order fails. The second line is
  // there because the manifest sets "search" to true.
  EXPECT_EQ(
      lines(installed.out),
      (std::vector<std::string>{"installed fruit (copy in " + (store() / "fruit").string() + ")",
                                "offered to desktop search (runner file " +
                                    (runnerFiles() / "nimbrel-fruit.desktop").string() + ")"}));
  const std::string runnerFile = contents(runnerFiles() / "nimbrel-fruit.desktop");
  // One substring spans three lines, which checks that title, description and icon land in Name,
  // Comment and Icon next to each other and in this order.
  EXPECT_THAT(runnerFile, HasSubstr("\nName=Fruit\nComment=Sweet and sour\nIcon=edit-find\n"));
  EXPECT_THAT(runnerFile, HasSubstr("\nX-Plasma-DBusRunner-Service=dev.nimbrel.Nimbrel."
                                    "SearchBridge\nX-Plasma-DBusRunner-Path=/dev/nimbrel/"
                                    "Nimbrel/SearchBridge/Runner/fruit\n"));

  const CommandRun listed = nimbrel({"list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr("fruit  Fruit  copy in " + (store() / "fruit").string() +
                                    "  user interface, search\n"));

  // By name, from any working directory.
  const CommandRun run = nimbrel({"run", "fruit", "--json", "--filter", "sour"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Only the last line is compared, so output printed before it does not matter. The filter "sour"
  // matches Lemon by its subtitle, not its title.
  EXPECT_EQ(lines(run.out).back(),
            R"({"items":[{"id":"lemon","title":"Lemon","subtitle":"Yellow and sour"}]})");

  const CommandRun removed = nimbrel({"remove", "fruit"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "removed fruit\n");
  // Removing has to undo both things that install created, the copy in the store and the runner
  // file for desktop search.
  EXPECT_FALSE(std::filesystem::exists(store() / "fruit"));
  EXPECT_FALSE(std::filesystem::exists(runnerFiles() / "nimbrel-fruit.desktop"));
  EXPECT_THAT(nimbrel({"list"}).out, HasSubstr("no extensions installed"));
  // No example is called "fruit", so nothing is left for the name to fall back to and the run
  // fails. Compare the test below, where removal uncovers an example.
  const CommandRun gone = nimbrel({"run", "fruit", "--json"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_THAT(gone.err, HasSubstr("no installed extension, example package or package file "
                                  "named 'fruit'"));
  const CommandRun again = nimbrel({"remove", "fruit"});
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("nimbrel remove: No extension named \"fruit\" is installed"));
}

// An installed extension hides the example of its name until it is removed;
// a path still wins over both, as it did before.
TEST_F(InstalledCLI, AnInstalledExtensionHidesTheExampleOfItsName) {
  // The extension takes its name from the manifest, "list", and not from its directory, "mine".
  // Its single item has the id "mine", while the example's list contains "apple", so the id in the
  // output tells which of the two ran.
  const auto source = package("mine", R"({"name":"list","hasUserInterface":true})",
                              R"(NimbrelExtension.main(async (nimbrel) => {
  await nimbrel.showList([{id: "mine", title: "Mine", subtitle: "installed"}]);
});)");
  const CommandRun installed = nimbrel({"install", "--link", source.string()});
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_THAT(installed.out, HasSubstr("it hides the example of the same name"));
  EXPECT_THAT(nimbrel({"run", "list", "--json"}).out, HasSubstr(R"("id":"mine")"));
  // The argument is a full path this time, so the installed extension of the same name is not
  // consulted.
  EXPECT_THAT(nimbrel({"run", (examples() / "list").string(), "--json"}).out,
              HasSubstr(R"("id":"apple")"));
  // A link follows the source.
  std::ofstream(source / "index.js") << R"(NimbrelExtension.main(async (nimbrel) => {
  await nimbrel.showList([{id: "edited", title: "Edited", subtitle: "linked"}]);
});)";
  // Nothing is installed again between the edit and this run, so the new id can only come from
  // reading the source through the link.
  EXPECT_THAT(nimbrel({"run", "list", "--json"}).out, HasSubstr(R"("id":"edited")"));
  EXPECT_THAT(nimbrel({"list"}).out, HasSubstr("link to " + source.string()));

  ASSERT_EQ(nimbrel({"remove", "list"}).status, 0);
  // Removing a linked extension takes away the link only. The source must survive, and the name
  // leads to the example again.
  EXPECT_TRUE(std::filesystem::exists(source / "index.js"));
  EXPECT_THAT(nimbrel({"run", "list", "--json"}).out, HasSubstr(R"("id":"apple")"));
}

// An installed extension keeps what its manifest declares: install says so,
// and a run by name is allowed as much and no more.
TEST_F(InstalledCLI, AnInstalledExtensionKeepsItsPermissions) {
  // Two readable files, of which only today.txt lies inside the directory the manifest grants.
  // secret.txt sits one level above it.
  std::filesystem::create_directories(directory_ / "notes");
  std::ofstream(directory_ / "notes/today.txt") << "buy milk";
  std::ofstream(directory_ / "secret.txt") << "secret";
  // The paths are pasted into JSON and JavaScript literals without escaping, so directory_ must
  // not contain quotes or backslashes. The script catches the refused read and logs its message.
  // That keeps the exit status at 0 and lets one run show both the allowed and the refused read.
  const auto source =
      package("notes",
              R"({"name":"notes","hasUserInterface":false,"permissions":{"files":[")" +
                  (directory_ / "notes").string() + R"("]}})",
              "NimbrelExtension.main(async (nimbrel) => {\n"
              "  console.log(await nimbrel.readFile('" +
                  (directory_ / "notes/today.txt").string() +
                  "'));\n"
                  "  await nimbrel.readFile('" +
                  (directory_ / "secret.txt").string() +
                  "').catch((e) => console.log(e.message));\n"
                  "});\n");
  const CommandRun installed = nimbrel({"install", source.string()});
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_THAT(installed.out, HasSubstr("it may use these permissions (the \"permissions\" key of "
                                       "its package.json):\n  files: " +
                                       (directory_ / "notes").string() + "\n"));
  const CommandRun run = nimbrel({"run", "notes", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  // console.log output arrives on standard error, which leaves standard output to the JSON.
  EXPECT_THAT(run.err, HasSubstr("buy milk\n"));
  EXPECT_THAT(run.err,
              HasSubstr("Reading " + (directory_ / "secret.txt").string() + " is not permitted"));
}

TEST_F(InstalledCLI, AMalformedKeyIsRefusedNamingIt) {
  struct Case {
    const char* name;
    std::string manifest;
    std::string message;
  };
  // Each manifest has one bad value and is otherwise complete, so the message can only be about
  // that value. The last case also checks that the message gives the path to an array element,
  // "permissions.files[0]".
  const Case cases[] = {
      {"search", R"({"name":"x","hasUserInterface":true,"search":"yes"})",
       "the manifest key \"search\" must be true or false, got a string"},
      {"icon", R"({"name":"x","hasUserInterface":true,"icon":"/etc/passwd.png"})",
       "the manifest key \"icon\" must be an icon name"},
      {"title", R"({"name":"x","hasUserInterface":true,"title":["a"]})",
       "the manifest key \"title\" must be a string"},
      {"name", R"({"name":"a b","hasUserInterface":true})",
       "The name \"a b\" in package.json cannot be installed"},
      {"permissions",
       R"({"name":"x","hasUserInterface":true,"permissions":{"files":["notes.txt"]}})",
       "the manifest key \"permissions.files[0]\" must be an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The package is rewritten in the same directory on each pass, so no manifest from an earlier
    // case is left behind.
    const CommandRun run = nimbrel({"install", package("bad", c.manifest).string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("nimbrel install: "));
    EXPECT_THAT(run.err, HasSubstr(c.message));
    // A refusal is a single line on standard error, with no usage text or second error after it.
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
  }
  // Four of the five manifests are named "x". One check after the loop therefore covers them all:
  // had any been installed, this directory would exist.
  EXPECT_FALSE(std::filesystem::exists(store() / "x"));
}

// rofi's script mode, driven as rofi drives it: arguments and ROFI_*
// variables, no display.
TEST_F(InstalledCLI, RofiScriptModeListsFiltersAndRunsTheChosenAction) {
  const auto source =
      package("fruit", R"({"name":"fruit","hasUserInterface":true,"title":"Fruit"})");
  ASSERT_EQ(nimbrel({"install", source.string()}).status, 0);

  // The test has set no ROFI_ variables yet, which makes this the opening call that lists
  // everything. Each row carries its item id in the "info" field, and rofi hands that back in
  // ROFI_INFO when the row is chosen.
  const CommandRun first = nimbrel({"rofi", "fruit"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.out, ::testing::StartsWith(rofiText("~0prompt~uFruit\n"
                                                        "~0markup-rows~ufalse\n"
                                                        "Apple~0meta~uCrisp, red or green~u"
                                                        "info~uapple\n")));
  EXPECT_THAT(first.out, HasSubstr(rofiText("\nLemon~0meta~uYellow and sour~uinfo~ulemon\n")));
  EXPECT_EQ(lines(first.out).size(), 9u);  // two options and seven fruits

  // With ROFI_RETV=2 rofi reports text that matches no row and passes it as the argument. The
  // command treats it as a filter.
  extraEnvironment_ = {"ROFI_RETV=2"};
  const CommandRun typed = nimbrel({"rofi", "fruit", "sour"});
  EXPECT_EQ(typed.status, 0) << typed.err;
  // The filter is also sent out in the "data" option. rofi keeps no other state between calls and
  // returns it as ROFI_DATA, so the next call can build the same filtered list.
  EXPECT_EQ(typed.out, rofiText("~0prompt~uFruit\n~0data~usour\n~0markup-rows~ufalse\n"
                                "Lemon~0meta~uYellow and sour~uinfo~ulemon\n"));

  // The assignment replaces the earlier variables. ROFI_RETV=1 means a row was chosen, and
  // ROFI_INFO and ROFI_DATA repeat what the previous output contained: "lemon" and "sour".
  extraEnvironment_ = {"ROFI_RETV=1", "ROFI_INFO=lemon", "ROFI_DATA=sour"};
  const CommandRun chosen = nimbrel({"rofi", "fruit", "Lemon"});
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(chosen.out, "");  // rofi closes
  // The copied title, which the log gives by its size only ("Lemon").
  EXPECT_THAT(log(), HasSubstr(R"(clipboard.copy(["text": "<5 bytes>"]))"));

  extraEnvironment_ = {"ROFI_RETV=1", "ROFI_INFO=durian"};
  const CommandRun unknown = nimbrel({"rofi", "fruit", "Durian"});
  EXPECT_EQ(unknown.status, 1);
  // The message quotes the lowercase id from ROFI_INFO and not the row text "Durian", which shows
  // that the lookup goes by id.
  EXPECT_THAT(unknown.err, HasSubstr("nimbrel rofi: the chosen entry 'durian' is no item"));
}

// rofi's custom keys run an item's other actions.
TEST_F(InstalledCLI, RofiCustomKeysRunTheItemsOtherActions) {
  // The two action names differ in length, 5 and 6 bytes, because the log shows only the size of
  // copied text. With equal lengths the test could not tell which action ran.
  const auto source = package("acts", R"({"name":"acts","hasUserInterface":true})",
                              R"(NimbrelExtension.main(async (nimbrel) => {
  await nimbrel.showList([{id: "a", title: "A", subtitle: "",
                           actions: [{id: "first", title: "First"}, {id: "second", title: "Second"}]}],
                         {onAction: (item, action) => nimbrel.copyToClipboard(action)});
});)");
  ASSERT_EQ(nimbrel({"install", source.string()}).status, 0);
  // rofi passes custom keys on to a script only when this option is set.
  EXPECT_THAT(nimbrel({"rofi", "acts"}).out, HasSubstr(rofiText("~0use-hot-keys~utrue\n")));

  // ROFI_RETV=10 is custom key 1. The first action belongs to plain selection, so key 1 runs the
  // second action.
  extraEnvironment_ = {"ROFI_RETV=10", "ROFI_INFO=a"};
  const CommandRun second = nimbrel({"rofi", "acts", "A"});
  EXPECT_EQ(second.status, 0) << second.err;
  // "second", which the log gives by its size only ("first" has 5).
  EXPECT_THAT(log(), HasSubstr(R"(clipboard.copy(["text": "<6 bytes>"]))"));
  // 11 is custom key 2, which would need a third action. The item has two, so the command must
  // fail and not fall back to another action.
  extraEnvironment_ = {"ROFI_RETV=11", "ROFI_INFO=a"};
  const CommandRun none = nimbrel({"rofi", "acts", "A"});
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err,
              HasSubstr("the item 'a' has no action for custom key 2 (it has 2 actions)"));
}

TEST_F(InstalledCLI, PickFeedsRowsToThePickerAndRunsTheChosenAction) {
  const auto input = directory_ / "picker.in";
  // The script reads all its input before it answers, so the file holds every row. Its answer is
  // the complete row text, title, dash and subtitle, because that text is all a dmenu-style picker
  // returns to identify a row.
  const auto script = picker("cat >" + input.string() + "\necho 'Lemon \u2014 Yellow and sour'\n");
  const CommandRun run = nimbrel({"pick", "list", "--with", script.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(lines(contents(input)).size(), 7u);
  // The leading newline requires a row before Kiwi and makes the match start at the beginning of a
  // line.
  EXPECT_THAT(contents(input), HasSubstr("\nKiwi \u2014 Green inside, brown outside\n"));
  // The copied title, which the log gives by its size only ("Lemon").
  EXPECT_THAT(log(), HasSubstr(R"(clipboard.copy(["text": "<5 bytes>"]))"));
}

TEST_F(InstalledCLI, PickTypesUnknownLinesAsTheFilterAndCancelsOnNothing) {
  // First call: free text; second: the first row it is shown.
  const auto calls = directory_ / "calls";
  // Each start appends one line to "calls", so the line count tells the script which call it is
  // in. At 1 it discards the rows and answers "sour". After that it saves the rows and answers
  // with the first of them.
  const auto script =
      picker("echo call >>" + calls.string() + "\n" + "if [ $(wc -l <" + calls.string() +
             ") -eq 1 ]; then cat >/dev/null; "
             "echo sour; else cat >" +
             (directory_ / "second.in").string() + "; head -n 1 " +
             (directory_ / "second.in").string() + "; fi\n");
  const CommandRun run = nimbrel({"pick", "list", "--with", script.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  // The file holds exactly one row, so "sour" was applied as a filter before the picker was
  // started again.
  EXPECT_EQ(contents(directory_ / "second.in"), "Lemon \u2014 Yellow and sour\n");
  // The copied title, which the log gives by its size only ("Lemon").
  EXPECT_THAT(log(), HasSubstr(R"(clipboard.copy(["text": "<5 bytes>"]))"));

  // Shell syntax runs through /bin/sh; a picker that prints nothing cancels.
  const CommandRun cancelled = nimbrel({"pick", "list", "--with", "cat >/dev/null; exit 1"});
  EXPECT_EQ(cancelled.status, 1);
  EXPECT_EQ(cancelled.err, "");
  // A picker that cannot be started also gives status 1. The message is what separates it from a
  // cancel.
  const CommandRun missing = nimbrel({"pick", "list", "--with", "/no/such/picker"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("nimbrel pick: cannot run the picker '/no/such/picker'"));
}

}  // namespace
}  // namespace nimbrel
