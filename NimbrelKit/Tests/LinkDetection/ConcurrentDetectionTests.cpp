#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "LinkDetection/Email.h"
#include "LinkDetection/LinkDetection.h"

namespace nimbrel {
namespace {

// Several threads make the first use together, so the lazy loading of the
// suffix list and the shared detector and pattern race (checked under TSan).
TEST(ConcurrentDetectionTest, FirstUseFromSeveralThreadsGivesEveryoneTheSameAnswers) {
  constexpr int kThreads = 4;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < 20; ++round) {
        const auto links = LinkDetection::detectLinks("see example.co.uk and https://x.example/a.");
        if (links.size() != 2 || links[0].absoluteString() != "http://example.co.uk" ||
            links[1].absoluteString() != "https://x.example/a") {
          wrong.fetch_add(1);
        }
        if (!Email::isValid(Email::random()) || Email::isValid("a@b.c")) wrong.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace nimbrel
