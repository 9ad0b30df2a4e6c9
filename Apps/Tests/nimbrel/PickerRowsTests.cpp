// The rows and command lines of `nimbrel rofi` and `nimbrel pick`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Apps/nimbrel/PickerRows.h"

namespace nimbrel::cli {
namespace {

// Builds an item for the tests below. The constructor call takes the three texts; the icon is
// assigned afterwards, and without one the field becomes `std::nullopt`.
ListItem item(std::string id, std::string title, std::string subtitle,
              std::optional<std::string> icon = std::nullopt) {
  ListItem made(std::move(id), std::move(title), std::move(subtitle));
  made.icon = std::move(icon);
  return made;
}

// Compares the output byte for byte, because control bytes carry the structure: a row's first
// option follows a NUL, further options follow 0x1f, and a newline ends the row. Texts must
// therefore lose those bytes before they are written.
TEST(RofiRows, ItemsBecomeRowsWhoseTextsCannotBreakTheProtocol) {
  // The newline and the 0x1f in b's title each come out as a space, giving "Two lines ". Its
  // subtitle reaches `item` as a C string and so already ends at the NUL, as "x". The emoji icon
  // of d yields no icon option.
  List list({item("a", "Apple", "Crisp", "edit-find"), item("b", "Two\nlines\x1f", "x\0y"),
             item("c", "File", "", "icons/c.png"), item("d", "Emoji", "", "\xf0\x9f\x8d\x8b")});
  // Keywords join the subtitle in the row's `meta` option, so a's becomes "Crisp red green".
  list.items[0].keywords = {"red", "green"};
  const std::string rows = rofiRows(list, "Fruit", std::string("so\nur"), "/pkg");
  // Strings with a NUL are built with an explicit length, as the plain constructor would stop at
  // the first one. The length counts the control bytes too: NUL, "prompt" and 0x1f make 8.
  // Changing such a literal means changing its number.
  const std::string expected =
      std::string("\0prompt\x1f", 8) + "Fruit\n" + std::string("\0data\x1f", 6) + "so ur\n" +
      std::string("\0markup-rows\x1f", 13) + "false\n" + "Apple" + std::string("\0icon\x1f", 6) +
      "edit-find" + std::string("\x1fmeta\x1f", 6) + "Crisp red green" +
      std::string("\x1finfo\x1f", 6) + "a\n" + "Two lines " + std::string("\0meta\x1f", 6) + "x" +
      std::string("\x1finfo\x1f", 6) + "b\n" + "File" + std::string("\0icon\x1f", 6) +
      "/pkg/icons/c.png" + std::string("\x1fmeta\x1f\x1finfo\x1f", 12) + "c\n" + "Emoji" +
      std::string("\0meta\x1f\x1finfo\x1f", 12) + "d\n";
  EXPECT_EQ(rows, expected);
  // A file icon that climbs out of the package is left out.
  List climbing({item("e", "Up", "", "../../etc/x.png")});
  // Searching the whole output for "icon" works because no other text of this list contains that
  // word.
  EXPECT_EQ(rofiRows(climbing, "P", std::nullopt, "/pkg").find("icon"), std::string::npos);
  // An item with more actions than Enter's turns rofi's custom keys on.
  list.items[1].actions.resize(2);
  // Two actions are the smallest case: the first belongs to Enter, the second needs a custom key.
  list.items[1].actions[0].id = "one";
  list.items[1].actions[1].id = "two";
  EXPECT_THAT(rofiRows(list, "Fruit", std::nullopt, "/pkg"),
              ::testing::HasSubstr(std::string("\0use-hot-keys\x1ftrue\n", 19)));
  // Without a package directory a file icon is left out; an empty list says so.
  List empty;
  empty.emptyText = "Nothing ripe";
  EXPECT_EQ(rofiRows(empty, "P", std::nullopt, std::nullopt),
            std::string("\0prompt\x1fP\n\0markup-rows\x1f", 23) + "false\n" +
                std::string("\0message\x1fNothing ripe\n", 22));
}

TEST(RofiCall, TheEnvironmentSaysWhatRofiWants) {
  // Static, so that the lambda can use it without a capture. Each case replaces its content before
  // calling `fromEnvironment`.
  static std::map<std::string, std::string> environment;
  const auto lookup = [](const char* name) -> const char* {
    auto found = environment.find(name);
    // An unset variable is a null pointer, as with `getenv`, and so differs from one set to an
    // empty string.
    return found == environment.end() ? nullptr : found->second.c_str();
  };
  struct Case {
    std::map<std::string, std::string> environment;
    std::vector<std::string> arguments;
    RofiCall::Kind kind;
    std::size_t action = 0;
  };
  // Return values 10 to 28 stand for custom keys 1 to 19, and the action index is the value minus
  // 9: 10 gives 1 and 28 gives 19. One past the range, 29, falls back to listing. Cases that name
  // no action expect 0.
  const Case cases[] = {
      {{}, {}, RofiCall::Kind::list},
      {{{"ROFI_RETV", "0"}}, {}, RofiCall::Kind::list},
      {{{"ROFI_RETV", "1"}, {"ROFI_INFO", "lemon"}}, {"Lemon"}, RofiCall::Kind::choose},
      {{{"ROFI_RETV", "2"}}, {"sour"}, RofiCall::Kind::customText},
      {{{"ROFI_RETV", "10"}}, {"Lemon"}, RofiCall::Kind::choose, 1},  // kb-custom-1
      {{{"ROFI_RETV", "28"}}, {"Lemon"}, RofiCall::Kind::choose, 19},
      {{{"ROFI_RETV", "29"}}, {"Lemon"}, RofiCall::Kind::list},
      {{{"ROFI_RETV", "3"}}, {"Lemon"}, RofiCall::Kind::list},  // delete-entry: not ours
      {{{"ROFI_RETV", "1"}}, {}, RofiCall::Kind::list},         // nothing chosen after all
  };
  for (const Case& c : cases) {
    environment = c.environment;
    const RofiCall call = RofiCall::fromEnvironment(c.arguments, lookup);
    EXPECT_EQ(call.kind, c.kind) << ::testing::PrintToString(c.environment);
    EXPECT_EQ(call.action, c.action) << ::testing::PrintToString(c.environment);
  }
  // The chosen row's visible text, its `info` and the list's `data` arrive separately, so "Lemon"
  // and "lemon" must not be mixed up.
  environment = {{"ROFI_RETV", "1"}, {"ROFI_INFO", "lemon"}, {"ROFI_DATA", "sour"}};
  const RofiCall call = RofiCall::fromEnvironment({"Lemon"}, lookup);
  EXPECT_EQ(call.argument, "Lemon");
  EXPECT_EQ(call.info, "lemon");
  EXPECT_EQ(call.data, "sour");
}

// A picker hands back only the text of a line, so two items with equal text could not be told
// apart. The second "Apple" gets its id in brackets, while the first stays as it is. An empty
// subtitle also drops the dash, and a tab becomes a space.
TEST(PickerLines, EveryLineNamesOneItem) {
  const List list({item("a", "Apple", "Crisp"), item("b", "Apple", "Crisp"), item("c", "Kiwi", ""),
                   item("d", "Tab\there", "")});
  const std::vector<std::string> lines = pickerLines(list);
  EXPECT_EQ(lines, (std::vector<std::string>{"Apple \u2014 Crisp", "Apple \u2014 Crisp [b]", "Kiwi",
                                             "Tab here"}));
  // The result is an index into `lines`. A trailing "\n" or "\r\n" is ignored, but the rest must
  // match in full: "Kiw" does not find "Kiwi".
  EXPECT_EQ(chosenLine(lines, "Apple \u2014 Crisp [b]\n"), 1u);
  EXPECT_EQ(chosenLine(lines, "Kiwi\r\n"), 2u);
  EXPECT_EQ(chosenLine(lines, "Kiw"), std::nullopt);
}

TEST(PickerLaunch, WordsRunDirectlyAndShellSyntaxThroughTheShell) {
  struct Case {
    const char* command;
    std::vector<std::string> argv;  // program first
  };
  // What counts is whether a special character is still active after quoting. `$` and `|` in
  // single quotes and an escaped `\$` are plain text, but `$USER` in double quotes still expands
  // and needs the shell. An `=` matters in the leading word (`LANG=C`), not in a later one
  // (`-l=10`). The shell gets the command unchanged as one argument.
  const Case cases[] = {
      {"rofi -dmenu -i", {"rofi", "-dmenu", "-i"}},
      {"  fuzzel   --dmenu ", {"fuzzel", "--dmenu"}},
      {"rofi -dmenu -p 'my fruit'", {"rofi", "-dmenu", "-p", "my fruit"}},
      {R"(bemenu -p "a \"b\" \$c" x\ y)", {"bemenu", "-p", "a \"b\" $c", "x y"}},
      {"dmenu -p '$HOME|x'", {"dmenu", "-p", "$HOME|x"}},
      {"dmenu -l=10", {"dmenu", "-l=10"}},
      {"cat | head -n1", {"/bin/sh", "-c", "cat | head -n1"}},
      {"dmenu -p $USER", {"/bin/sh", "-c", "dmenu -p $USER"}},
      {"dmenu -p \"$USER\"", {"/bin/sh", "-c", "dmenu -p \"$USER\""}},
      {"~/bin/picker", {"/bin/sh", "-c", "~/bin/picker"}},
      {"LANG=C dmenu", {"/bin/sh", "-c", "LANG=C dmenu"}},
      {"picker > /tmp/x", {"/bin/sh", "-c", "picker > /tmp/x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto launch = pickerLaunch(c.command);
    // An assertion rather than an expectation, since the next lines dereference the result.
    ASSERT_TRUE(launch.has_value());
    std::vector<std::string> argv = {launch->program};
    argv.insert(argv.end(), launch->arguments.begin(), launch->arguments.end());
    EXPECT_EQ(argv, c.argv);
  }
  // Nothing to run, or a quote left open, gives no launch at all; the open quote is not passed on
  // to the shell.
  for (const char* command : {"", "   ", "rofi -p 'open"}) {
    EXPECT_EQ(pickerLaunch(command), std::nullopt) << command;
  }
}

}  // namespace
}  // namespace nimbrel::cli
