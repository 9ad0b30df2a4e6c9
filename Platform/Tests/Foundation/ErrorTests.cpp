/*
 * Checks that a result holds either a value or an error whose concrete type can still be asked
 * for, that an errno failure keeps its number, and that copied errors point at one object.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "Foundation/Result.h"
#include "Foundation/SystemError.h"

namespace nimbrel {
namespace {

Result<int> parsePositive(int value) {
  // Zero fails along with the negatives; 1 is the smallest value that passes.
  if (value <= 0) return GenericError("Test", 7, "not positive");
  return value;
}

TEST(Result, CarriesAValueOrTheSpecificError) {
  auto good = parsePositive(3);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);
  EXPECT_EQ(good.map([](int v) { return v * 2; }).value(), 6);

  auto bad = parsePositive(-1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code(), 7);
  EXPECT_EQ(bad.error().localizedDescription(), "not positive");
  EXPECT_TRUE(bad.error().is<GenericError>());
  EXPECT_FALSE(bad.error().is<SystemError>());
  // Mapping a failure must give a failure again, not a doubled value.
  EXPECT_FALSE(bad.map([](int v) { return v * 2; }).ok());
}

TEST(SystemError, KeepsErrnoAsItsCodeAndNamesTheSubject) {
  // Set directly before the call, because any library call in between could overwrite errno.
  errno = ENOENT;
  const Error error = SystemError::fromErrno("open", "/tmp/missing");
  ASSERT_NE(error.as<SystemError>(), nullptr);
  EXPECT_EQ(error.code(), ENOENT);
  EXPECT_EQ(error.domain(), "POSIX");
  EXPECT_EQ(error.localizedDescription(), "open /tmp/missing: No such file or directory");
  EXPECT_EQ(error.description(), "open /tmp/missing: No such file or directory (errno 2)");
}

TEST(Error, CopiesShareOneImmutableError) {
  const Error a = URLError(URLError::notConnectedToInternet);
  const Error b = a;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(a.shared().get(), b.shared().get());
  EXPECT_EQ(b.code(), -1009);
}

}  // namespace
}  // namespace nimbrel
