/*
 * Gives a test its own directory and small text helpers inside it. Failing to make the directory
 * stops the process, a failed write is recorded as a test failure, and a failed read just yields
 * empty text.
 */
#include "TestSupport/ScratchDirectory.h"

#include <gtest/gtest.h>

#include "FileSystem/Files.h"
#include "Foundation/Precondition.h"

namespace nimbrel::testing {
namespace {

TemporaryDirectory makeDirectory(std::string_view prefix, const std::filesystem::path& parent) {
  auto made = TemporaryDirectory::create(prefix, parent);
  if (!made) fatalError("Cannot make a test directory: " + made.error().description());
  return std::move(made).value();
}

}  // namespace

ScratchDirectory::ScratchDirectory(std::string_view prefix, const std::filesystem::path& parent)
    : directory_(makeDirectory(prefix, parent)) {}

std::string ScratchDirectory::file(std::string_view name) const {
  // Joining with an absolute `name` drops the directory, so "/etc/x" stays "/etc/x".
  return (path() / std::string(name)).string();
}

std::string ScratchDirectory::write(std::string_view name, std::string_view contents) const {
  const std::string target = file(name);
  auto written = writeFileAtomically(target, contents);
  // ADD_FAILURE does not return or throw, so the caller still gets the path and the test runs on.
  if (!written) ADD_FAILURE() << "Cannot write " << target << ": " << written.error().description();
  return target;
}

std::string ScratchDirectory::read(std::string_view name) const {
  return readFile(path() / std::string(name));
}

std::string readFile(const std::filesystem::path& path) {
  auto text = readFileText(path);
  return text ? std::move(text).value() : std::string();
}

}  // namespace nimbrel::testing
