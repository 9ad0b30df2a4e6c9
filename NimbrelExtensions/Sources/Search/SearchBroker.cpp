/*
 * Spreads one search text over a session per searchable extension and gathers the items into a
 * single answer, ordered by extension name. `sessions` brings the kept sessions in line with the
 * source on every search, whereas `result`, `activate` and `actions` use only those already kept,
 * so they find nothing for an extension before its first search. `mutex_` guards the map of
 * sessions; the searching itself runs on each session's own queue.
 */
#include "Search/SearchBroker.h"

#include <algorithm>
#include <utility>

namespace nimbrel {
namespace {

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped: "né" has three bytes
    // and counts as 2.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

SearchBroker::SearchBroker(SearchableExtensionSource source, SearchConnector connector,
                           Options options)
    : source_(std::move(source)), connector_(std::move(connector)), options_(std::move(options)) {}

SearchBroker::~SearchBroker() {
  // All sessions are told to end before any is waited for, so they wind down side by side.
  for (auto& [name, session] : sessions_) session->end();
  for (auto& [name, session] : sessions_) session->waitForQueue();
}

std::string SearchBroker::resultID(std::string_view extension, std::string_view itemID) {
  std::string id(extension);
  id += '/';
  id += itemID;
  return id;
}

// Splits at the first slash, so an item id may contain slashes but an extension name may not:
// "notes/a/b" gives "notes" and "a/b". An empty item id is accepted, an empty extension name is
// not.
std::optional<std::pair<std::string, std::string>> SearchBroker::splitResultID(
    std::string_view id) {
  const auto slash = id.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  return std::pair<std::string, std::string>(id.substr(0, slash), id.substr(slash + 1));
}

std::vector<SearchableExtension> SearchBroker::extensions(const std::optional<std::string>& scope) {
  std::vector<SearchableExtension> found;
  for (SearchableExtension& extension : source_()) {
    if (!scope || extension.name == *scope) found.push_back(std::move(extension));
  }
  return found;
}

std::vector<std::shared_ptr<ExtensionSearchSession>> SearchBroker::sessions(
    const std::optional<std::string>& scope) {
  // The source is asked before the lock is taken, so a slow one does not hold up the other
  // methods. The sorting sets the order of the parts in `search`.
  std::vector<SearchableExtension> current = source_();
  std::sort(current.begin(), current.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<std::shared_ptr<ExtensionSearchSession>> chosen;
  const std::lock_guard lock(mutex_);
  std::map<std::string, std::shared_ptr<ExtensionSearchSession>> kept;
  for (const SearchableExtension& extension : current) {
    auto existing = sessions_.find(extension.name);
    std::shared_ptr<ExtensionSearchSession> session;
    // A session is reused only while its extension compares equal; a changed one gets a new
    // session under the same name. The scope limits what is returned, not what is kept.
    if (existing != sessions_.end() && existing->second->extension() == extension) {
      session = std::move(existing->second);
      sessions_.erase(existing);
    } else {
      session = ExtensionSearchSession::make(extension, connector_, options_.budget,
                                             options_.builtInAction);
    }
    if (!scope || extension.name == *scope) chosen.push_back(session);
    kept.emplace(extension.name, std::move(session));
  }
  // What is left has vanished or changed: let it go.
  for (auto& [name, session] : sessions_) session->end();
  sessions_ = std::move(kept);
  return chosen;
}

std::shared_ptr<ExtensionSearchSession> SearchBroker::session(const std::string& name) {
  const std::lock_guard lock(mutex_);
  auto found = sessions_.find(name);
  return found == sessions_.end() ? nullptr : found->second;
}

void SearchBroker::search(const std::optional<std::string>& scope, std::string text, Answer answer,
                          const Skip& skip) {
  auto chosen = sessions(scope);
  // A text shorter than an extension wants is not worth its time.
  const std::size_t letters = codePointCount(text);
  std::erase_if(chosen, [letters, &skip](const auto& session) {
    const SearchableExtension& extension = session->extension();
    // An extension that wants 3 letters is left out for "né"; one without a minimum is never left
    // out for length.
    return letters < extension.minLetterCount.value_or(0) || (skip && skip(extension));
  });
  if (chosen.empty()) return answer({});
  // The parts, in the order of the names, filled as they come.
  struct Gathering {
    std::mutex mutex;
    std::vector<std::vector<SearchResult>> parts;
    std::size_t left = 0;
    Answer answer;
  };
  auto gathering = std::make_shared<Gathering>();
  gathering->parts.resize(chosen.size());
  // Set in full before the first query goes out, since answers may arrive on other queues while
  // the loop is still asking.
  gathering->left = chosen.size();
  gathering->answer = std::move(answer);
  for (std::size_t index = 0; index < chosen.size(); ++index) {
    const SearchableExtension extension = chosen[index]->extension();
    chosen[index]->query(text, [gathering, index, extension](std::vector<ListItem> items) {
      Answer done;
      std::vector<SearchResult> results;
      {
        const std::lock_guard lock(gathering->mutex);
        auto& part = gathering->parts[index];
        for (ListItem& item : items) part.push_back({extension, std::move(item)});
        // Relies on every session answering exactly once: one missing answer would hold back the
        // whole result. The last to arrive joins the parts, whatever order they came in.
        if (--gathering->left > 0) return;
        for (auto& each : gathering->parts) {
          for (auto& result : each) results.push_back(std::move(result));
        }
        done = std::move(gathering->answer);
      }
      // Called after the lock is released, on the queue of the session that answered last.
      done(std::move(results));
    });
  }
}

// Reads only what sessions remember, so it neither starts an extension nor waits for one.
std::optional<SearchResult> SearchBroker::result(std::string_view id) {
  auto parts = splitResultID(id);
  if (!parts) return std::nullopt;
  auto found = session(parts->first);
  if (!found) return std::nullopt;
  auto item = found->knownItem(parts->second);
  if (!item) return std::nullopt;
  return SearchResult{found->extension(), std::move(item->item)};
}

void SearchBroker::activate(std::string_view id, std::optional<std::string> actionID,
                            std::string text, ExtensionSearchSession::Done done) {
  auto parts = splitResultID(id);
  auto found = parts ? session(parts->first) : nullptr;
  if (!found) return done(false);
  found->activate(parts->second, std::move(actionID), std::move(text), std::move(done));
}

// The sessions are copied out first, so `mutex_` is not held while each one's own lock is taken.
// An action id used by two extensions appears once for each.
std::vector<SearchAction> SearchBroker::actions(const std::optional<std::string>& scope) {
  std::vector<std::shared_ptr<ExtensionSearchSession>> chosen;
  {
    const std::lock_guard lock(mutex_);
    for (auto& [name, session] : sessions_) {
      if (!scope || name == *scope) chosen.push_back(session);
    }
  }
  std::vector<SearchAction> found;
  for (const auto& session : chosen) {
    for (ItemAction& action : session->knownActions()) {
      found.push_back({session->extension(), std::move(action)});
    }
  }
  return found;
}

// The ended sessions stay in the map with their remembered items, and a later search starts their
// extensions again.
void SearchBroker::teardown(const std::optional<std::string>& scope) {
  const std::lock_guard lock(mutex_);
  for (auto& [name, session] : sessions_) {
    if (!scope || name == *scope) session->end();
  }
}

}  // namespace nimbrel
