/*
 * Checks that request headers are matched without regard to case while keeping their order, and
 * that a task's cancel action runs once however many threads call it.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "URL/URLRequest.h"
#include "URL/URLSessionTask.h"

namespace nimbrel {
namespace {

TEST(URLRequestTest, HeaderFieldsKeepOrderAndIgnoreCase) {
  URLRequest request(URL::parse("https://h/").value());
  request.setValue("text/plain", "Content-Type");
  request.setValue("a", "X-Trace");
  request.setValue("application/json", "content-type");  // replaces in place
  // addValue joins onto the existing field with a comma, keeping the first spelling of the name:
  // "a" then "b" gives "a, b".
  request.addValue("b", "x-trace");
  request.addValue("gzip", "Accept-Encoding");
  using Field = URLRequest::HeaderField;
  EXPECT_EQ(request.allHTTPHeaderFields(), (std::vector<Field>{{"Content-Type", "application/json"},
                                                               {"X-Trace", "a, b"},
                                                               {"Accept-Encoding", "gzip"}}));
  EXPECT_EQ(request.value("CONTENT-TYPE"), "application/json");
  // Setting no value removes the field, again whatever its case.
  request.setValue(std::nullopt, "x-TRACE");
  EXPECT_EQ(request.value("X-Trace"), std::nullopt);
  EXPECT_EQ(request.allHTTPHeaderFields().size(), 2u);
  EXPECT_FALSE(request.httpMethod.has_value());
}

TEST(URLSessionTaskTest, CancelRunsTheLoadersActionOnceAcrossThreads) {
  // Atomic, so that a second run of the action on another thread would be counted reliably.
  std::atomic<int> runs{0};
  URLSessionTask task([&] { runs.fetch_add(1); });
  EXPECT_FALSE(task.isCancelled());
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { task.cancel(); });
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(task.isCancelled());
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace nimbrel
