// bench_service: the extension-host service as the host app meets it.
//
//   bench_service [--rounds N] [--extensions N] [--calls N] [--summary <file>]
//
// Cold start: from a client's connect with no service running (the connect
// starts it through the socket) to the service's log line "JS environment
// initialized" for the package sent right after connecting, against
// `node -e` printing one line (spawn to the line read), rounds of the two
// alternating. Goal: the service's median at most 0.3 of node's.
//
// Idle extensions: one service with one connected, started extension, then
// N more; the growth of its resident memory divided by N. Goal: at most 1 MB
// per extension.
//
// Warm, with the service already running (one idle extension holds it):
//   - a JavaScript call round trip: an extension awaits `nimbrel.ping()`
//     --calls times in a row; the host answers at once and stamps each
//     arrival, so the time between two arrivals is one whole trip (host
//     answer -> service -> the extension's JavaScript completion -> the next
//     call -> host). Against the raw Unix-socket ping-pong of bench_link,
//     measured in the same run, in five stretches taking turns with it (the
//     stretch of the median ratio is reported). Goal: at most 2 times raw;
//   - the same with 64 calls in flight, in calls per second, beside the
//     link's own pings to the service, 64 in flight (goal: at least a sixth
//     of their rate), with the system calls of both processes per call
//     counted by the kernel (goal: at most 1 together);
//   - keepAlive callbacks delivered from the host into one JavaScript
//     handler, per second;
//   - connect and load to "JS environment initialized" (goal: median at
//     most 3 ms), each start into a settled service (a pause before each,
//     as between a user's starts: the service makes the next engine after a
//     start, not during it); the same back to back is printed beside it;
//   - a whole `nimbrel run hello --json` beside `node -e`.
//
// Cycles (--cycles N, default 10,000): N times connect, load an extension
// that makes one call, wait for its start, close, against one service held
// by an idle extension; the growth of the service's resident memory per
// cycle after the first 1,000 (the slope through a reading every 100
// cycles; goal: under 1 KB), the size of its log files at the end (goal:
// under 20 MB), and the service's CPU time per cycle after the first 1,000.
//
// Every service runs in a private runtime, state and defaults directory, and
// exits when idle. With --summary, merges "service.cold_start_ms",
// "service.node_start_ms", "service.cold_start_ratio",
// "service.cold_start_cpu_ms", "service.node_start_cpu_ms" (CPU time used by
// then, all threads), "service.cold_start_page_faults",
// "service.node_start_page_faults" (page faults by then),
// "service.idle_extension_rss_mb",
// "service.js_round_trip_median_us", "service.js_round_trip_p99_us",
// "service.raw_median_us", "service.js_round_trip_ratio",
// "service.js_pipelined_calls_per_s", "service.link_pipelined_pings_per_s" (the
// link's own pings to the service, 64 in flight), "service.js_pipelined_link_ratio",
// "service.syscalls_per_call_service",
// "service.syscalls_per_call_host" (system calls per call with 64 in flight,
// counted by the kernel: `perf stat -e raw_syscalls:sys_enter` on the service
// and on this process, the host app, whose own dispatcher answers and logs
// the calls into a log file as the host app does; -1 where perf cannot
// count), "service.keepalive_callbacks_per_s",
// "service.warm_start_ms", "service.warm_start_back_to_back_ms",
// "service.run_hello_warm_ms",
// "service.node_run_ms", "service.run_hello_node_ratio",
// "service.cycle_rss_growth_bytes", "service.cycle_log_mb", "service.cycle_cpu_ms"
// and "service.load"
// into that JSON object file (created when missing).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "API/NimbrelAPI.h"
#include "API/XPCNimbrelAPI.h"
#include "Benchmarks/Link/RawPingPong.h"
#include "Benchmarks/Service/ServiceBench.h"
#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "Benchmarks/Support/MachineLoad.h"
#include "Benchmarks/Support/SystemCallCount.h"
#include "JSON/JSONParser.h"
#include "Link/Connection.h"
#include "Link/LinkDiagnostics.h"
#include "Link/ServicePaths.h"
#include "Logging/CappedLogFile.h"
#include "Logging/ConsoleOutput.h"
#include "Logging/GatheringLogWriter.h"
#include "Logging/LoggingSystem.h"
#include "Logging/SimpleLogHandler.h"
#include "Process/ProcessRunner.h"
#include "ServiceTestSupport/ServiceProcesses.h"
#include "XPCProtocols/XPCExtensionAPIProtocol+Link.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol+Link.h"

extern char** environ;

namespace {

using namespace nimbrel;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kTimeout = std::chrono::seconds(30);
constexpr const char* kStarted = "]: JS environment initialized";

// An extension that shows a list and waits for filter texts: connected and
// idle once started.
constexpr const char* kIdleExtension =
    "NimbrelExtension.main(async (nimbrel) => {\n"
    "  await nimbrel.showList([{id: \"1\", title: \"One\", subtitle: \"first\"}],\n"
    "                         {onFilter: (text) => {}});\n"
    "});";

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "bench_service: %s\n", message.c_str());
  std::exit(1);
}

double milliseconds(SteadyClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

Data packageData(const std::string& entryPoint) { return bench::servicePackageData(entryPoint); }

// The host app's exported object: answers every message at once.
class AnsweringHost final : public XPCNimbrelAPIProtocol {
 public:
  void ping() override {}
  void dispatchMessage(ExtensionCall, DispatchMessageCompletion completion) override {
    completion(Value(true));
  }
};

// Counts log lines holding a text as the service appends them, woken by
// inotify on the log's directory.
class LogWatcher {
 public:
  LogWatcher(std::string directory, std::string file)
      : path_(directory + "/" + file), fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, directory.c_str(), IN_MODIFY | IN_CREATE) < 0) {
      fail("inotify on " + directory);
    }
  }
  ~LogWatcher() { ::close(fd_); }

  // Waits until `count` lines holding `text` have been appended since
  // construction; false on time-out.
  bool waitForLines(const std::string& text, std::size_t count) {
    const auto deadline = SteadyClock::now() + kTimeout;
    for (;;) {
      readNewLines(text);
      if (found_ >= count) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) > 0) {
        char events[4096];
        while (::read(fd_, events, sizeof events) > 0) {
        }
      }
    }
  }
  void skipExisting() {
    std::error_code error;
    offset_ = std::filesystem::exists(path_, error) ? std::filesystem::file_size(path_, error) : 0;
    partial_.clear();
    found_ = 0;
  }

 private:
  void readNewLines(const std::string& text) {
    std::ifstream file(path_, std::ios::binary);
    if (!file) return;
    // A log that was rotated or truncated starts again from its beginning.
    file.seekg(0, std::ios::end);
    if (static_cast<std::uintmax_t>(file.tellg()) < offset_) {
      offset_ = 0;
      partial_.clear();
    }
    file.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    offset_ += chunk.size();
    partial_ += chunk;
    std::size_t start = 0;
    for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos;
         start = end + 1) {
      if (std::string_view(partial_).substr(start, end - start).find(text) !=
          std::string_view::npos) {
        ++found_;
      }
    }
    partial_.erase(0, start);
  }

  std::string path_;
  int fd_;
  std::uintmax_t offset_ = 0;
  std::string partial_;
  std::size_t found_ = 0;
};

// The running service processes of this benchmark's runtime directory.
std::vector<pid_t> servicePids(const std::string& runtimeDirectory) {
  return nimbrel::testing::servicePids(EXTENSION_HOST_PATH, runtimeDirectory);
}

bool waitForExit(pid_t pid) {
  return nimbrel::testing::waitForExit(
      pid, std::chrono::duration_cast<std::chrono::milliseconds>(kTimeout));
}

// CPU time used so far by the live threads of `pid`, in ms.
double cpuMilliseconds(pid_t pid) {
  double total = 0;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double nanoseconds = 0;
    if (schedstat >> nanoseconds) total += nanoseconds / 1e6;
  }
  return total;
}

// Page faults of `pid` so far (minor and major, all threads, those that
// ended too).
double pageFaults(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in parentheses and may hold
  // anything: state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt,
  // majflt.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string skipped;
  for (int i = 0; i < 7; ++i) fields >> skipped;
  double minor = 0;
  double childMinor = 0;
  double major = 0;
  fields >> minor >> childMinor >> major;
  return minor + major;
}

// The threads of `pid`.
double threadCount(pid_t pid) {
  std::error_code error;
  double count = 0;
  for ([[maybe_unused]] const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    ++count;
  }
  return count;
}

// Resident memory of `pid` in kB.
double residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr);
  }
  fail("no VmRSS for " + std::to_string(pid));
}

// A host-app connection that has sent one package.
struct Client {
  std::shared_ptr<Connection> connection;

  static Client connectAndLoad(const Data& package) {
    Client client;
    client.connection = bench::connectToService("bench_service", std::make_shared<AnsweringHost>());
    XPCExtensionAPIProxy(client.connection->remoteObjectProxy()).loadPackage(package);
    return client;
  }
  void end() {
    XPCExtensionAPIProxy(connection->remoteObjectProxy()).close();
    connection->invalidate();
  }
};

// Spawn to the first line read from `node -e`; its CPU time goes to `cpu`,
// its page faults to `faults`.
double nodeStartMilliseconds(double& cpu, double& faults) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  const char* arguments[] = {"node", "-e", "console.log('ready')", nullptr};
  const auto start = SteadyClock::now();
  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, "node", &actions, nullptr, const_cast<char* const*>(arguments), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) fail("cannot start node");
  std::string text;
  char buffer[256];
  while (text.find('\n') == std::string::npos) {
    const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
    if (count <= 0) fail("node printed no line");
    text.append(buffer, static_cast<std::size_t>(count));
  }
  const auto elapsed = SteadyClock::now() - start;
  ::close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  cpu = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
  faults = static_cast<double>(usage.ru_minflt + usage.ru_majflt);
  return milliseconds(elapsed);
}

using Directories = bench::ServiceDirectories;

Directories makeDirectories() { return bench::makeServiceDirectories("bench_service"); }

// Whether a socket bound to `path` still listens, read from the kernel's
// table of Unix sockets (without connecting to it, which would count as a
// client).
bool socketListens(const std::string& path) {
  constexpr const char* kListening = "00010000";
  std::ifstream table("/proc/net/unix");
  for (std::string line; std::getline(table, line);) {
    // Num RefCount Protocol Flags Type St Inode Path
    std::istringstream fields(line);
    std::string number, references, protocol, flags, type, state, inode, boundPath;
    if (fields >> number >> references >> protocol >> flags >> type >> state >> inode >>
            boundPath &&
        flags == kListening && boundPath == path) {
      return true;
    }
  }
  return false;
}

// Waits until no service of this run is left, its socket included: a
// process in its exit has no executable in /proc any more (servicePids
// misses it) while its listening socket still takes connections, into a
// backlog that closes with it.
void waitForNoService(const Directories& directories) {
  for (const pid_t pid : servicePids(directories.runtime)) {
    if (!waitForExit(pid)) fail("the service did not exit when idle");
  }
  const auto socket = serviceSocketPath(EXTENSION_HOST_SERVICE_NAME);
  if (!socket) fail(socket.error().description());
  const auto deadline = SteadyClock::now() + kTimeout;
  while (socketListens(*socket)) {
    if (SteadyClock::now() > deadline) fail("the service's socket still listens after its exit");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The host app's side of the JavaScript benchmarks: answers every call at
// once, stamps the arrival of each debug.ping, and reports the texts of
// debug.log calls and the callback id of a shown list as events.
class ScriptedHost final : public XPCNimbrelAPIProtocol {
 public:
  struct Event {
    std::string text;
    SteadyClock::time_point time;
  };

  // Where pings go when set (the host app's own dispatcher, which logs each
  // one as the host app does); answered here at once otherwise.
  std::shared_ptr<XPCNimbrelAPIProtocol> pingDispatcher;

  void ping() override {}
  void dispatchMessage(ExtensionCall call, DispatchMessageCompletion completion) override {
    const auto now = SteadyClock::now();
    const std::string& namespaceName = call.nameSpace;
    const std::string& method = call.method;
    const Dictionary& arguments = call.arguments;
    if (namespaceName == "debug" && method == "ping") {
      {
        std::lock_guard lock(mutex_);
        pings_.push_back(now);
      }
      if (pingDispatcher) {
        pingDispatcher->dispatchMessage(std::move(call), std::move(completion));
      } else {
        completion(Value(true));
      }
      return;
    }
    std::string text;
    if (namespaceName == "debug" && method == "log") {
      const Value* message = arguments.find("message");
      if (message != nullptr && message->stringValue() != nullptr) text = *message->stringValue();
    } else if (namespaceName == "ui" && method == "showList") {
      text = "list " + call.callbackId;
    }
    if (text == "pause") {
      std::lock_guard lock(mutex_);
      paused_ = std::move(completion);
    } else {
      completion(Value(true));
    }
    std::lock_guard lock(mutex_);
    // The pings after "start" are the measured ones.
    if (text == "start") pings_.clear();
    events_.push_back({std::move(text), now});
    condition_.notify_all();
  }

  // The first event whose text starts with `prefix`, consumed; fails the
  // benchmark after the time-out.
  Event waitFor(const std::string& prefix) {
    std::unique_lock lock(mutex_);
    Event found;
    const bool ok = condition_.wait_for(lock, kTimeout, [&] {
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        if (it->text.starts_with(prefix)) {
          found = std::move(*it);
          events_.erase(it);
          return true;
        }
      }
      return false;
    });
    if (!ok) fail("the extension did not report \"" + prefix + "\"");
    return found;
  }
  std::vector<SteadyClock::time_point> pings() {
    std::lock_guard lock(mutex_);
    return pings_;
  }
  // Answers the extension's last "pause" log, which it awaits, so it goes
  // on.
  void resume() {
    DispatchMessageCompletion paused;
    {
      std::lock_guard lock(mutex_);
      paused = std::exchange(paused_, {});
    }
    if (!paused) fail("the extension is not paused");
    paused(Value(true));
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  std::vector<SteadyClock::time_point> pings_;
  std::vector<Event> events_;
  DispatchMessageCompletion paused_;
};

class BenchAppManager final : public NimbrelAppManager {
 public:
  std::string applicationName() const override { return "bench"; }
};

// The host app's exported object as the host app makes it: its dispatcher
// with the built-in namespaces, logging through this process's loggers.
std::shared_ptr<XPCNimbrelAPIProtocol> hostDispatcher() {
  return std::make_shared<XPCNimbrelAPI>(std::make_shared<const NimbrelAPI>(
      std::make_shared<BenchAppManager>(), std::weak_ptr<NimbrelExtensionView>()));
}

// This process's records go to a capped log file, as the host app's do.
void logToFile(const std::string& path) {
  auto file = CappedLogFile::open(path, {});
  if (!file) fail(file.error().description());
  LoggingSystem::setFactory(
      [output = ConsoleOutput(std::make_shared<GatheringLogWriter>(std::move(file).value()))](
          const Logger::Category& category, std::string_view sourceFile,
          bool isEnabled) -> std::shared_ptr<const LogHandler> {
        if (!isEnabled) return LoggingSystem::defaultFactory(category, sourceFile, isEnabled);
        return std::make_shared<const SimpleLogHandler>(category, output);
      });
}

// A host-app connection whose exported object is a ScriptedHost.
struct ScriptedClient {
  std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
  std::shared_ptr<Connection> connection;
  std::unique_ptr<XPCExtensionAPIProxy> service;

  explicit ScriptedClient(const std::string& script,
                          std::shared_ptr<XPCNimbrelAPIProtocol> pingDispatcher = nullptr) {
    host->pingDispatcher = std::move(pingDispatcher);
    connection = bench::connectToService("bench_service", host);
    service = std::make_unique<XPCExtensionAPIProxy>(connection->remoteObjectProxy());
    service->loadPackage(packageData(script));
  }
  ~ScriptedClient() {
    service->close();
    connection->invalidate();
  }
};

constexpr int kWarmUpCalls = 500;

// The pause before each settled warm start: longer than the service takes
// to make its next engine after a start.
constexpr std::chrono::milliseconds kSettle{100};

// Stretches of `calls` pings, each between a "start" and a "pause" log;
// the host answers the pause when the extension is to go on.
std::string sequentialScript(int stretches, int calls) {
  return "NimbrelExtension.main(async (nimbrel) => {\n"
         "  for (let i = 0; i < " +
         std::to_string(kWarmUpCalls) +
         "; i++) await nimbrel.ping();\n"
         "  for (let stretch = 0; stretch < " +
         std::to_string(stretches) +
         "; stretch++) {\n"
         "    await nimbrel.log(\"start\");\n"
         "    for (let i = 0; i < " +
         std::to_string(calls) +
         "; i++) await nimbrel.ping();\n"
         "    await nimbrel.log(\"pause\");\n"
         "  }\n"
         "});";
}

std::string pipelinedScript(int calls, int inFlight) {
  return "NimbrelExtension.main(async (nimbrel) => {\n"
         "  for (let i = 0; i < " +
         std::to_string(kWarmUpCalls) +
         "; i++) await nimbrel.ping();\n"
         "  await nimbrel.log(\"pause\");\n"
         "  await nimbrel.log(\"start\");\n"
         "  await new Promise((resolve) => {\n"
         "    let sent = 0, answered = 0;\n"
         "    const one = () => {\n"
         "      sent++;\n"
         "      nimbrel.ping().then(() => {\n"
         "        if (++answered === " +
         std::to_string(calls) +
         ") resolve();\n"
         "        else if (sent < " +
         std::to_string(calls) +
         ") one();\n"
         "      });\n"
         "    };\n"
         "    for (let i = 0; i < " +
         std::to_string(inFlight) +
         "; i++) one();\n"
         "  });\n"
         "  await nimbrel.log(\"done\");\n"
         "});";
}

constexpr const char* kKeepAliveScript =
    "NimbrelExtension.main(async (nimbrel) => {\n"
    "  let count = 0;\n"
    "  await nimbrel.showList([{id: \"1\", title: \"One\", subtitle: \"first\"}], {\n"
    "    onFilter: (text) => {\n"
    "      count++;\n"
    "      if (text === \"end\") nimbrel.log(\"received \" + count);\n"
    "    },\n"
    "  });\n"
    "});";

// Spawn to exit of `arguments`, in ms; fails the benchmark unless it exits 0.
double runToExit(const std::vector<std::string>& arguments) {
  ProcessLaunch launch;
  launch.program = arguments.front();
  launch.arguments.assign(arguments.begin() + 1, arguments.end());
  launch.output = OutputMode::discard;
  launch.errors = OutputMode::discard;
  const auto start = SteadyClock::now();
  auto ran = ProcessRunner::system().run(launch);
  const double elapsed = milliseconds(SteadyClock::now() - start);
  if (!ran || !ran->succeeded()) fail(arguments.front() + " failed");
  return elapsed;
}

// The stretches of the benchmark that run; all by default, one or a few with
// --only, so a profiler attached to the service sees just that stretch.
struct Phases {
  std::string only;
  bool runs(const char* name) const {
    return only.empty() ||
           ("," + only + ",").find("," + std::string(name) + ",") != std::string::npos;
  }
};

struct WarmFigures {
  double jsRoundTripMedianUs = 0;
  double jsRoundTripP99Us = 0;
  double rawMedianUs = 0;
  double pipelinedCallsPerSecond = 0;
  double linkPipelinedPingsPerSecond = 0;
  double serviceSyscallsPerCall = 0;
  double hostSyscallsPerCall = 0;
  double warmStartMs = 0;
  double warmStartBackToBackMs = 0;
  double runHelloMs = 0;
  double nodeMs = 0;
  double keepAlivePerSecond = 0;
};

// The reference of the pipelined calls: the link's own `ping` to the same
// service, 64 in flight, `calls` in all; answered by the service's link
// without JavaScript. Pings per second.
double linkPipelinedPings(XPCExtensionAPIProxy service, int calls) {
  constexpr int kInFlight = 64;
  struct Pipeline {
    explicit Pipeline(XPCExtensionAPIProxy proxy) : service(std::move(proxy)) {}
    XPCExtensionAPIProxy service;
    std::atomic<int> toSend{0};
    std::atomic<int> answered{0};
    int target = 0;
    std::mutex mutex;
    std::condition_variable done;
    void send() {
      service.ping([this](std::string) {
        if (answered.fetch_add(1) + 1 == target) {
          std::lock_guard lock(mutex);
          done.notify_all();
        }
        if (toSend.fetch_sub(1) > 0) send();
      });
    }
  } pipeline(std::move(service));
  pipeline.target = calls;
  pipeline.toSend = calls - kInFlight;
  const auto start = SteadyClock::now();
  for (int i = 0; i < kInFlight; ++i) pipeline.send();
  std::unique_lock lock(pipeline.mutex);
  if (!pipeline.done.wait_for(lock, kTimeout, [&] { return pipeline.answered.load() >= calls; })) {
    fail("the link's pipelined pings were not answered");
  }
  return calls / std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Everything measured with the service already running: one idle extension
// holds it for the whole time.
WarmFigures measureWarm(bench::RawPingPong& raw, const Data& idlePackage, LogWatcher& watcher,
                        const std::string& runtimeDirectory, int rounds, int calls,
                        const Phases& phases) {
  WarmFigures figures;
  watcher.skipExisting();
  Client holder = Client::connectAndLoad(idlePackage);
  if (!watcher.waitForLines(kStarted, 1)) fail("the holding extension did not start");

  // Sequential calls from JavaScript, each awaited, in stretches that take
  // turns with stretches of the raw round trip: this machine's pace drifts
  // within seconds, and a ratio is only fair between neighbours. The
  // stretch with the median ratio gives the figures.
  struct Stretch {
    double jsMedianUs = 0;
    double jsP99Us = 0;
    double rawMedianUs = 0;
  };
  constexpr int kStretches = 5;
  const int callsPerStretch = std::max(1, calls / kStretches);
  std::vector<Stretch> stretches;
  std::optional<ScriptedClient> sequential;
  if (phases.runs("sequential")) sequential.emplace(sequentialScript(kStretches, callsPerStretch));
  for (int stretch = 0; stretch < kStretches; ++stretch) {
    Stretch figuresOfStretch;
    if (sequential) {
      sequential->host->waitFor("pause");
      const auto pings = sequential->host->pings();
      std::vector<double> intervals;
      for (std::size_t i = 1; i < pings.size(); ++i) {
        intervals.push_back(
            std::chrono::duration<double, std::micro>(pings[i] - pings[i - 1]).count());
      }
      figuresOfStretch.jsMedianUs = bench::median(intervals);
      figuresOfStretch.jsP99Us = bench::percentile(intervals, 99);
    }
    std::vector<double> rawTimes;
    for (int i = 0; i < callsPerStretch; ++i) rawTimes.push_back(raw.round());
    figuresOfStretch.rawMedianUs = bench::median(rawTimes);
    stretches.push_back(figuresOfStretch);
    if (sequential) sequential->host->resume();
  }
  sequential.reset();
  std::sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) {
    return a.jsMedianUs / a.rawMedianUs < b.jsMedianUs / b.rawMedianUs;
  });
  const Stretch& middle = stretches[stretches.size() / 2];
  figures.jsRoundTripMedianUs = middle.jsMedianUs;
  figures.jsRoundTripP99Us = middle.jsP99Us;
  figures.rawMedianUs = middle.rawMedianUs;

  if (phases.runs("pipelined")) {
    // The host app's own dispatcher answers the pings and logs each, as in
    // the host app; the kernel counts both processes' system calls from the
    // extension's pause to its last answer.
    ScriptedClient client(pipelinedScript(calls * 4, 64), hostDispatcher());
    client.host->waitFor("pause");
    const auto pids = servicePids(runtimeDirectory);
    bench::SystemCallCount counter;
    const bool counting = pids.size() == 1 && counter.start({pids.front(), ::getpid()});
    client.host->resume();
    const auto start = client.host->waitFor("start").time;
    const auto done = client.host->waitFor("done").time;
    figures.pipelinedCallsPerSecond =
        calls * 4 / std::chrono::duration<double>(done - start).count();
    const auto counts = counting ? counter.stop() : std::nullopt;
    figures.linkPipelinedPingsPerSecond =
        linkPipelinedPings(XPCExtensionAPIProxy(holder.connection->remoteObjectProxy()), calls * 4);
    if (counts) {
      figures.serviceSyscallsPerCall = (*counts)[0] / (calls * 4);
      figures.hostSyscallsPerCall = (*counts)[1] / (calls * 4);
    } else {
      std::printf("system calls not counted: %s\n",
                  pids.size() == 1 ? counter.why().c_str() : "no single service process");
      figures.serviceSyscallsPerCall = figures.hostSyscallsPerCall = -1;
    }
  }

  if (phases.runs("keepalive")) {
    ScriptedClient client(kKeepAliveScript);
    const std::string list = client.host->waitFor("list ").text;
    const std::string id = list.substr(5);
    const int callbacks = calls * 20;
    const auto start = SteadyClock::now();
    for (int i = 0; i < callbacks; ++i) {
      client.service->callback(id, "filter", Value("x"), "keepAlive", std::nullopt);
    }
    client.service->callback(id, "filter", Value("end"), "keepAlive", std::nullopt);
    const auto received = client.host->waitFor("received ");
    if (received.text != "received " + std::to_string(callbacks + 1)) {
      fail("keepAlive callbacks lost: " + received.text);
    }
    figures.keepAlivePerSecond =
        (callbacks + 1) / std::chrono::duration<double>(received.time - start).count();
  }

  // Warm start: connect and load to "JS environment initialized", into a
  // service that has settled since the last start, then back to back.
  const auto warmStart = [&](std::chrono::milliseconds settle) {
    std::vector<double> starts;
    for (int round = 0; round < rounds && phases.runs("warm"); ++round) {
      std::this_thread::sleep_for(settle);
      watcher.skipExisting();
      const auto start = SteadyClock::now();
      Client client = Client::connectAndLoad(idlePackage);
      if (!watcher.waitForLines(kStarted, 1)) fail("the service did not start the extension");
      starts.push_back(milliseconds(SteadyClock::now() - start));
      client.end();
    }
    return bench::median(starts);
  };
  figures.warmStartMs = warmStart(kSettle);
  figures.warmStartBackToBackMs = warmStart(std::chrono::milliseconds(0));

  // A whole `nimbrel run hello --json` against the warm service, beside
  // `node -e`, alternating.
  std::vector<double> runs;
  std::vector<double> nodes;
  for (int round = 0; round < rounds && phases.runs("run"); ++round) {
    runs.push_back(runToExit({NIMBREL_PATH, "run", "hello", "--json"}));
    nodes.push_back(runToExit({"node", "-e", "console.log('ready')"}));
  }
  figures.runHelloMs = bench::median(runs);
  figures.nodeMs = bench::median(nodes);
  holder.end();
  return figures;
}

struct CycleFigures {
  double growthBytesPerCycle = 0;
  double cpuMillisecondsPerCycle = 0;
  double logMegabytes = 0;
};

// CPU time used so far by `pid`, all its threads, the ended ones included,
// in ms.
double processCpuMilliseconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which may hold spaces: state is the
  // third field, utime and stime the 14th and 15th.
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) fail("no /proc stat for " + std::to_string(pid));
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::strtod(field.c_str(), nullptr);
  }
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The least-squares slope of `ys` over `xs`.
double slope(const std::vector<double>& xs, const std::vector<double>& ys) {
  const double n = static_cast<double>(xs.size());
  double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    sumX += xs[i];
    sumY += ys[i];
    sumXX += xs[i] * xs[i];
    sumXY += xs[i] * ys[i];
  }
  const double denominator = n * sumXX - sumX * sumX;
  return denominator == 0 ? 0 : (n * sumXY - sumX * sumY) / denominator;
}

// Connect, load, one call, close, `cycles` times into one service that an
// idle extension holds. Resident memory is read every 100 cycles after the
// first 1,000: its growth per cycle is the slope through those readings,
// which a single reading's swing (a collection, the allocator giving pages
// back) moves little.
CycleFigures measureCycles(const Directories& directories, const Data& idlePackage,
                           LogWatcher& watcher, int cycles) {
  constexpr int kWarmUp = 1'000;
  constexpr int kReadingEvery = 100;
  CycleFigures figures;
  watcher.skipExisting();
  Client holder = Client::connectAndLoad(idlePackage);
  if (!watcher.waitForLines(kStarted, 1)) fail("the holding extension did not start");
  const auto pids = servicePids(directories.runtime);
  if (pids.size() != 1) fail("expected one service process");
  const Data calling = packageData(
      "NimbrelExtension.main(async (nimbrel) => { await nimbrel.ping({cycle: true}); });");
  std::vector<double> readingCycles;
  std::vector<double> readingBytes;
  double cpuAtWarmUp = 0;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    watcher.skipExisting();
    Client client = Client::connectAndLoad(calling);
    if (!watcher.waitForLines(kStarted, 1)) fail("cycle " + std::to_string(cycle) + " stalled");
    client.end();
    if (cycle == kWarmUp) cpuAtWarmUp = processCpuMilliseconds(pids.front());
    if (cycle >= kWarmUp && (cycle - kWarmUp) % kReadingEvery == 0) {
      readingCycles.push_back(cycle);
      readingBytes.push_back(residentKilobytes(pids.front()) * 1024.0);
    }
  }
  // The last engines go on their queues after their connections.
  std::this_thread::sleep_for(kSettle);
  if (cycles > kWarmUp) {
    readingCycles.push_back(cycles);
    readingBytes.push_back(residentKilobytes(pids.front()) * 1024.0);
    figures.growthBytesPerCycle = slope(readingCycles, readingBytes);
    figures.cpuMillisecondsPerCycle =
        (processCpuMilliseconds(pids.front()) - cpuAtWarmUp) / (cycles - kWarmUp);
  }
  std::error_code error;
  for (const char* name : {"extension-host.log", "extension-host.log.1"}) {
    const auto size = std::filesystem::file_size(directories.logs + "/" + name, error);
    if (!error) figures.logMegabytes += static_cast<double>(size) / (1 << 20);
  }
  holder.end();
  return figures;
}

bench::BenchResult run(int rounds, int extensions, int calls, int cycles, const Phases& phases) {
  // The raw reference's child is forked before any thread starts.
  Data rawRequest;
  Data rawResponse;
  (void)appendLinkMessage(rawRequest, LinkMessage::request(1, "ping", {}));
  (void)appendLinkMessage(rawResponse, LinkMessage::response(1, Value::Array{"pong"}));
  bench::RawPingPong raw(rawRequest, rawResponse);
  const Directories directories = makeDirectories();
  logToFile(directories.root + "/nimbrel.log");
  // Every round starts a service; only the link's warnings and errors are
  // worth a line here.
  setLinkDiagnosticsHandler([](const LinkDiagnostic& record) {
    if (record.level >= LinkDiagnostic::Level::warning)
      std::fprintf(stderr, "%s\n", record.line().c_str());
  });
  const Data package = packageData(kIdleExtension);
  LogWatcher watcher(directories.logs, "extension-host.log");

  // Cold start against node, alternating; one warm-up of each first so both
  // start from a warm page cache.
  std::vector<double> service;
  std::vector<double> node;
  std::vector<double> serviceCpu;
  std::vector<double> nodeCpus;
  std::vector<double> serviceFaults;
  std::vector<double> nodeFaults;
  for (int round = -1; round < rounds && phases.runs("cold"); ++round) {
    waitForNoService(directories);
    watcher.skipExisting();
    const auto start = SteadyClock::now();
    Client client = Client::connectAndLoad(package);
    if (!watcher.waitForLines(kStarted, 1)) fail("the service did not start the extension");
    const double elapsed = milliseconds(SteadyClock::now() - start);
    const auto pids = servicePids(directories.runtime);
    const double cpu = pids.size() == 1 ? cpuMilliseconds(pids.front()) : 0;
    const double faults = pids.size() == 1 ? pageFaults(pids.front()) : 0;
    client.end();
    double nodeCpu = 0;
    double nodeFault = 0;
    const double nodeElapsed = nodeStartMilliseconds(nodeCpu, nodeFault);
    if (round >= 0) {
      service.push_back(elapsed);
      node.push_back(nodeElapsed);
      serviceCpu.push_back(cpu);
      nodeCpus.push_back(nodeCpu);
      serviceFaults.push_back(faults);
      nodeFaults.push_back(nodeFault);
    }
  }
  waitForNoService(directories);

  // Resident memory per further idle extension.
  double before = 0;
  double after = 0;
  double threadsBefore = 0;
  double threadsAfter = 0;
  if (phases.runs("memory")) {
    watcher.skipExisting();
    std::vector<Client> clients;
    clients.push_back(Client::connectAndLoad(package));
    if (!watcher.waitForLines(kStarted, 1)) fail("the first extension did not start");
    const auto pids = servicePids(directories.runtime);
    if (pids.size() != 1) fail("expected one service process");
    before = residentKilobytes(pids.front());
    threadsBefore = threadCount(pids.front());
    for (int i = 0; i < extensions; ++i) clients.push_back(Client::connectAndLoad(package));
    if (!watcher.waitForLines(kStarted, clients.size())) fail("the extensions did not start");
    after = residentKilobytes(pids.front());
    threadsAfter = threadCount(pids.front());
    for (auto& client : clients) client.end();
    waitForNoService(directories);
  }

  const WarmFigures warm =
      measureWarm(raw, package, watcher, directories.runtime, rounds, calls, phases);
  waitForNoService(directories);
  CycleFigures cycled;
  if (phases.runs("cycles")) {
    cycled = measureCycles(directories, package, watcher, cycles);
    waitForNoService(directories);
  }

  const double serviceMedian = bench::median(service);
  const double nodeMedian = bench::median(node);
  const double ratio = serviceMedian / nodeMedian;
  const double perExtensionMB = (after - before) / extensions / 1024.0;
  std::printf("cold start to \"JS environment initialized\": median %.1f ms over %d rounds\n",
              serviceMedian, rounds);
  std::printf("node -e printing a line:                    median %.1f ms\n", nodeMedian);
  std::printf("ratio %.3f (goal: at most 0.3)\n", ratio);
  std::printf("CPU time to that point: service %.1f ms, node %.1f ms (medians)\n",
              bench::median(serviceCpu), bench::median(nodeCpus));
  std::printf("page faults to that point: service %.0f, node %.0f (medians)\n",
              bench::median(serviceFaults), bench::median(nodeFaults));
  std::printf(
      "resident memory: %.1f MB with 1 extension, %.1f MB with %d more: %.2f MB each "
      "(goal: at most 1)\n",
      before / 1024.0, after / 1024.0, extensions, perExtensionMB);
  std::printf("threads: %.0f with 1 extension, %.0f with %d more\n", threadsBefore, threadsAfter,
              extensions);
  std::printf("JavaScript call round trip (awaited one by one): median %.2f us, p99 %.2f us\n",
              warm.jsRoundTripMedianUs, warm.jsRoundTripP99Us);
  std::printf("raw socket ping-pong:                           median %.2f us\n", warm.rawMedianUs);
  std::printf("ratio %.2f (goal: at most 2)\n", warm.jsRoundTripMedianUs / warm.rawMedianUs);
  std::printf("JavaScript calls, 64 in flight: %.0f calls/s\n", warm.pipelinedCallsPerSecond);
  std::printf(
      "the link's own pings, 64 in flight: %.0f per second; JavaScript calls at %.2f of it "
      "(goal: at least 1/6)\n",
      warm.linkPipelinedPingsPerSecond,
      warm.pipelinedCallsPerSecond / warm.linkPipelinedPingsPerSecond);
  std::printf(
      "system calls per JavaScript call, 64 in flight (counted by the kernel): service %.2f, "
      "host %.2f, together %.2f (goal: at most 1)\n",
      warm.serviceSyscallsPerCall, warm.hostSyscallsPerCall,
      warm.serviceSyscallsPerCall + warm.hostSyscallsPerCall);
  std::printf("keepAlive callbacks into JavaScript: %.0f per second\n", warm.keepAlivePerSecond);
  std::printf("warm start to \"JS environment initialized\": median %.2f ms (goal: at most 3)\n",
              warm.warmStartMs);
  std::printf("  the same, back to back: median %.2f ms\n", warm.warmStartBackToBackMs);
  std::printf("warm `nimbrel run hello --json`: median %.1f ms; node -e: median %.1f ms\n",
              warm.runHelloMs, warm.nodeMs);
  std::printf(
      "%d connect/load/call/close cycles: resident memory %+.0f bytes per cycle after the "
      "first 1000 (goal: under 1024); log files %.1f MB (goal: under 20); service CPU time "
      "%.2f ms per cycle\n",
      cycles, cycled.growthBytesPerCycle, cycled.logMegabytes, cycled.cpuMillisecondsPerCycle);
  if (bench::oneMinuteLoad() >= 1) {
    std::printf("note: load average >= 1; the figures are not from a quiet machine\n");
  }
  return {{{"service.cold_start_ms", serviceMedian},
           {"service.node_start_ms", nodeMedian},
           {"service.cold_start_ratio", ratio},
           {"service.cold_start_cpu_ms", bench::median(serviceCpu)},
           {"service.node_start_cpu_ms", bench::median(nodeCpus)},
           {"service.cold_start_page_faults", bench::median(serviceFaults)},
           {"service.node_start_page_faults", bench::median(nodeFaults)},
           {"service.idle_extension_rss_mb", perExtensionMB},
           {"service.js_round_trip_median_us", warm.jsRoundTripMedianUs},
           {"service.js_round_trip_p99_us", warm.jsRoundTripP99Us},
           {"service.raw_median_us", warm.rawMedianUs},
           {"service.js_round_trip_ratio", warm.jsRoundTripMedianUs / warm.rawMedianUs},
           {"service.js_pipelined_calls_per_s", warm.pipelinedCallsPerSecond},
           {"service.link_pipelined_pings_per_s", warm.linkPipelinedPingsPerSecond},
           {"service.js_pipelined_link_ratio",
            warm.pipelinedCallsPerSecond / warm.linkPipelinedPingsPerSecond},
           {"service.syscalls_per_call_service", warm.serviceSyscallsPerCall},
           {"service.syscalls_per_call_host", warm.hostSyscallsPerCall},
           {"service.keepalive_callbacks_per_s", warm.keepAlivePerSecond},
           {"service.warm_start_ms", warm.warmStartMs},
           {"service.warm_start_back_to_back_ms", warm.warmStartBackToBackMs},
           {"service.run_hello_warm_ms", warm.runHelloMs},
           {"service.node_run_ms", warm.nodeMs},
           {"service.run_hello_node_ratio", warm.runHelloMs / warm.nodeMs},
           {"service.cycle_rss_growth_bytes", cycled.growthBytesPerCycle},
           {"service.cycle_log_mb", cycled.logMegabytes},
           {"service.cycle_cpu_ms", cycled.cpuMillisecondsPerCycle},
           {"service.load", bench::oneMinuteLoad()}}};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10;
  int extensions = 20;
  int calls = 5000;
  int cycles = 10'000;
  Phases phases;
  return bench::runBenchmark(
      argc, argv, "bench_service",
      bench::BenchOptions()
          .integer("rounds", rounds)
          .integer("extensions", extensions)
          .integer("calls", calls, 100)
          .integer("cycles", cycles)
          .text("only", phases.only, "cold,memory,sequential,pipelined,keepalive,warm,run,cycles"),
      [&] { return run(rounds, extensions, calls, cycles, phases); });
}
