// The "files" namespace and `FileAccess` on a scratch directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FileSystem/Files.h"
#include "HostAccess/FileAccess.h"
#include "HostAccess/HostAccessNamespaces.h"
#include "HostAccessTestSupport.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using testing::answerOf;
using testing::failureText;
using ::testing::HasSubstr;

constexpr std::size_t kCap = 64;

void write(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  ASSERT_TRUE(writeFileAtomically(file, bytes));
}

// declared/           a declared directory: a.txt, sub/b.txt, binary, big,
//                     out (a link to ../secret.txt), inside (a link to a.txt)
// notes.txt           a declared file
// secret.txt          not declared
// config/app/bookmarks.json   declared as $XDG_CONFIG_HOME/app/bookmarks.json
class FilesNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    write(root_ / "declared/a.txt", "alpha");
    write(root_ / "declared/sub/b.txt", "beta");
    write(root_ / "declared/binary", std::string("\xff\x00\x01", 3));
    write(root_ / "declared/big", std::string(kCap + 1, 'x'));
    write(root_ / "notes.txt", "notes");
    write(root_ / "secret.txt", "secret");
    write(root_ / "config/app/bookmarks.json", R"([{"title":"Docs"}])");
    std::filesystem::create_symlink("../secret.txt", root_ / "declared/out");
    std::filesystem::create_symlink("a.txt", root_ / "declared/inside");
    environment_.set("XDG_CONFIG_HOME", (root_ / "config").string());

    ExtensionPermissions permissions;
    permissions.files = {(root_ / "declared").string(), (root_ / "notes.txt").string(),
                         "$XDG_CONFIG_HOME/app/bookmarks.json"};
    FileLimits limits;
    limits.maximumFileBytes = kCap;
    api_.registerNamespace(filesNamespace(std::make_shared<FileAccess>(permissions), limits));
  }

  Result<Value> call(const char* method, Dictionary arguments) {
    return answerOf(api_, {"files", method, std::move(arguments), "ID", {}});
  }

  testing::ScratchDirectory scratch_{"nimbrel-files-"};
  testing::ScopedEnvironment environment_;
  std::filesystem::path root_;
  NimbrelAPI api_{std::make_shared<testing::NoAppManager>(), {}};
};

TEST_F(FilesNamespaceTest, ReadsDeclaredFilesAsTextOrBytes) {
  struct Case {
    std::string path;
    Dictionary options;
    Value expected;
  };
  const std::vector<Case> cases = {
      {(root_ / "declared/a.txt").string(), {}, Value("alpha")},
      {(root_ / "declared/./sub//b.txt").string(), {{"encoding", "utf8"}}, Value("beta")},
      {(root_ / "declared/inside").string(), {}, Value("alpha")},
      {(root_ / "notes.txt").string(), {}, Value("notes")},
      {"$XDG_CONFIG_HOME/app/bookmarks.json", {}, Value(R"([{"title":"Docs"}])")},
      {"${XDG_CONFIG_HOME}/app/bookmarks.json", {}, Value(R"([{"title":"Docs"}])")},
      {(root_ / "declared/binary").string(), {{"encoding", "bytes"}}, Value(Data{0xff, 0, 1})},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.path);
    Dictionary arguments = row.options;
    arguments.set("path", row.path);
    const Result<Value> answer = call("readFile", arguments);
    ASSERT_TRUE(answer) << failureText(answer);
    EXPECT_EQ(answer.value(), row.expected);
  }
}

TEST_F(FilesNamespaceTest, FilesOverTheLimitOrNotTextFailSayingSo) {
  EXPECT_THAT(failureText(call("readFile", {{"path", (root_ / "declared/big").string()}})),
              HasSubstr("is larger than the limit of 64 bytes"));
  EXPECT_THAT(failureText(call("readFile", {{"path", (root_ / "declared/binary").string()}})),
              HasSubstr("is not UTF-8 text; read it with {encoding: \"bytes\"}"));
  EXPECT_THAT(failureText(call("readFile", {{"path", (root_ / "declared/none").string()}})),
              HasSubstr("No such file or directory"));
  EXPECT_THAT(failureText(call("readFile", {{"path", (root_ / "declared/sub").string()}})),
              HasSubstr("Cannot read"));
  EXPECT_THAT(failureText(call("readFile", {{"path", 3}})), HasSubstr("needs a string \"path\""));
}

TEST_F(FilesNamespaceTest, ListsADeclaredDirectory) {
  const Result<Value> answer = call("listDirectory", {{"path", (root_ / "declared").string()}});
  ASSERT_TRUE(answer) << failureText(answer);
  std::vector<std::string> listed;
  for (const Value& entry : *answer.value().arrayValue()) {
    listed.push_back(*entry.find("name")->stringValue() + " " + *entry.find("type")->stringValue());
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"a.txt file", "big file", "binary file",
                                              "inside link", "out link", "sub directory"}));
  EXPECT_EQ(*answer.value().arrayValue()->front().find("path"),
            Value((root_ / "declared/a.txt").string()));
}

// Outside the "files" permission nothing is read, and the failure names the
// permission and the key to add.
TEST_F(FilesNamespaceTest, CallsOutsideThePermissionAreRefused) {
  struct Case {
    const char* method;
    std::string path;
    std::vector<std::string> expected;
  };
  const std::string secret = (root_ / "secret.txt").string();
  const std::vector<Case> cases = {
      {"readFile",
       secret,
       {"Reading " + secret + " is not permitted", "\"files\" permission does not list it",
        "add \"" + secret + "\" (or a directory above it) to \"permissions.files\""}},
      {"readFile",
       (root_ / "declared/out").string(),
       {"Reading " + (root_ / "declared/out").string() + " is not permitted: it leads to " + secret,
        "\"permissions.files\""}},
      {"readFile",
       (root_ / "declared/../secret.txt").string(),
       {"is refused: a path with \"..\" is never covered by the \"files\" permission"}},
      {"readFile", (root_ / "declared/sub/../a.txt").string(), {"a path with \"..\""}},
      {"readFile", "secret.txt", {"the \"files\" permission covers absolute paths"}},
      {"readFile", (root_ / "config/app/other.json").string(), {"is not permitted"}},
      {"listDirectory",
       root_.string(),
       {"Listing " + root_.string() + " is not permitted", "\"permissions.files\""}},
      {"listDirectory", (root_ / "declared/..").string(), {"a path with \"..\""}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.path);
    const Result<Value> answer = call(row.method, {{"path", row.path}});
    ASSERT_FALSE(answer) << failureText(answer);
    for (const auto& text : row.expected) EXPECT_THAT(failureText(answer), HasSubstr(text));
  }
}

TEST(FileAccessTest, ADeclaredFileCoversOnlyItselfAndADirectoryItsTree) {
  testing::ScratchDirectory scratch("nimbrel-access-");
  const auto root = scratch.path();
  write(root / "dir/x/y.txt", "y");
  write(root / "file.txt", "f");
  write(root / "file.txt.bak", "b");
  write(root / "dirty/z.txt", "z");
  ExtensionPermissions permissions;
  permissions.files = {(root / "dir").string(), (root / "file.txt").string()};
  const FileAccess access(permissions);
  for (const auto& [path, permitted] : std::vector<std::pair<std::filesystem::path, bool>>{
           {root / "dir/x/y.txt", true},
           {root / "dir", true},
           {root / "file.txt", true},
           {root / "file.txt.bak", false},
           {root / "dirty/z.txt", false},
       }) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(static_cast<bool>(access.permittedPath(path.string(), "Reading")), permitted);
  }
}

}  // namespace
}  // namespace nimbrel
