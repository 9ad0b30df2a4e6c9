/*
 * Answers an extension's requests to read a file or list a directory. Each handler checks the
 * arguments on the calling thread, then hands an owned copy of them to the registry's worker,
 * where the file system is touched. There the path goes through FileAccess::permittedPath first,
 * and the later calls use only the real path it returns, while messages and answers show the path
 * as asked for. Failures come back as errors whose text is written for the extension's author.
 */
#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "Errors/NimbrelError.h"
#include "FileSystem/Directories.h"
#include "FileSystem/FileKindError.h"
#include "FileSystem/Files.h"
#include "Foundation/SystemError.h"
#include "Foundation/UTF8.h"
#include "HostAccess/HostAccessNamespaces.h"

namespace nimbrel {
namespace {

// FileType::other leaves the switch for the last return, which also serves a value outside the
// enumerators.
const char* typeName(FileType type) {
  switch (type) {
    case FileType::regular:
      return "file";
    case FileType::directory:
      return "directory";
    case FileType::symbolicLink:
      return "link";
    case FileType::other:
      break;
  }
  return "other";
}

// Shared by both methods, so the message takes its method name from the call. The string is
// returned as a copy because the handlers move the request away before the path is used.
Result<std::string> pathArgument(const NamespaceRequest& request) {
  const Value* path = request.arguments().find("path");
  if (path == nullptr || path->stringValue() == nullptr) {
    return NimbrelError("files." + request.call().method + " needs a string \"path\"");
  }
  return *path->stringValue();
}

Result<Value> readPermittedFile(const FileAccess& access, const std::string& asked,
                                const std::string& encoding, const FileLimits& limits) {
  auto permitted = access.permittedPath(asked, "Reading");
  if (!permitted) return permitted.error();
  // The real path has no link left: one swapped in since the check is refused.
  auto bytes = readRegularFileWithoutLinks(permitted->realPath, limits.maximumFileBytes);
  if (!bytes) {
    // EFBIG gets its own text because the limit in bytes tells the caller more than the system's
    // wording would.
    const Error& error = bytes.error();
    const auto* system = error.as<SystemError>();
    if (system != nullptr && system->errnoValue() == EFBIG) {
      return nimbrelError(error, permitted->path.string() + " is larger than the limit of " +
                                     std::to_string(limits.maximumFileBytes) + " bytes");
    }
    // A FileKindError carries its own reason, which replaces the general description so that the
    // text reads "Cannot read X: it is ...".
    std::string reason = error.localizedDescription();
    if (const auto* kind = error.as<FileKindError>()) reason = "it is " + kind->reason();
    return nimbrelError(error, "Cannot read " + permitted->path.string() + ": " + reason);
  }
  // Bytes are handed over before the UTF-8 check, so any content can be read this way.
  if (encoding == "bytes") return Value(std::move(*bytes));
  if (!isValidUTF8(bytes->data(), bytes->size())) {
    return NimbrelError(permitted->path.string() +
                        " is not UTF-8 text; read it with {encoding: \"bytes\"}");
  }
  return Value(std::string(bytes->begin(), bytes->end()));
}

Result<Value> listPermittedDirectory(const FileAccess& access, const std::string& asked,
                                     const FileLimits& limits) {
  auto permitted = access.permittedPath(asked, "Listing");
  if (!permitted) return permitted.error();
  auto entries = listDirectory(permitted->realPath);
  if (!entries) {
    return nimbrelError(entries.error(), "Cannot list " + permitted->path.string() + ": " +
                                             entries.error().localizedDescription());
  }
  // A directory over the limit fails as a whole rather than being cut short: with the default of
  // 10,000, exactly 10,000 entries are answered and 10,001 are refused.
  if (entries->size() > limits.maximumDirectoryEntries) {
    return NimbrelError(permitted->path.string() + " has " + std::to_string(entries->size()) +
                        " entries, more than the limit of " +
                        std::to_string(limits.maximumDirectoryEntries));
  }
  Value::Array listed;
  listed.reserve(entries->size());
  for (const DirectoryEntry& entry : *entries) {
    // The entry's path is built on the asked-for path, not the real one, so a directory reached
    // through a link lists its children under the link's name.
    listed.emplace_back(Dictionary{
        {"name", Value(entry.name)},
        {"path", Value((permitted->path / entry.name).string())},
        {"type", Value(typeName(entry.type))},
    });
  }
  return Value(std::move(listed));
}

}  // namespace

ExtensionNamespace filesNamespace(std::shared_ptr<const FileAccess> access, FileLimits limits) {
  return {
      "files",
      {{"readFile",
        [access, limits](NamespaceRequest request) {
          auto path = pathArgument(request);
          if (!path) return request.answer(path.error());
          std::string encoding = "utf8";
          if (const Value* value = request.arguments().find("encoding");
              value != nullptr && !value->isNull()) {
            // A missing or null encoding keeps "utf8". Any other unknown value is answered here,
            // before a worker is used.
            const std::string* text = value->stringValue();
            if (text == nullptr || (*text != "utf8" && *text != "bytes")) {
              return request.answer(
                  NimbrelError("files.readFile: encoding must be \"utf8\" or \"bytes\""));
            }
            encoding = *text;
          }
          // The worker may run after this handler has returned, so it captures its own share of
          // the access object and owned strings, with nothing pointing into the moved request.
          std::move(request).answerFromWorker([access, limits, asked = std::move(*path), encoding] {
            return readPermittedFile(*access, asked, encoding, limits);
          });
        }},
       {"listDirectory", [access, limits](NamespaceRequest request) {
          auto path = pathArgument(request);
          if (!path) return request.answer(path.error());
          std::move(request).answerFromWorker([access, limits, asked = std::move(*path)] {
            return listPermittedDirectory(*access, asked, limits);
          });
        }}}};
}

}  // namespace nimbrel
