#pragma once

// What the benchmarks of the extension-host service share: a private
// runtime, state and defaults directory per run, packages, and a host-app
// connection to the service built beside them. Header-only: each program
// defines EXTENSION_HOST_PATH and EXTENSION_HOST_SERVICE_NAME.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "FileSystem/TemporaryDirectory.h"
#include "Foundation/Value.h"
#include "JSON/JSONWriter.h"
#include "Link/Connection.h"
#include "Link/ServiceActivation.h"
#include "Link/ServicePaths.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol+Link.h"

namespace nimbrel::bench {

inline constexpr auto kServiceTimeout = std::chrono::seconds(30);

struct ServiceDirectories {
  TemporaryDirectory scratch;  // removed with everything in it when the run ends
  std::string root;
  std::string runtime;
  std::string logs;  // where the service writes extension-host.log
};

// Prints "<program>: <message>" on standard error and exits 1.
[[noreturn]] inline void failBenchmark(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  std::exit(1);
}

// The package data of an extension whose entry point is `entryPoint`.
inline Data servicePackageData(const std::string& entryPoint) {
  Dictionary manifest{{"name", "bench"}, {"hasUserInterface", true}, {"sha256", ""}};
  Dictionary package{{"manifest", Value(std::move(manifest))}, {"entryPoint", entryPoint}};
  auto text = writeJSON(Value(std::move(package)), JSONWriteOptions{});
  if (!text.ok()) failBenchmark("bench", text.error().description());
  return Data(text->begin(), text->end());
}

// Makes the directories under /tmp (the socket path has a short limit) and
// points this process and the services it starts at them. Call before any
// thread starts: the link and the service read the environment.
inline ServiceDirectories makeServiceDirectories(const char* program) {
  auto scratch = TemporaryDirectory::create(std::string("nimbrel-") + program + "-", "/tmp");
  if (!scratch) failBenchmark(program, scratch.error().description());
  const std::string root = scratch->path().string();
  ServiceDirectories directories{std::move(*scratch), root, root + "/run", ""};
  std::filesystem::create_directories(directories.runtime);
  std::filesystem::permissions(directories.runtime, std::filesystem::perms::owner_all);
  ::setenv("NIMBREL_RUNTIME_DIR", directories.runtime.c_str(), 1);
  ::setenv("XDG_STATE_HOME", directories.root.c_str(), 1);
  ::setenv("NIMBREL_DEFAULTS_DIR", (directories.root + "/defaults").c_str(), 1);
  auto logs = serviceStateDirectory();
  if (!logs.ok()) failBenchmark(program, logs.error().description());
  directories.logs = *logs;
  return directories;
}

// A host-app connection to the service (started through the socket when none
// runs; it exits when idle) exporting `host`, resumed.
inline std::shared_ptr<Connection> connectToService(const char* program,
                                                    std::shared_ptr<XPCNimbrelAPIProtocol> host) {
  ServiceLaunchOptions launch;
  launch.executablePath = EXTENSION_HOST_PATH;
  launch.environment = {{"NIMBREL_IDLE_EXIT_SECONDS", "0"}};
  auto socket = connectOrLaunchService(EXTENSION_HOST_SERVICE_NAME, launch);
  if (!socket.ok()) failBenchmark(program, "connect: " + socket.error().description());
  auto connection =
      Connection::make(std::move(socket).value(), Connection::Role::client, {.label = "bench"});
  connection->setExportedObject(std::make_shared<XPCNimbrelAPIExport>(std::move(host)));
  connection->resume();
  return connection;
}

}  // namespace nimbrel::bench
