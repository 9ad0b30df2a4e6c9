/*
 * Checks where a service's socket and lock files may live, and when an idle service becomes due to
 * exit. The path tests point NIMBREL_RUNTIME_DIR or XDG_RUNTIME_DIR at directories inside a
 * TemporaryRuntime and then ask for the path again. The environment belongs to the whole process,
 * so these tests must not run side by side in one process. The IdleMonitor test passes in each
 * point in time itself and needs no clock or waiting.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Link/IdleMonitor.h"
#include "Link/LinkError.h"
#include "Link/ServicePaths.h"
#include "LinkTestSupport/LinkTestSupport.h"

namespace nimbrel {
namespace {

using testing::TemporaryRuntime;

std::int64_t linkCode(const Error& error) {
  const auto* link = error.as<LinkError>();
  return link != nullptr ? link->code() : -1;
}

TEST(ServicePaths, ANameCannotLeaveTheRuntimeDirectory) {
  TemporaryRuntime runtime;
  // Covers the empty name, the two dot names and names with a slash. Dots inside a name are fine,
  // as the service name below shows.
  for (const char* name : {"", ".", "..", "../x", "a/b", "/abs"}) {
    SCOPED_TRACE(name);
    auto path = serviceSocketPath(name);
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(linkCode(path.error()), LinkError::invalidServiceName);
  }
  auto path = serviceSocketPath("dev.nimbrel.Nimbrel.ExtensionHost");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, runtime.path() + "/dev.nimbrel.Nimbrel.ExtensionHost.sock");
  EXPECT_EQ(*serviceLockPath("x"), runtime.path() + "/x.lock");
}

TEST(ServicePaths, TheRuntimeDirectoryMustBePrivate) {
  TemporaryRuntime runtime;
  const std::string open = runtime.path() + "/open";
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  // The umask can take bits away from mkdir's mode, so the group's access is set with chmod to be
  // certain.
  ASSERT_EQ(::chmod(open.c_str(), 0770), 0);
  const std::string link = runtime.path() + "/link";
  // The link's target is the runtime directory itself, so the refusal is about the link and not
  // about where it leads.
  ASSERT_EQ(::symlink(runtime.path().c_str(), link.c_str()), 0);
  // Just a path so far; serviceRuntimeDirectory has to create it.
  const std::string created = runtime.path() + "/created";

  for (const std::string& directory : {open, link}) {
    SCOPED_TRACE(directory);
    ::setenv("NIMBREL_RUNTIME_DIR", directory.c_str(), 1);
    auto result = serviceRuntimeDirectory();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(linkCode(result.error()), LinkError::unsafeRuntimeDirectory);
  }
  // A missing directory is made private.
  ::setenv("NIMBREL_RUNTIME_DIR", created.c_str(), 1);
  ASSERT_TRUE(serviceRuntimeDirectory().ok());
  struct stat info {};
  ASSERT_EQ(::stat(created.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ServicePaths, XdgRuntimeDirIsUsedWithoutTheOverride) {
  TemporaryRuntime runtime;
  const std::string xdg = runtime.path() + "/xdg";
  ASSERT_EQ(::mkdir(xdg.c_str(), 0700), 0);
  ::unsetenv("NIMBREL_RUNTIME_DIR");
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may make the pointer from getenv invalid; afterwards `saved` is used
  // only to tell unset from set.
  const std::string previous = saved != nullptr ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
  EXPECT_EQ(*serviceSocketPath("s"), xdg + "/s.sock");
  if (saved != nullptr) {
    ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

TEST(IdleMonitor, IsDueOnlyAfterAWholeIdlePeriodWithoutConnectionsOrActivities) {
  using namespace std::chrono_literals;
  const IdleMonitor::Clock::time_point t0{};
  // Times below are seconds after t0, with an idle period of 30.
  IdleMonitor monitor(30s, t0);
  EXPECT_EQ(monitor.deadline(), t0 + 30s);  // a new service starts idle
  EXPECT_FALSE(monitor.isDue(t0 + 29s));

  monitor.setConnectionCount(1, t0 + 10s);
  EXPECT_FALSE(monitor.deadline().has_value());
  EXPECT_FALSE(monitor.isDue(t0 + 100s));
  monitor.setActivityCount(1, t0 + 20s);
  // Without the activity the monitor would be due at 70, 30 seconds after this connection ended.
  monitor.setConnectionCount(0, t0 + 40s);
  EXPECT_FALSE(monitor.isDue(t0 + 100s));  // the activity holds it off
  monitor.setActivityCount(0, t0 + 100s);
  EXPECT_EQ(monitor.deadline(), t0 + 130s);  // counted from the activity's end
  // The deadline itself counts as due: 129 is too early, 130 is not.
  EXPECT_FALSE(monitor.isDue(t0 + 129s));
  EXPECT_TRUE(monitor.isDue(t0 + 130s));

  monitor.fired();
  EXPECT_FALSE(monitor.isDue(t0 + 500s));  // once per idle stretch
  monitor.setConnectionCount(1, t0 + 510s);
  monitor.setConnectionCount(0, t0 + 520s);
  // The new connection ended the old stretch, so the clock runs from 520 again, and the touch at
  // 540 then moves the deadline from 550 to 570.
  EXPECT_EQ(monitor.deadline(), t0 + 550s);
  // A connection too brief to show in the counts still restarts the clock.
  monitor.touch(t0 + 540s);
  EXPECT_EQ(monitor.deadline(), t0 + 570s);
  monitor.fired();
  // After firing, a touch alone is enough to begin a new stretch: 600 + 30 = 630.
  monitor.touch(t0 + 600s);
  EXPECT_EQ(monitor.deadline(), t0 + 630s);
}

}  // namespace
}  // namespace nimbrel
