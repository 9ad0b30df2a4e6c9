/*
 * Checks a cache that keeps blobs as files named by the SHA-256 of their content. Tests store data
 * through the cache, read it back by file name, and also write files straight into the same
 * directory to set up states that the cache must cope with. Failures come in two kinds: a refused
 * name gives the cache's own error, and a failed file operation gives a system error with its
 * errno.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Extensions/Data+Additions.h"
#include "FileCache/FileCache.h"
#include "FileSystem/Directories.h"
#include "Foundation/SystemError.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

// A directory that cannot be listed gives an empty list, so the callers expect particular names or
// a count above zero.
std::vector<std::string> entries(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  auto listed = listDirectory(directory);
  if (listed) {
    for (const DirectoryEntry& entry : *listed) names.push_back(entry.name);
  }
  return names;
}

// Returns 0 for an error of another kind, so a comparison with ENOENT fails normally instead of
// using a null pointer.
int systemErrno(const Error& error) {
  const auto* system = error.as<SystemError>();
  return system != nullptr ? system->errnoValue() : 0;
}

class FileCacheTest : public ::testing::Test {
 protected:
  // Must stay declared before the cache, because members are built in this order and the cache
  // takes its path from here.
  testing::ScratchDirectory directory{"nimbrel-file-cache-"};
  FileCache cache{directory.path()};
};

TEST_F(FileCacheTest, BlobsAreNamedByTheirDigestAndTypeAndReadBackByFileName) {
  const Data text = bytes("plain text");
  // These few opening bytes are enough for the cache to choose ".png", while the plain text gets
  // no extension.
  const Data png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a};
  auto textURL = cache.store(text);
  auto pngURL = cache.store(png);
  ASSERT_TRUE(textURL.ok() && pngURL.ok());
  EXPECT_EQ(textURL->lastPathComponent(), sha256(text));
  // SHA-256 gives 32 bytes, written as 64 hex digits.
  EXPECT_EQ(textURL->lastPathComponent().size(), 64u);
  EXPECT_EQ(pngURL->lastPathComponent(), sha256(png) + ".png");
  EXPECT_EQ(pngURL->path(), (directory.path() / (sha256(png) + ".png")).string());

  EXPECT_EQ(*cache.load(pngURL->lastPathComponent()), png);
  EXPECT_EQ(*cache.load(sha256(text)), text);
  // The bare digest of a blob kept with an extension names no file.
  auto bare = cache.load(sha256(png));
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(systemErrno(bare.error()), ENOENT);

  // The same content again: the same name, one file, whole.
  directory.write(sha256(text), "torn");
  // The file under this name holds other content by now, so store has to write the blob again
  // rather than rely on the name being there.
  EXPECT_EQ(cache.store(text)->absoluteString(), textURL->absoluteString());
  EXPECT_EQ(*cache.load(sha256(text)), text);
  EXPECT_EQ(entries(directory.path()).size(), 2u);
}

TEST_F(FileCacheTest, NamesThatLeaveTheDirectoryAreRefusedNamingTheInput) {
  // Gives the harmless name "a..b" a real file, so two dots inside a name are shown to be
  // readable.
  directory.write("a..b", "fine");
  struct Case {
    std::string name;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"../secret", false},
      {"..", false},
      {".", false},
      {"", false},
      {"sub/file", false},
      {"/etc/passwd", false},
      {std::string("a\0b", 3), false},
      {"a..b", true},
      {"..hidden", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = cache.load(c.name);
    auto deleted = cache.deleteKey(c.name);
    if (c.plain) {
      // "..hidden" is accepted as a name but has no file, so ENOENT is fine here and a refusal is
      // not.
      EXPECT_TRUE(loaded.ok() || systemErrno(loaded.error()) == ENOENT);
      // Deleting a key that matches no file counts as success.
      EXPECT_TRUE(deleted.ok());
      continue;
    }
    // A call that wrongly succeeded puts a null in this list, which the first assertion then
    // reports.
    for (const Error* error :
         {loaded.ok() ? nullptr : &loaded.error(), deleted.ok() ? nullptr : &deleted.error()}) {
      ASSERT_NE(error, nullptr);
      const auto* refused = error->as<FileCacheError>();
      ASSERT_NE(refused, nullptr) << error->description();
      EXPECT_EQ(refused->fileName(), c.name);
    }
  }
  EXPECT_EQ(FileCacheError(std::string("a\0b", 3)).description(),
            "Not a file name in the cache: \"a\\0b\"");
  // The file outlives the deleteKey call made with its full name in the loop, since a name with
  // its extension is not a key.
  EXPECT_EQ(*cache.load("a..b"), bytes("fine"));
}

TEST_F(FileCacheTest, DeleteTakesEveryExtensionOfAKeyButNotAFullNameAndSparesHiddenFiles) {
  const Data jpeg = {0xff, 0xd8, 0xff};
  auto stored = cache.store(jpeg);
  ASSERT_TRUE(stored.ok());
  const std::string key = sha256(jpeg);
  directory.write(key + ".png", "same key, other type");
  directory.write(key, "same key, no type");
  directory.write(".hidden", "kept");
  directory.write("other", "kept until deleteAll");

  ASSERT_TRUE(cache.deleteKey(key + ".jpg").ok());  // a full name is no key
  // All five are still there: the key with .jpg, with .png and bare, plus the two unrelated files.
  EXPECT_EQ(entries(directory.path()).size(), 5u);
  ASSERT_TRUE(cache.deleteKey(key).ok());
  EXPECT_EQ(entries(directory.path()), (std::vector<std::string>{".hidden", "other"}));
  ASSERT_TRUE(cache.deleteAll().ok());
  EXPECT_EQ(entries(directory.path()), (std::vector<std::string>{".hidden"}));
}

TEST_F(FileCacheTest, AMissingDirectoryFailsWithTheSystemsError) {
  // Neither building the cache nor storing into it creates the directory, so both operations below
  // fail with ENOENT.
  FileCache missing(directory.path() / "absent");
  auto stored = missing.store(bytes("x"));
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(systemErrno(stored.error()), ENOENT);
  auto cleared = missing.deleteAll();
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(systemErrno(cleared.error()), ENOENT);
}

}  // namespace
}  // namespace nimbrel
