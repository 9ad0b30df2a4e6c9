/*
 * Exercises UserDefaults across processes: two forked writers racing on one database, and the
 * standard store, which runs in a child so that its environment variables and its single instance
 * stay out of the test process. Children report through exit codes that name the failed step. The
 * parent then looks at the outcome from outside, by opening the store itself or by reading the
 * child's captured error output.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Bundle/ProcessInfo.h"
#include "Defaults/UserDefaults.h"
#include "Platform/Tests/Defaults/StoreTestSupport.h"

namespace nimbrel {
namespace {

using ::testing::HasSubstr;

TEST(UserDefaultsProcesses, TwoProcessesWritingDifferentKeysAtOnceLoseNothing) {
  testing::ScratchDirectory directory;
  constexpr int kWrites = 200;
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  pid_t children[2] = {};
  for (int child = 0; child < 2; ++child) {
    // The parent opens the store only after both children have exited, so no SQLite connection
    // crosses a fork.
    children[child] = ::fork();
    if (children[child] == 0) {
      // Wait for the parent to open the gate, so both start together and
      // race to create the database as well.
      ::close(gate[1]);
      // No byte is ever sent. The read returns at end of file, which comes once the parent and
      // both children have closed their write ends.
      char byte = 0;
      (void)!::read(gate[0], &byte, 1);
      auto store = UserDefaults::open("com.example.shared", directory.path());
      if (!store) {
        fprintf(stderr, "OPEN FAILED: %s\n", store.error().description().c_str());
        ::_exit(10);
      }
      for (int i = 0; i < kWrites; ++i) {
        // Keys look like p1.17, child before counter, so the writers never touch the same key and
        // a lost write shows as an absent one.
        if (!(*store)->set("p" + std::to_string(child) + "." + std::to_string(i), i)) ::_exit(11);
      }
      ::_exit(0);
    }
    ASSERT_GT(children[child], 0);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  auto store = UserDefaults::open("com.example.shared", directory.path());
  ASSERT_TRUE(store.ok()) << store.error().description();
  auto snapshot = (*store)->dictionaryRepresentation();
  ASSERT_TRUE(snapshot.ok());
  // Two children with 200 keys each must leave exactly 400.
  EXPECT_EQ(snapshot->size(), 2u * kWrites);
  for (int child = 0; child < 2; ++child) {
    for (int i = 0; i < kWrites; ++i) {
      const Value* value = snapshot->find("p" + std::to_string(child) + "." + std::to_string(i));
      ASSERT_NE(value, nullptr) << child << " " << i;
      EXPECT_EQ(*value, Value(i));
    }
  }
}

TEST(UserDefaultsProcesses, TheStandardStoreIsTheProcessNameDomainWithoutABundleIdentifier) {
  testing::ScratchDirectory directory;
  const int status = test_support::runInChild([&] {
    ::setenv("NIMBREL_DEFAULTS_DIR", directory.path().c_str(), 1);
    UserDefaults& store = UserDefaults::standard();
    // Repeated calls must hand out the same object.
    if (&store != &UserDefaults::standard()) return 2;
    if (store.domain() != ProcessInfo::processName()) return 3;
    return store.set("nimbrelSimpleLoggerLevel", 2).ok() ? 0 : 4;
  });
  ASSERT_EQ(status, 0);
  // Reading from the parent shows that the value reached the file and not just the child's memory.
  auto reopened = UserDefaults::open(ProcessInfo::processName(), directory.path());
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ((*reopened)->integer("nimbrelSimpleLoggerLevel"), 2);
}

TEST(UserDefaultsProcesses, AStandardStoreThatCannotOpenFallsBackToMemoryWithOneLine) {
  testing::ScratchDirectory directory;
  // A regular file used as a parent directory makes the path plain/defaults impossible to create.
  std::ofstream(directory.path() / "plain") << "a file where the directory should be";
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const int status = test_support::runInChild([&] {
    ::dup2(output[1], STDERR_FILENO);
    ::close(output[0]);
    ::setenv("NIMBREL_DEFAULTS_DIR", (directory.path() / "plain" / "defaults").c_str(), 1);
    UserDefaults& store = UserDefaults::standard();
    // An empty path is how a store kept in memory is recognized.
    if (!store.path().empty()) return 2;
    if (!store.set("k", true).ok() || !store.boolean("k")) return 3;
    return 0;
  });
  ::close(output[1]);
  std::string text;
  char buffer[512];
  // The child has exited and the parent's write end is closed, so the loop ends at end of file.
  // The output is read only after the child is done, so it has to fit in the pipe's buffer.
  for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(output[0]);
  EXPECT_EQ(status, 0);
  EXPECT_THAT(text, HasSubstr("cannot open the standard defaults store"));
  EXPECT_THAT(text, HasSubstr("plain"));
  // The single line break shows that later use of the fallback store prints nothing more.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

}  // namespace
}  // namespace nimbrel
