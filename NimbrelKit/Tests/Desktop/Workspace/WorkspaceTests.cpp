#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Desktop/NSWorkspace+Additions.h"
#include "Dispatch/MainQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "Errors/NimbrelError.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using namespace std::chrono_literals;

// A desktop of its own: two text viewers, one of them the default by
// mimeapps.list, each a script that writes down what it was asked to open.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto root = scratch_.path();
    std::filesystem::create_directories(root / "data/applications");
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "empty");
    environment_.set("XDG_DATA_HOME", (root / "data").string())
        .set("XDG_DATA_DIRS", (root / "empty").string())
        .set("XDG_CONFIG_HOME", (root / "config").string())
        .set("XDG_CONFIG_DIRS", (root / "empty").string())
        .set("GIO_USE_VFS", "local")
        .unset("XDG_CURRENT_DESKTOP");

    const auto recorder = scratch_.write(
        "record.sh", "#!/bin/sh\necho \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.opened\"\n");
    chmod(recorder.c_str(), 0700);
    for (const char* name : {"viewer", "editor"}) {
      scratch_.write(std::string("data/applications/") + name + ".desktop",
                     std::string("[Desktop Entry]\nType=Application\nName=") + name +
                         "\nExec=" + recorder + " %u\nMimeType=text/plain;\n");
    }
    // GIO lists an application for a type from the directory's MIME cache, as
    // update-desktop-database writes it; the default comes from mimeapps.list.
    scratch_.write("data/applications/mimeinfo.cache",
                   "[MIME Cache]\ntext/plain=viewer.desktop;editor.desktop;\n");
    scratch_.write("config/mimeapps.list", "[Default Applications]\ntext/plain=viewer.desktop\n");
    document_ = URL::fileURL(scratch_.write("notes.txt", "some plain text\n"));
  }

  // Runs the main queue until `completion` has been called once, then once
  // more round so a second call would show.
  std::vector<Result<void>> openAndWait(const URL& url) {
    auto results = std::make_shared<std::vector<Result<void>>>();
    auto onMainThread = std::make_shared<bool>(true);
    NSWorkspace::open(url, [results, onMainThread](Result<void> result) {
      *onMainThread = *onMainThread && isMainThread();
      results->push_back(std::move(result));
    });
    EXPECT_TRUE(runMainQueueUntil([&] { return !results->empty(); }, 10s));
    drainMainQueue();
    EXPECT_TRUE(*onMainThread);
    return *results;
  }

  testing::ScratchDirectory scratch_{"workspace-"};
  testing::ScopedEnvironment environment_;
  URL document_ = URL::fileURL("/");
};

TEST_F(WorkspaceTest, TheDefaultApplicationAndTheListComeBack) {
  auto [defaultApplication, all] = applications(document_);
  const URL viewer = URL::fileURL((scratch_.path() / "data/applications/viewer.desktop").string());
  const URL editor = URL::fileURL((scratch_.path() / "data/applications/editor.desktop").string());
  ASSERT_TRUE(defaultApplication.has_value());
  EXPECT_EQ(defaultApplication->absoluteString(), viewer.absoluteString());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].absoluteString(), viewer.absoluteString());
  EXPECT_EQ(all[1].absoluteString(), editor.absoluteString());
  EXPECT_TRUE(NSWorkspace::canOpenWithApplication(document_));
}

TEST_F(WorkspaceTest, NothingOpensAnUnknownScheme) {
  const URL nowhere = *URL::parse("nimbrel-test-nothing:here");
  auto [defaultApplication, all] = applications(nowhere);
  EXPECT_FALSE(defaultApplication.has_value());
  EXPECT_TRUE(all.empty());
  EXPECT_FALSE(NSWorkspace::canOpenWithApplication(nowhere));
}

TEST_F(WorkspaceTest, OpeningStartsTheDefaultApplication) {
  auto results = openAndWait(document_);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok()) << results[0].error().localizedDescription();
  // The application runs on its own; wait for its note, not for a time.
  const auto note = scratch_.path() / "record.sh.opened";
  for (int tries = 0; tries < 500 && !std::filesystem::exists(note); ++tries) {
    std::this_thread::sleep_for(10ms);
  }
  std::ifstream opened(note);
  std::string line;
  std::getline(opened, line);
  // A local file is handed over by path when the application names no URI
  // support of its own.
  EXPECT_EQ(line, document_.path());
}

TEST_F(WorkspaceTest, AURLNothingOpensFailsOnceOnTheMainThread) {
  auto results = openAndWait(*URL::parse("nimbrel-test-nothing:here"));
  ASSERT_EQ(results.size(), 1u);
  ASSERT_FALSE(results[0].ok());
  const auto* error = results[0].error().as<NimbrelError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->errorDescription(), "Cannot open file");
  EXPECT_NE(error->location().find("NSWorkspace+Additions"), std::string::npos);
  EXPECT_NE(error->location().find("open(_:completion:)"), std::string::npos);
  // The desktop's own reason stays underneath.
  ASSERT_NE(error->underlying().error(), nullptr);
  EXPECT_EQ(error->underlying().error()->domain(), "GIO");
}

TEST_F(WorkspaceTest, PrivacyDeepLinksHaveNoHandlerHere) {
  using Deeplink = NSWorkspace::SystemPreferencesDeeplink;
  for (const auto& link : {Deeplink::privacyDesktopFolders(), Deeplink::privacyCalendars(),
                           Deeplink::privacyReminders(), Deeplink::privacyContacts(),
                           Deeplink::privacyFullDisk(), Deeplink("not a URL")}) {
    SCOPED_TRACE(link.rawValue);
    EXPECT_FALSE(NSWorkspace::openSystemPreferences(link));
  }
}

}  // namespace
}  // namespace nimbrel
