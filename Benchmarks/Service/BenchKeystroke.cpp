// bench_keystroke: from a key to the new list. An extension shows N items
// with an onFilter that returns the items whose title or subtitle holds the
// text; the host app (this program) sends each filter text as the list's
// "filter" callback and stamps the arrival of the next "ui.showList". The
// reference is node doing the same filter, MessagePack encoding and socket
// send (keystroke-reference.js beside this file, run with the system's
// node): the same text goes to it as the same link message, and the time
// runs to its answer decoded here. Texts go to the two in turns, after a
// warm-up of each, and each answer's item count is checked against the
// other's.
//
//   bench_keystroke [--texts N] [--items 1000|10000|100000] [--summary <file>]
//
// At 1,000, 10,000 and 100,000 items (a fifth of the texts at 100,000):
// "keystroke.<n>.p50_ms", "keystroke.<n>.p99_ms", "keystroke.<n>.node_p50_ms",
// "keystroke.<n>.node_p99_ms", "keystroke.<n>.p50_ratio",
// "keystroke.<n>.p99_ratio", and "keystroke.load".
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Benchmarks/Link/RawPingPong.h"
#include "Benchmarks/Service/ServiceBench.h"
#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "Benchmarks/Support/MachineLoad.h"
#include "Link/LinkMessage.h"
#include "Link/MessageDecoder.h"
#include "XPCProtocols/XPCExtensionAPIProtocol+Link.h"

extern char** environ;

namespace {

using namespace nimbrel;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kProgram = "bench_keystroke";
constexpr int kWarmUpTexts = 10;

[[noreturn]] void fail(const std::string& message) { bench::failBenchmark(kProgram, message); }

double milliseconds(SteadyClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The texts typed, in turn: whole lists, a tenth, an eighth, a few.
const std::vector<std::string> kTexts = {"item", "1", "echo", "item 4", "e", "77", "ITEM 2", "o"};

std::string extensionScript(int count) {
  return "const WORDS = [\"alpha\", \"bravo\", \"charlie\", \"delta\", \"echo\", \"foxtrot\",\n"
         "  \"golf\", \"hotel\"];\n"
         "NimbrelExtension.main(async (nimbrel) => {\n"
         "  const items = [];\n"
         "  for (let i = 0; i < " +
         std::to_string(count) +
         "; i++) {\n"
         "    items.push({id: String(i), title: \"Item \" + i, subtitle: WORDS[i % "
         "WORDS.length]});\n"
         "  }\n"
         "  const filter = (text) => {\n"
         "    const wanted = text.toLowerCase();\n"
         "    return items.filter((item) =>\n"
         "      item.title.toLowerCase().includes(wanted) || item.subtitle.includes(wanted));\n"
         "  };\n"
         "  await nimbrel.showList(items, {onFilter: filter});\n"
         "});";
}

std::size_t itemCount(const Dictionary& arguments) {
  const Value* items = arguments.find("items");
  return items != nullptr && items->arrayValue() != nullptr ? items->arrayValue()->size() : 0;
}

// The host app: answers every call at once and hands out each shown list
// (its callback id, item count and arrival) in order.
class ListHost final : public XPCNimbrelAPIProtocol {
 public:
  struct Shown {
    std::string callbackId;
    std::size_t items = 0;
    SteadyClock::time_point time;
  };

  explicit ListHost(std::string logs) : logs_(std::move(logs)) {}

  void ping() override {}
  void dispatchMessage(ExtensionCall call, DispatchMessageCompletion completion) override {
    const auto now = SteadyClock::now();
    const bool shown = call.nameSpace == "ui" && call.method == "showList";
    completion(Value(true));
    if (!shown) return;
    std::lock_guard lock(mutex_);
    lists_.push_back({call.callbackId, itemCount(call.arguments), now});
    condition_.notify_all();
  }

  Shown next() {
    std::unique_lock lock(mutex_);
    if (!condition_.wait_for(lock, bench::kServiceTimeout, [&] { return !lists_.empty(); })) {
      fail("the extension showed no list (" + logs_ + "/extension-host.log tells why)");
    }
    Shown shown = std::move(lists_.front());
    lists_.pop_front();
    return shown;
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  std::deque<Shown> lists_;
  const std::string logs_;
};

// The node reference, on one end of a socket pair as fd 3.
class NodeReference {
 public:
  explicit NodeReference(int count) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fail("socketpair");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const std::string script = KEYSTROKE_REFERENCE_PATH;
    const std::string items = std::to_string(count);
    const char* arguments[] = {"node", script.c_str(), items.c_str(), nullptr};
    const int spawned = ::posix_spawnp(&pid_, "node", &actions, nullptr,
                                       const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) fail("cannot start node");
    fd_ = fds[0];
  }
  ~NodeReference() {
    ::close(fd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // Sends `text` as the list's filter callback; the answer's item count and
  // the time to it, decoded.
  std::pair<std::size_t, double> type(const std::string& text) {
    Data message;
    (void)appendLinkMessage(
        message, LinkMessage::notification(
                     "callback", {Value("ID"), Value("filter"), Value(text), Value("once"), {}}));
    const auto start = SteadyClock::now();
    if (!bench::writeAll(fd_, message.data(), message.size())) fail("node went away");
    for (;;) {
      auto next = decoder_.next();
      if (!next) fail("node's answer: " + next.error().description());
      if (*next) {
        const double elapsed = milliseconds(SteadyClock::now() - start);
        const LinkMessage& answer = **next;
        std::size_t items = 0;
        if (answer.params.size() > 2) {
          if (const Dictionary* arguments = answer.params[2].dictionaryValue()) {
            items = itemCount(*arguments);
          }
        }
        return {items, elapsed};
      }
      std::uint8_t* room = decoder_.prepare(1 << 16);
      const ssize_t got = ::read(fd_, room, 1 << 16);
      if (got <= 0) fail("node went away");
      decoder_.commit(static_cast<std::size_t>(got));
    }
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  MessageDecoder decoder_;
};

struct SizeFigures {
  double p50 = 0, p99 = 0, nodeP50 = 0, nodeP99 = 0;
};

SizeFigures measure(int count, int texts, const std::string& logs) {
  auto host = std::make_shared<ListHost>(logs);
  auto connection = bench::connectToService(kProgram, host);
  XPCExtensionAPIProxy service(connection->remoteObjectProxy());
  service.loadPackage(bench::servicePackageData(extensionScript(count)));
  ListHost::Shown shown = host->next();
  if (shown.items != static_cast<std::size_t>(count)) fail("the first list is not whole");
  NodeReference node(count);

  std::vector<double> times;
  std::vector<double> nodeTimes;
  for (int i = -kWarmUpTexts; i < texts; ++i) {
    const std::string& text = kTexts[static_cast<std::size_t>(i + kWarmUpTexts) % kTexts.size()];
    const auto start = SteadyClock::now();
    service.callback(shown.callbackId, "filter", Value(text), "once", std::nullopt);
    shown = host->next();
    const double elapsed = milliseconds(shown.time - start);
    const auto [nodeItems, nodeElapsed] = node.type(text);
    if (nodeItems != shown.items) {
      fail("\"" + text + "\": the extension showed " + std::to_string(shown.items) +
           " items, node " + std::to_string(nodeItems));
    }
    if (i < 0) continue;
    times.push_back(elapsed);
    nodeTimes.push_back(nodeElapsed);
  }
  service.close();
  connection->invalidate();
  return {bench::median(times), bench::percentile(times, 99), bench::median(nodeTimes),
          bench::percentile(nodeTimes, 99)};
}

bench::BenchResult run(int texts, int only) {
  const auto directories = bench::makeServiceDirectories(kProgram);
  // One connection holds the service for the whole run: it exits at once
  // when its last connection ends, and a size's connect could meet it
  // exiting.
  auto holder = std::make_shared<ListHost>(directories.logs);
  auto holding = bench::connectToService(kProgram, holder);
  XPCExtensionAPIProxy(holding->remoteObjectProxy()).loadPackage(bench::servicePackageData(""));
  bench::Figures figures;
  for (const int count : {1'000, 10'000, 100'000}) {
    if (only != 0 && count != only) continue;
    const int rounds = count >= 100'000 ? std::max(10, texts / 5) : texts;
    const SizeFigures size = measure(count, rounds, directories.logs);
    std::printf(
        "%6d items, %d texts: p50 %.2f ms, p99 %.2f ms; node p50 %.2f ms, p99 %.2f ms; "
        "ratio p50 %.2f, p99 %.2f\n",
        count, rounds, size.p50, size.p99, size.nodeP50, size.nodeP99, size.p50 / size.nodeP50,
        size.p99 / size.nodeP99);
    const std::string prefix = "keystroke." + std::to_string(count) + ".";
    figures.push_back({prefix + "p50_ms", size.p50});
    figures.push_back({prefix + "p99_ms", size.p99});
    figures.push_back({prefix + "node_p50_ms", size.nodeP50});
    figures.push_back({prefix + "node_p99_ms", size.nodeP99});
    figures.push_back({prefix + "p50_ratio", size.p50 / size.nodeP50});
    figures.push_back({prefix + "p99_ratio", size.p99 / size.nodeP99});
  }
  if (bench::oneMinuteLoad() >= 1) {
    std::printf("note: load average >= 1; the figures are not from a quiet machine\n");
  }
  figures.push_back({"keystroke.load", bench::oneMinuteLoad()});
  XPCExtensionAPIProxy(holding->remoteObjectProxy()).close();
  holding->invalidate();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int texts = 100;
  int only = 0;
  return bench::runBenchmark(
      argc, argv, kProgram, bench::BenchOptions().integer("texts", texts).integer("items", only, 0),
      [&] { return run(texts, only); });
}
