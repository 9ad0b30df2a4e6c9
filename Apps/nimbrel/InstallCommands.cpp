/*
 * Carries out the install, list and remove subcommands against the user's store of installed
 * extensions. Each run function checks its whole argument list first, so a usage error leaves the
 * store untouched, and only then opens the store through one shared helper. Install and remove
 * change the store before they touch the runner file that desktop search reads, so a runner file
 * problem is reported about an extension that is already in place or already gone. Results go to
 * standard output, and the return value is the exit status.
 */
#include "InstallCommands.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "ExamplesCommand.h"
#include "Foundation/Value.h"
#include "HostSession.h"
#include "JSON/JSONWriter.h"
#include "Packaging/ExtensionPermissions.h"
#include "Packaging/InstalledExtensions.h"
#include "Packaging/RunnerFiles.h"
#include "PermissionsNotice.h"
#include "TerminalText.h"
#include "UsageErrors.h"

namespace nimbrel::cli {

// Besides serving as help text, this is passed to `usageError` as a function, so its signature has
// to match that of the other usage printers.
void printInstallUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel install <directory> [--link]\n"
      "\n"
      "Checks the extension package in the directory and installs it for this user in\n"
      "$XDG_DATA_HOME/nimbrel/extensions/<name> (default ~/.local/share), replacing\n"
      "one installed under the same name. Then `nimbrel run <name>`, `nimbrel rofi\n"
      "<name>` and `nimbrel pick <name>` find it, and with \"search\": true in its\n"
      "package.json desktop search offers its list (a runner file is written to\n"
      "$XDG_DATA_HOME/krunner/dbusplugins/). The optional package.json keys \"title\",\n"
      "\"description\", \"icon\" (an icon name, or a .png or .svg file of the package)\n"
      "and \"search\" are checked: a malformed one is refused, naming it.\n"
      "\n"
      "options:\n"
      "  --link  link the directory instead of copying it, for development: edits of\n"
      "          the directory take effect at the next run\n"
      "\n"
      "examples:\n"
      "  nimbrel install ./my-extension\n"
      "  nimbrel install --link ./my-extension\n",
      stream);
}

void printListUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel list [--json]\n"
      "\n"
      "Lists the installed extensions: name, title, where they are (a copy, or a link\n"
      "to a development directory) and what they declare (a user interface, desktop\n"
      "search). One that cannot run says why.\n"
      "\n"
      "options:\n"
      "  --json  print one JSON array with every key of every extension\n"
      "\n"
      "example:\n"
      "  nimbrel list\n",
      stream);
}

void printRemoveUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel remove <name>...\n"
      "\n"
      "Removes installed extensions and their runner files. A linked one loses its\n"
      "link only: the development directory is left as it is.\n"
      "\n"
      "example:\n"
      "  nimbrel remove my-extension\n",
      stream);
}

namespace {

// Opens the store for `command` and reports a failure itself under that name, so a caller that
// gets no value only has to return 1.
std::optional<InstalledExtensions> userStore(const char* command) {
  auto store = InstalledExtensions::ofUser();
  if (!store) {
    printFailure(command, store.error().localizedDescription());
    return std::nullopt;
  }
  return std::move(*store);
}

// What the extension declares, for the list: "user interface, search".
std::string declarations(const InstalledExtension& extension) {
  std::string text;
  // Puts the separator before every part but the first: both flags give "user interface, search",
  // one flag gives its word alone, and neither gives "-", so the column is not blank.
  auto add = [&text](const char* what) {
    if (!text.empty()) text += ", ";
    text += what;
  };
  if (extension.hasUserInterface) add("user interface");
  if (extension.listing.search) add("search");
  return text.empty() ? "-" : text;
}

// Shows the link's target for a linked extension, since that is the directory being developed, and
// the directory of the copy otherwise.
std::string place(const InstalledExtension& extension) {
  return extension.linked ? "link to " + extension.linkTarget.string()
                          : "copy in " + extension.directory.string();
}

// Keeps the runner file in step with the installed extension: written for
// one that offers search, removed otherwise. Returns a warning, or empty.
std::string updateRunnerFile(const InstalledExtension& extension, std::string& written) {
  auto directory = runnerFileDirectory();
  if (!directory) return "no data directory for its runner file";
  // `written` is set only when a file was really written. The caller can thus tell three outcomes
  // apart: a warning, a written file, and nothing to say because the extension offers no search.
  if (extension.listing.search) {
    auto file = writeRunnerFile(extension, *directory);
    if (!file) return "could not write its runner file: " + file.error().localizedDescription();
    written = file->string();
    return {};
  }
  // Reached for every extension without search, which covers a reinstall whose package.json has
  // dropped it: the runner file of the earlier install must not stay behind.
  if (auto removed = removeRunnerFile(extension.name, *directory); !removed) {
    return "could not remove its runner file: " + removed.error().localizedDescription();
  }
  return {};
}

}  // namespace

int runInstallCommand(const std::vector<std::string>& arguments) {
  std::optional<std::string> directory;
  InstallMode mode = InstallMode::copy;
  // The option and the directory may come in either order, and repeating --link changes nothing.
  for (const std::string& argument : arguments) {
    if (argument == "--link") {
      mode = InstallMode::link;
    } else if (argument.starts_with("-")) {
      // Anything else that starts with a dash counts as an option, so a directory named that way
      // has to be given with a path in front, as in ./-name.
      return usageError("install", "unknown option " + inQuotes(argument), printInstallUsage);
    } else if (directory) {
      return usageError("install",
                        "one directory at a time: got " + inQuotes(*directory) + " and then " +
                            inQuotes(argument),
                        printInstallUsage);
    } else {
      directory = argument;
    }
  }
  if (!directory) {
    return usageError("install",
                      "which directory? Give the directory of the package, as in nimbrel "
                      "install ./my-extension",
                      printInstallUsage);
  }
  // From here on problems are failures with status 1, no longer usage errors.
  auto store = userStore("install");
  if (!store) return 1;
  auto installed = store->install(*directory, mode);
  if (!installed) {
    printFailure("install", installed.error().localizedDescription());
    return 1;
  }
  // The extension is installed at this point. Everything below adds information or a warning, and
  // none of it changes the status of 0.
  std::printf("installed %s (%s)\n", installed->name.c_str(), place(*installed).c_str());
  // Reads the permissions from the installed directory, not from the argument. Neither an
  // unreadable nor an empty set prints anything.
  if (auto permissions = permissionsOfPackage(installed->directory);
      permissions && !permissions->empty()) {
    std::printf("it may use these permissions (the \"permissions\" key of its package.json):\n");
    for (const std::string& line : permissionLines(*permissions)) std::printf("%s\n", line.c_str());
  }
  // The binary search relies on `exampleNames` giving its names in ascending order; with unsorted
  // names the notice could be missed.
  if (auto examples = exampleNames();
      examples && std::binary_search(examples->begin(), examples->end(), installed->name)) {
    std::printf("it hides the example of the same name: `nimbrel run %s` runs the installed one\n",
                installed->name.c_str());
  }
  // Stays empty unless a runner file is written, which is what the second branch below tests. A
  // warning says that the install itself succeeded.
  std::string runnerFile;
  if (const std::string warning = updateRunnerFile(*installed, runnerFile); !warning.empty()) {
    printFailure("install", "installed " + installed->name + ", but " + warning);
  } else if (!runnerFile.empty()) {
    std::printf("offered to desktop search (runner file %s)\n", runnerFile.c_str());
  }
  return 0;
}

int runListCommand(const std::vector<std::string>& arguments) {
  bool json = false;
  for (const std::string& argument : arguments) {
    if (argument != "--json") {
      return usageError("list", "list takes only --json, got " + inQuotes(argument),
                        printListUsage);
    }
    json = true;
  }
  auto store = userStore("list");
  if (!store) return 1;
  auto extensions = store->list();
  if (!extensions) {
    printFailure("list", extensions.error().localizedDescription());
    return 1;
  }
  if (json) {
    Value::Array rows;
    for (const InstalledExtension& extension : *extensions) {
      // These five keys are in every row. The ones set below appear only when they have a value,
      // so a reader must treat them as optional.
      Dictionary row{{"name", Value(extension.name)},
                     {"directory", Value(extension.directory.string())},
                     {"linked", Value(extension.linked)},
                     {"hasUserInterface", Value(extension.hasUserInterface)},
                     {"search", Value(extension.listing.search)}};
      if (extension.linked) row.set("linkTarget", Value(extension.linkTarget.string()));
      if (extension.listing.title) row.set("title", Value(*extension.listing.title));
      if (extension.listing.description) {
        row.set("description", Value(*extension.listing.description));
      }
      if (extension.listing.icon) row.set("icon", Value(*extension.listing.icon));
      // Present only for an extension that cannot run, so the key itself tells a reader which ones
      // are broken.
      if (!extension.usable()) row.set("problem", Value(extension.problem));
      rows.push_back(Value(std::move(row)));
    }
    // The whole array is turned into text before anything is printed, so a failure leaves no
    // partial JSON on standard output. An empty store also comes through here and prints an empty
    // array, not the sentence meant for people.
    auto text = writeJSON(Value(std::move(rows)));
    if (!text) {
      printFailure("list", text.error().localizedDescription());
      return 1;
    }
    std::printf("%s\n", text->c_str());
    return 0;
  }
  if (extensions->empty()) {
    std::printf("no extensions installed in %s; `nimbrel install <directory>` adds one\n",
                store->root().c_str());
    return 0;
  }
  struct Row {
    std::string name, title, where, declares;
  };
  // The headings are an ordinary first row, so they take part in the width calculation and no
  // column gets narrower than its heading.
  std::vector<Row> rows = {{"NAME", "TITLE", "WHERE", "DECLARES"}};
  for (const InstalledExtension& extension : *extensions) {
    // An extension without a title shows its name in that column. One that cannot run gives its
    // problem in the last column in place of what it declares.
    rows.push_back(
        {extension.name, extension.listing.titleOr(extension.name), place(extension),
         extension.usable() ? declarations(extension) : "cannot run: " + extension.problem});
  }
  // Columns as the terminal counts them (titles may be any script).
  std::setlocale(LC_CTYPE, "");
  // Measures a text by fitting it into the largest possible width, so that nothing is cut, and
  // reading back the columns used; the fitted text itself is dropped. Byte length would misalign
  // titles outside ASCII.
  const auto columnsOf = [](const std::string& text) {
    int used = 0;
    fitToColumns(text, std::numeric_limits<int>::max(), &used);
    return used;
  };
  int nameWidth = 0;
  int titleWidth = 0;
  int whereWidth = 0;
  for (const Row& row : rows) {
    nameWidth = std::max(nameWidth, columnsOf(row.name));
    titleWidth = std::max(titleWidth, columnsOf(row.title));
    whereWidth = std::max(whereWidth, columnsOf(row.where));
  }
  // Pads to the column's width plus two spaces between columns: a text of 4 columns in a width of
  // 11 gets 7 + 2 = 9 spaces. `width` must be the maximum over all rows, because a negative
  // difference would turn into a huge count in the cast.
  const auto padded = [&](const std::string& text, int width) {
    return text + std::string(static_cast<std::size_t>(width - columnsOf(text)) + 2, ' ');
  };
  // The last column is not padded, so lines carry no trailing spaces and a long problem text does
  // not widen the others.
  for (const Row& row : rows) {
    const std::string line = padded(row.name, nameWidth) + padded(row.title, titleWidth) +
                             padded(row.where, whereWidth) + row.declares;
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

int runRemoveCommand(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    return usageError("remove",
                      "which extension? Give its name, as in nimbrel remove my-extension "
                      "(`nimbrel list` shows them)",
                      printRemoveUsage);
  }
  // All arguments are checked before the first removal, so a mistyped option after some valid
  // names removes nothing.
  for (const std::string& argument : arguments) {
    if (argument.starts_with("-")) {
      return usageError("remove", "unknown option " + inQuotes(argument), printRemoveUsage);
    }
  }
  auto store = userStore("remove");
  if (!store) return 1;
  int status = 0;
  // Each name is handled on its own: a failure is printed and remembered in `status`, and the loop
  // goes on to the next name.
  for (const std::string& name : arguments) {
    auto removed = store->remove(name);
    if (!removed) {
      printFailure("remove", removed.error().localizedDescription());
      status = 1;
      continue;
    }
    // The record returned by `remove` describes what was just taken out, so the link's target can
    // still be named although the entry is gone.
    if (removed->linked) {
      std::printf("removed %s (the link; %s is left as it is)\n", removed->name.c_str(),
                  removed->linkTarget.c_str());
    } else {
      std::printf("removed %s\n", removed->name.c_str());
    }
    // Comes after the removal from the store, so a name that could not be removed keeps its runner
    // file. A runner file that stays gives status 1 here, while install only warns. Without a data
    // directory this step is skipped.
    if (auto directory = runnerFileDirectory()) {
      if (auto gone = removeRunnerFile(name, *directory); !gone) {
        printFailure("remove", "removed " + name + ", but its runner file stays: " +
                                   gone.error().localizedDescription());
        status = 1;
      }
    }
  }
  return status;
}

}  // namespace nimbrel::cli
