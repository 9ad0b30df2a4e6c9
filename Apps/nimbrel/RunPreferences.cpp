/*
 * Makes sure a package's required preferences have values before the package is started.
 * prepareRunPreferences reads the declarations, opens the stored values and goes through the
 * missing ones, either failing with the command that sets the first or asking for each on the
 * terminal. readAnswer does the waiting and, for passwords, switches the echo off and on again.
 * Questions and complaints go to standard error, apart from the lists on standard output.
 */
#include "RunPreferences.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include "API/PreferenceValues.h"
#include "Errors/NimbrelError.h"
#include "Packaging/ExtensionPreferences.h"
#include "Packaging/PackageFiles.h"

namespace nimbrel::cli {
namespace {

// What reading an answer came to.
enum class Answer { given, ended, interrupted };

// One line from the terminal into `line`; without echo for a password.
// Waits in short polls, asking `interrupted` between them, so a signal that
// ends the run also ends the question.
Answer readAnswer(bool hidden, const std::function<bool()>& interrupted, std::string& line) {
  termios saved{};
  // Echo is changed only if the current settings could be read, because they are needed to restore
  // it.
  const bool echoOff = hidden && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (echoOff) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH discards input typed before the switch, so earlier keystrokes do not become part
    // of the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  Answer answer = Answer::given;
  for (;;) {
    if (interrupted && interrupted()) {
      answer = Answer::interrupted;
      break;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // A timeout and a failed poll, such as one cut short by a signal, both go back to asking
    // interrupted. Without the 100 ms limit, a run ended by a signal would sit here until Enter.
    if (::poll(&input, 1, 100) <= 0) continue;
    if (!std::getline(std::cin, line)) answer = Answer::ended;
    break;
  }
  if (echoOff) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the line is ended here. All ways out of the loop pass
    // this block, so the terminal gets its echo back.
    std::fputc('\n', stderr);
  }
  return answer;
}

}  // namespace

Result<std::vector<PreferenceDeclaration>> prepareRunPreferences(
    const std::string& directory, bool interactive, const std::function<bool()>& interrupted) {
  // A package that does not load fails as it always has, with the
  // loader's words; only its preferences are judged here.
  if (!packageFromDirectory(directory)) return std::vector<PreferenceDeclaration>();
  auto package = preferencesFromPackageDirectory(directory);
  if (!package) return package.error();
  if (package->declarations.empty()) return std::move(package->declarations);
  auto values = PreferenceValues::open(package->extensionName, package->declarations, nullptr);
  if (!values) return values.error();
  if (auto kept = (*values)->rememberDeclarations(package->declared); !kept) return kept.error();
  auto missing = (*values)->missingRequired();
  if (!missing) return missing.error();
  for (const PreferenceDeclaration* declaration : *missing) {
    // For extension notes and preference token this reads: nimbrel prefs notes set token VALUE.
    const std::string command =
        "nimbrel prefs " + package->extensionName + " set " + declaration->name + " VALUE";
    // Returns at the first missing preference, so only that one is named even if several lack a
    // value.
    if (!interactive) {
      return NimbrelError(package->extensionName + " needs its preference " + declaration->name +
                          " (" + declaration->title + "); set it with `" + command + "`");
    }
    // Repeats until an answer is accepted; an empty line or text that valueFromText refuses asks
    // again.
    for (;;) {
      std::fprintf(stderr, "%s needs %s%s%s: ", package->extensionName.c_str(),
                   declaration->title.c_str(), declaration->description.empty() ? "" : " — ",
                   declaration->description.c_str());
      std::fflush(stderr);
      std::string text;
      const Answer answer =
          readAnswer(declaration->type == PreferenceDeclaration::Type::password, interrupted, text);
      if (answer == Answer::interrupted) return NimbrelError("interrupted");
      if (answer == Answer::ended) {
        return NimbrelError(declaration->name + " was not given; set it with `" + command + "`");
      }
      if (text.empty()) {
        std::fprintf(stderr, "%s is required\n", declaration->title.c_str());
        continue;
      }
      auto value = declaration->valueFromText(text);
      if (!value) {
        std::fprintf(stderr, "%s\n", value.error().localizedDescription().c_str());
        continue;
      }
      // Stored before the next question is asked, so breaking off at a second preference does not
      // take back the first answer.
      if (auto stored = (*values)->set(*declaration, *value); !stored) return stored.error();
      break;
    }
  }
  return std::move(package->declarations);
}

}  // namespace nimbrel::cli
