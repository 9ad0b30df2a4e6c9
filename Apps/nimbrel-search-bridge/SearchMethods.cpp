/*
 * Answers the methods of the two search interfaces from the broker. Each handler reads its
 * arguments out of the D-Bus tuple, asks the broker within the call's scope, and passes the reply
 * a tuple made by one of the builder functions. Searches reply from a callback, the other methods
 * before the handler returns. Result and action ids carry their extension's name, which is how a
 * later call finds its way back to the right extension and how a call from another scope is turned
 * down.
 */
#include "SearchMethods.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Packaging/RunnerFiles.h"
#include "Packaging/SearchBridgeNames.h"

namespace nimbrel::bridge {

// The handlers read arguments by position and type as declared here, and the builders and
// `emptyAnswer` produce the declared out types. A change to a signature has to be made in all of
// these places.
const char* const kSearchBridgeInterfaces = R"xml(<node>
  <interface name="org.gnome.Shell.SearchProvider2">
    <method name="GetInitialResultSet">
      <arg type="as" name="terms" direction="in"/>
      <arg type="as" name="results" direction="out"/>
    </method>
    <method name="GetSubsearchResultSet">
      <arg type="as" name="previous_results" direction="in"/>
      <arg type="as" name="terms" direction="in"/>
      <arg type="as" name="results" direction="out"/>
    </method>
    <method name="GetResultMetas">
      <arg type="as" name="identifiers" direction="in"/>
      <arg type="aa{sv}" name="metas" direction="out"/>
    </method>
    <method name="ActivateResult">
      <arg type="s" name="identifier" direction="in"/>
      <arg type="as" name="terms" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="LaunchSearch">
      <arg type="as" name="terms" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
  </interface>
  <interface name="org.kde.krunner1">
    <method name="Actions">
      <arg type="a(sss)" name="matches" direction="out"/>
    </method>
    <method name="Run">
      <arg type="s" name="matchId" direction="in"/>
      <arg type="s" name="actionId" direction="in"/>
    </method>
    <method name="Match">
      <arg type="s" name="query" direction="in"/>
      <arg type="a(sssida{sv})" name="matches" direction="out"/>
    </method>
    <method name="Config">
      <arg type="a{sv}" name="config" direction="out"/>
    </method>
    <method name="Teardown"/>
  </interface>
</node>)xml";

namespace {

constexpr const char* kFallbackIcon = "system-search";
// KRunner's category relevance "moderate": the desktop orders categories.
constexpr gint32 kCategoryRelevance = 50;

// The terms of a search joined by spaces: the text typed into the list.
std::string joinedTerms(GVariant* terms) {
  // `&s` borrows each string from the variant, so `terms` must outlive the loop; the text itself
  // is copied. "red" and "apple" give "red apple", and no terms give an empty text.
  std::string text;
  GVariantIter iter;
  g_variant_iter_init(&iter, terms);
  const gchar* term = nullptr;
  while (g_variant_iter_next(&iter, "&s", &term)) {
    if (!text.empty()) text += ' ';
    text += term;
  }
  return text;
}

// Copies the string before the child is released, as the characters belong to the child.
std::string stringChild(GVariant* tuple, gsize index) {
  GVariant* child = g_variant_get_child_value(tuple, index);
  std::string text = g_variant_get_string(child, nullptr);
  g_variant_unref(child);
  return text;
}

// The caller owns the returned reference and has to release it.
GVariant* termsChild(GVariant* tuple, gsize index) {
  return g_variant_get_child_value(tuple, index);
}

// `text` as a D-Bus string takes it: valid UTF-8 (an extension's text
// that is not has its bad bytes replaced) up to its first NUL.
std::string busText(std::string_view text) {
  // Without a NUL, `find` returns `npos` and the whole text is kept. The cut comes before the
  // check because `g_utf8_validate` with a given length rejects a NUL.
  const std::string cut(text.substr(0, text.find('\0')));
  if (g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr)) return cut;
  gchar* valid = g_utf8_make_valid(cut.data(), static_cast<gssize>(cut.size()));
  std::string made = valid;
  g_free(valid);
  return made;
}

// Tells a theme icon name from a file or an emoji: "edit-find" passes, "icons/c.png" fails by its
// ending, and an emoji fails because its bytes are outside the allowed ASCII set.
bool isIconName(std::string_view icon) {
  if (icon.empty() || icon.ends_with(".png") || icon.ends_with(".svg")) return false;
  for (const char c : icon) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '+';
    if (!allowed) return false;
  }
  return true;
}

// An image file of the package named by `icon`, if it is one that exists
// inside the package.
std::optional<std::filesystem::path> packageIconFile(const SearchableExtension& extension,
                                                     std::string_view icon) {
  // The same two endings that `isIconName` refuses, so a text is taken either as a name or as a
  // file, not both.
  if (!(icon.ends_with(".png") || icon.ends_with(".svg"))) return std::nullopt;
  std::error_code error;
  const auto root = std::filesystem::weakly_canonical(extension.packageDirectory, error);
  if (error) return std::nullopt;
  // Resolves symbolic links and ".." before the comparison, so a link inside the package counts as
  // the place it leads to. An absolute `icon` replaces `root` in the join and is judged the same
  // way.
  const auto file = std::filesystem::weakly_canonical(root / std::filesystem::path(icon), error);
  // Compares whole path components, not characters: seen from /pkg, the file /pkg2/a.png is
  // "../pkg2/a.png" and is refused by its first component.
  const auto relative = file.lexically_relative(root);
  if (error || relative.empty() || *relative.begin() == "..") return std::nullopt;
  // `weakly_canonical` accepts paths that do not exist, so existence needs its own check.
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

// The icon of a result: the item's (an icon name or a package image), else
// its extension's, else a search icon. An emoji icon is for terminals.
GIcon* resultIcon(const SearchResult& result, bool namesOnly) {
  // The item's icon comes first, then the extension's. One that cannot be used, such as an emoji
  // or a missing file, moves on to the next instead of ending the search. On each path the caller
  // owns the returned icon.
  for (const auto& icon : {result.item.icon, result.extension.icon}) {
    if (!icon) continue;
    if (isIconName(*icon)) return g_themed_icon_new(icon->c_str());
    if (namesOnly) continue;
    if (auto file = packageIconFile(result.extension, *icon)) {
      GFile* location = g_file_new_for_path(file->c_str());
      GIcon* image = g_file_icon_new(location);
      // The file icon holds its own reference to the location.
      g_object_unref(location);
      return image;
    }
  }
  return g_themed_icon_new(kFallbackIcon);
}

// A runner match carries its icon as a string, so only names will do. Asking `resultIcon` for
// names only also guarantees a themed icon, which the cast relies on. The name is copied before
// the icon that owns it is released.
std::string iconName(const SearchResult& result) {
  GIcon* icon = resultIcon(result, true);
  const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
  std::string name = names != nullptr && names[0] != nullptr ? names[0] : kFallbackIcon;
  g_object_unref(icon);
  return name;
}

std::string extensionTitle(const SearchableExtension& extension) {
  return extension.title.value_or(extension.name);
}

// Like the other builders here, returns a floating variant, which the reply takes over.
// `g_variant_new` also uses up the builder passed to it, so nothing is left to clear.
GVariant* resultIDs(const std::vector<SearchResult>& results) {
  GVariantBuilder ids;
  g_variant_builder_init(&ids, G_VARIANT_TYPE("as"));
  for (const SearchResult& result : results) {
    const std::string id = SearchBroker::resultID(result.extension.name, result.item.id);
    g_variant_builder_add(&ids, "s", busText(id).c_str());
  }
  return g_variant_new("(as)", &ids);
}

GVariant* resultMeta(const SearchResult& result) {
  GVariantBuilder meta;
  g_variant_builder_init(&meta, G_VARIANT_TYPE("a{sv}"));
  const std::string id = SearchBroker::resultID(result.extension.name, result.item.id);
  // Each result names its extension: the provider merges several.
  const std::string& subtitle = result.item.subtitle;
  // A subtitle "Crisp" from an extension titled "Fruit" reads "Crisp · Fruit"; without a subtitle
  // it is just "Fruit".
  const std::string description =
      (subtitle.empty() ? std::string() : subtitle + " · ") + extensionTitle(result.extension);
  g_variant_builder_add(&meta, "{sv}", "id", g_variant_new_string(busText(id).c_str()));
  g_variant_builder_add(&meta, "{sv}", "name",
                        g_variant_new_string(busText(result.item.title).c_str()));
  g_variant_builder_add(&meta, "{sv}", "description",
                        g_variant_new_string(busText(description).c_str()));
  GIcon* icon = resultIcon(result, false);
  // The serialized icon is a full reference, not a floating one, so it must be released after the
  // builder has taken its own. An icon that cannot be serialized is left out of the entry.
  if (GVariant* serialized = g_icon_serialize(icon)) {
    g_variant_builder_add(&meta, "{sv}", "icon", serialized);
    g_variant_unref(serialized);
  }
  g_object_unref(icon);
  return g_variant_builder_end(&meta);
}

// Builds the answer to Match, one tuple per result: id, title, icon name, category relevance,
// relevance and a dictionary of extras. The values go through C varargs, so their types must fit
// the format exactly: a 32-bit integer for `i`, a double for `d`.
GVariant* runnerMatches(const std::vector<SearchResult>& results) {
  GVariantBuilder matches;
  g_variant_builder_init(&matches, G_VARIANT_TYPE("a(sssida{sv})"));
  double relevance = 1.0;
  for (const SearchResult& result : results) {
    const std::string id = SearchBroker::resultID(result.extension.name, result.item.id);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "subtext",
                          g_variant_new_string(busText(result.item.subtitle).c_str()));
    g_variant_builder_add(&properties, "{sv}", "category",
                          g_variant_new_string(busText(extensionTitle(result.extension)).c_str()));
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Starts at 1, leaving out the item's first action: activating a match without choosing an
    // action sends Run an empty action id. An item with three actions therefore lists two.
    for (std::size_t index = 1; index < result.item.actions.size(); ++index) {
      const std::string action =
          SearchBroker::resultID(result.extension.name, result.item.actions[index].id);
      g_variant_builder_add(&actions, "s", busText(action).c_str());
    }
    g_variant_builder_add(&properties, "{sv}", "actions", g_variant_builder_end(&actions));
    g_variant_builder_add(&matches, "(sssida{sv})", busText(id).c_str(),
                          busText(result.item.title).c_str(), busText(iconName(result)).c_str(),
                          kCategoryRelevance, relevance, &properties);
    // The extension's order, best first.
    relevance = std::max(0.1, relevance - 0.01);
  }
  return g_variant_new("(a(sssida{sv}))", &matches);
}

// The ids are built just as in the `actions` property of a match, which lets the two be matched
// up. An action without a title shows its id instead.
GVariant* runnerActions(const std::vector<SearchAction>& actions) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sss)"));
  for (const SearchAction& action : actions) {
    const std::string id = SearchBroker::resultID(action.extension.name, action.action.id);
    const std::string title = action.action.title.empty() ? action.action.id : action.action.title;
    g_variant_builder_add(&list, "(sss)", busText(id).c_str(), busText(title).c_str(), "");
  }
  return g_variant_new("(a(sss))", &list);
}

// What KRunner is told to filter by: an extension's own declarations, or,
// for the merged runner, what every extension declares (the fewest letters,
// any of the patterns); a key only some declare is left out.
GVariant* runnerConfig(const std::vector<SearchableExtension>& extensions) {
  // Declared minimums of 3 and 2 letters give 2, and the patterns "a.*" and "b" give
  // "(?:a.*)|(?:b)". If a third extension declares neither, both keys are dropped, since a filter
  // made from the others could hold back queries that the third one would answer.
  GVariantBuilder config;
  g_variant_builder_init(&config, G_VARIANT_TYPE("a{sv}"));
  std::optional<std::uint32_t> letters;
  std::optional<std::string> pattern;
  // With no extensions the flags start out false, and the answer is an empty dictionary.
  bool allLetters = !extensions.empty();
  bool allPatterns = !extensions.empty();
  for (const SearchableExtension& extension : extensions) {
    if (extension.minLetterCount) {
      letters = letters ? std::min(*letters, *extension.minLetterCount) : *extension.minLetterCount;
    } else {
      allLetters = false;
    }
    if (extension.matchPattern) {
      // Each pattern gets a group of its own, which keeps it whole beside its neighbours.
      pattern = (pattern ? *pattern + "|" : std::string()) + "(?:" + *extension.matchPattern + ")";
    } else {
      allPatterns = false;
    }
  }
  if (allLetters && letters) {
    g_variant_builder_add(&config, "{sv}", "MinLetterCount",
                          g_variant_new_int32(static_cast<gint32>(*letters)));
  }
  if (allPatterns && pattern) {
    g_variant_builder_add(&config, "{sv}", "MatchRegex",
                          g_variant_new_string(busText(*pattern).c_str()));
  }
  return g_variant_new("(a{sv})", &config);
}

}  // namespace

// Returns true when the method is known and its reply has been sent or handed on. On false the
// reply was not used, and the caller has to answer.
bool handleSearchProviderCall(const std::string& method, MethodCall call) {
  if (method == "GetInitialResultSet" || method == "GetSubsearchResultSet") {
    // A subsearch carries the previous results at index 0 and its terms at 1. The previous results
    // are not read: the search starts afresh from the terms.
    GVariant* terms = termsChild(call.parameters, method == "GetInitialResultSet" ? 0 : 1);
    std::string text = joinedTerms(terms);
    g_variant_unref(terms);
    // The callback owns the reply and the text is already copied, so nothing in it depends on the
    // call's parameters.
    call.broker->search(call.scope, std::move(text),
                        [reply = std::move(call.reply)](std::vector<SearchResult> results) {
                          reply(resultIDs(results));
                        });
    return true;
  }
  if (method == "GetResultMetas") {
    GVariant* ids = termsChild(call.parameters, 0);
    GVariantBuilder metas;
    g_variant_builder_init(&metas, G_VARIANT_TYPE("aa{sv}"));
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    const gchar* id = nullptr;
    while (g_variant_iter_next(&iter, "&s", &id)) {
      // An id the broker does not know is skipped, so the answer may hold fewer entries than were
      // asked for.
      auto result = call.broker->result(id);
      // An id of another scope is unknown here.
      if (!result || (call.scope && result->extension.name != *call.scope)) continue;
      g_variant_builder_add_value(&metas, resultMeta(*result));
    }
    g_variant_unref(ids);
    call.reply(g_variant_new("(aa{sv})", &metas));
    return true;
  }
  if (method == "ActivateResult") {
    const std::string id = stringChild(call.parameters, 0);
    GVariant* terms = termsChild(call.parameters, 1);
    std::string text = joinedTerms(terms);
    g_variant_unref(terms);
    auto parts = SearchBroker::splitResultID(id);
    // An id that cannot be split, or one from outside the scope, activates nothing but still gets
    // the same empty reply.
    if (parts && (!call.scope || parts->first == *call.scope)) {
      // The reply below does not wait for the outcome, which the empty callback drops.
      call.broker->activate(id, std::nullopt, std::move(text), [](bool) {});
    }
    call.reply(g_variant_new("()"));
    return true;
  }
  if (method == "LaunchSearch") {
    GVariant* terms = termsChild(call.parameters, 0);
    std::string text = joinedTerms(terms);
    g_variant_unref(terms);
    // The launcher may be an empty function; the call is answered in either case.
    if (call.launch) call.launch(call.scope, std::move(text));
    call.reply(g_variant_new("()"));
    return true;
  }
  return false;
}

// Follows the same contract as `handleSearchProviderCall`: false means the reply is still unused.
bool handleRunnerCall(const std::string& method, MethodCall call) {
  if (method == "Match") {
    std::string text = stringChild(call.parameters, 0);
    // An extension with a runner file of its own (nimbrel install writes
    // one) answers there, not in the merged runner too.
    SearchBroker::Skip ownRunner;
    // An empty predicate skips no extension. It stays empty for a scoped call, which asks for
    // exactly that extension, and when there is no directory for runner files.
    if (!call.scope) {
      if (auto directory = runnerFileDirectory()) {
        // Keeps its own copy of the directory, as the local one is gone once this block ends.
        ownRunner = [directory = *directory](const SearchableExtension& extension) {
          std::error_code error;
          // The overload with an error code does not throw; if the check fails it returns false,
          // and the extension stays in the merged runner.
          return std::filesystem::exists(directory / runnerFileName(extension.name), error);
        };
      }
    }
    call.broker->search(
        call.scope, std::move(text),
        [reply = std::move(call.reply)](std::vector<SearchResult> results) {
          reply(runnerMatches(results));
        },
        ownRunner);
    return true;
  }
  if (method == "Actions") {
    call.reply(runnerActions(call.broker->actions(call.scope)));
    return true;
  }
  if (method == "Run") {
    const std::string matchID = stringChild(call.parameters, 0);
    const std::string actionID = stringChild(call.parameters, 1);
    auto match = SearchBroker::splitResultID(matchID);
    std::optional<std::string> action;
    // A match id has to split into its parts and, on a scoped runner, name that extension.
    bool known = match && (!call.scope || match->first == *call.scope);
    if (known && !actionID.empty()) {
      // Action ids name their extension as result ids do.
      auto parts = SearchBroker::splitResultID(actionID);
      // The action must belong to the match's own extension. A match from one extension with an
      // action from another activates nothing, rather than running the match without its action.
      known = parts && parts->first == match->first;
      // The broker gets the bare action id, without the extension's name. An empty `actionID`
      // leaves `action` unset.
      if (known) action = parts->second;
    }
    if (known) call.broker->activate(matchID, std::move(action), std::string(), [](bool) {});
    call.reply(g_variant_new("()"));
    return true;
  }
  if (method == "Config") {
    call.reply(runnerConfig(call.broker->extensions(call.scope)));
    return true;
  }
  if (method == "Teardown") {
    call.broker->teardown(call.scope);
    call.reply(g_variant_new("()"));
    return true;
  }
  return false;
}

// Gives a call that has no real answer an empty one of the type its caller expects. The `@`
// annotations are needed because an empty array does not show its element type, and the trailing
// comma makes a tuple of one element.
GVariant* emptyAnswer(const std::string& interface, const std::string& method) {
  if (interface == "org.gnome.Shell.SearchProvider2") {
    if (method == "GetInitialResultSet" || method == "GetSubsearchResultSet") {
      return g_variant_new_parsed("(@as [],)");
    }
    if (method == "GetResultMetas") return g_variant_new_parsed("(@aa{sv} [],)");
  }
  if (interface == "org.kde.krunner1") {
    if (method == "Match") return g_variant_new_parsed("(@a(sssida{sv}) [],)");
    if (method == "Actions") return g_variant_new_parsed("(@a(sss) [],)");
    if (method == "Config") return g_variant_new_parsed("(@a{sv} {},)");
  }
  // Fits the methods without out arguments, such as Run or LaunchSearch, and also serves names not
  // listed above.
  return g_variant_new("()");
}

}  // namespace nimbrel::bridge
