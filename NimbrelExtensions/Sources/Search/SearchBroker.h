#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "API/ListModel.h"
#include "Search/ExtensionSearchSession.h"
#include "Search/SearchLink.h"
#include "Search/SearchableExtension.h"

namespace nimbrel {

// One result of a search: the item and the extension it comes from.
struct SearchResult {
  SearchableExtension extension;
  ListItem item;
};

// An action beyond the default that items of an extension offer.
struct SearchAction {
  SearchableExtension extension;
  ItemAction action;
};

// Desktop search over the searchable extensions: one `ExtensionSearchSession`
// per extension, made on its first search and let go when the extension is
// no longer among the source's. A search goes to every extension in scope at
// once (but those whose "searchMinLetters" the text does not reach) and is
// answered when each has answered its part (each within the
// budget, so the whole within the budget too), the extensions' results in
// the order of their names.
//
// Result ids are "<extension name>/<item id>" (names hold no "/"), so an id
// says which extension to ask; an id of an extension that went away, or
// that never was, finds nothing.
//
// Thread-safe: operations may be called from any thread; answers come on
// the sessions' queues.
class SearchBroker {
 public:
  struct Options {
    std::chrono::milliseconds budget{250};
    ExtensionSearchSession::BuiltInAction builtInAction;
  };
  using Answer = std::function<void(std::vector<SearchResult> results)>;

  SearchBroker(SearchableExtensionSource source, SearchConnector connector, Options options);
  // Lets every extension go and waits until their sessions have answered
  // what they still had (but the session whose answer drops the broker).
  ~SearchBroker();
  SearchBroker(const SearchBroker&) = delete;
  SearchBroker& operator=(const SearchBroker&) = delete;

  // "<extension>/<item id>", and its parts; nothing for a text without "/".
  static std::string resultID(std::string_view extension, std::string_view itemID);
  static std::optional<std::pair<std::string, std::string>> splitResultID(std::string_view id);

  // The extensions in `scope` (every one when absent; none for an unknown
  // name), read afresh from the source.
  std::vector<SearchableExtension> extensions(const std::optional<std::string>& scope);

  // Searches the extensions in `scope` for `text` (see above), leaving out
  // those `skip` says no to (when given).
  using Skip = std::function<bool(const SearchableExtension& extension)>;
  void search(const std::optional<std::string>& scope, std::string text, Answer answer,
              const Skip& skip = {});

  // The result with `id` among the items its extension showed lately.
  std::optional<SearchResult> result(std::string_view id);

  // Does the action `actionID` (the default when absent) of result `id`,
  // asking its extension for `text` again if its list moved on (see
  // `ExtensionSearchSession::activate`). `done` tells whether it was done;
  // an unknown id is not.
  void activate(std::string_view id, std::optional<std::string> actionID, std::string text,
                ExtensionSearchSession::Done done);

  // The actions beyond their default that the items of the extensions in
  // `scope` offered lately, each extension's in the order first seen.
  std::vector<SearchAction> actions(const std::optional<std::string>& scope);

  // Lets the extensions in `scope` go (their next search starts them again).
  void teardown(const std::optional<std::string>& scope);

 private:
  // The sessions of the extensions in `scope`, after bringing the table in
  // line with the source.
  std::vector<std::shared_ptr<ExtensionSearchSession>> sessions(
      const std::optional<std::string>& scope);
  std::shared_ptr<ExtensionSearchSession> session(const std::string& name);

  const SearchableExtensionSource source_;
  const SearchConnector connector_;
  const Options options_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ExtensionSearchSession>> sessions_;
};

}  // namespace nimbrel
