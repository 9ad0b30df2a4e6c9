/*
 * Checks the mapping from virtual key codes to keysym names and the path of a key event from
 * source to posted X11 input. A backend opened on a display feeds a source, the source feeds
 * events, and posting an event to the annotated session tap makes the backend send keys. The
 * posting test runs a private X server with a recorder on it, and is skipped where no such server
 * starts.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "DesktopTestSupport/PrivateXServer.h"
#include "DesktopTestSupport/X11KeyRecorder.h"
#include "Keyboard/KeyEvent.h"

namespace nimbrel {
namespace {

using Recorded = testing::X11KeyRecorder::KeyEvent;

// Codes 10 and 200 give no name rather than an error or an empty string.
TEST(KeyEventTest, KeysOfTheLayoutHaveKeysymNames) {
  const std::vector<std::pair<std::uint16_t, std::optional<std::string>>> cases = {
      {9, "v"},       {0, "a"},           {8, "c"},           {36, "Return"},
      {53, "Escape"}, {10, std::nullopt}, {200, std::nullopt}};
  for (const auto& [code, name] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(keysymNameForVirtualKey(code), name);
  }
}

TEST(KeyEventTest, EventsNeedABackendAndTheAnnotatedTap) {
  EXPECT_FALSE(KeyEventSource::create(0, nullptr).has_value());
  EXPECT_FALSE(KeyEvent::create(nullptr, 9, true, nullptr).has_value());
}

TEST(X11KeyEventBackendTest, PostsCommandVAsControlVToTheFocusedWindow) {
  auto server = testing::PrivateXServer::start();
  if (!server) GTEST_SKIP() << "No private X server: " << server.error().localizedDescription();
  auto recorder = testing::X11KeyRecorder::open((*server)->displayName());
  ASSERT_TRUE(recorder.ok()) << recorder.error().localizedDescription();
  auto backend = openX11KeyEventBackend((*server)->displayName());
  ASSERT_TRUE(backend.ok()) << backend.error().localizedDescription();

  // The source gets a raw pointer, so the backend is declared before it and outlives it.
  auto source = KeyEventSource::create(kEventSourceStateCombinedSession, backend->get());
  ASSERT_TRUE(source.has_value());
  auto down = KeyEvent::create(&*source, 9, true, nullptr);
  auto up = KeyEvent::create(&*source, 9, false, nullptr);
  down->setFlags(kEventFlagMaskCommand);
  up->setFlags(kEventFlagMaskCommand);
  ASSERT_TRUE(down->post(kAnnotatedSessionEventTap).ok());
  ASSERT_TRUE(up->post(kAnnotatedSessionEventTap).ok());
  EXPECT_FALSE(up->post(1).ok());

  // Command arrives as Control_L pressed and released around the key. The last field fits X's rule
  // that an event carries the modifier state from just before it: false when Control_L goes down,
  // true when it comes up.
  EXPECT_EQ((*recorder)->waitForKeyEvents(4, std::chrono::seconds(5)),
            (std::vector<Recorded>{{true, "Control_L", false},
                                   {true, "v", true},
                                   {false, "v", true},
                                   {false, "Control_L", true}}));
}

TEST(X11KeyEventBackendTest, AMissingDisplayFails) {
  auto backend = openX11KeyEventBackend(":65000");
  ASSERT_FALSE(backend.ok());
  EXPECT_NE(backend.error().localizedDescription().find("Cannot open X display :65000"),
            std::string::npos);
}

}  // namespace
}  // namespace nimbrel
