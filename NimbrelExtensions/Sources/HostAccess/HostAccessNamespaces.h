#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "API/ExtensionNamespace.h"
#include "Foundation/Result.h"
#include "HTTP/HTTPTransport.h"
#include "HostAccess/FileAccess.h"
#include "Packaging/ExtensionPermissions.h"
#include "URL/URL.h"
#include "URL/URLRequest.h"

namespace nimbrel {

// The namespaces through which an extension reaches outside the launcher,
// each only as far as its manifest's "permissions" allow. One file each.

// What a fetch may take.
struct NetworkLimits {
  // The largest response body; a larger one fails the fetch.
  std::size_t maximumResponseBytes = std::size_t{8} << 20;
  // The whole fetch, redirects included, unless the call asks for less or
  // more ("timeoutMs", at most `maximumTimeout`).
  std::chrono::milliseconds defaultTimeout{30'000};
  std::chrono::milliseconds maximumTimeout{600'000};
  int maximumRedirects = 10;
};

// "network" (NetworkNamespace.cpp), method "fetch" with {url, method?,
// headers?, body?, timeoutMs?}: performs the request through `transport`
// when the URL is http or https and its host is in the "network"
// permission, following redirects only to hosts it also lists (each one
// checked again; Authorization and Cookie are not carried to another
// host). Answers {status, statusText, url, redirected, headers, body}:
// `headers` an object of lower-case names (repeated fields joined with ",
// "), `body` a string when it is UTF-8, else bytes. Fails with a text naming
// the permission and the key to add, a timeout, a body over the limit, too
// many redirects or the transport's reason. No thread waits on the request:
// the transport answers from its own thread. Requests still running when the
// namespace goes (the host's dispatcher ends with the extension's
// connection) are cancelled and answer "cancelled". Each request is logged
// at debug level as the curl command that repeats it, credentials redacted
// and without its body.
ExtensionNamespace networkNamespace(ExtensionPermissions permissions,
                                    std::shared_ptr<HTTPTransport> transport,
                                    NetworkLimits limits = {});

// The same namespace with the way to call off its requests when the
// extension ends while its dispatcher lives on.
struct NetworkNamespace {
  ExtensionNamespace space;
  // Cancels every fetch still running (each answers "... was cancelled: the
  // extension ended"); later fetches run as usual. Any thread.
  std::function<void()> cancelRequests;
};
NetworkNamespace makeNetworkNamespace(ExtensionPermissions permissions,
                                      std::shared_ptr<HTTPTransport> transport,
                                      NetworkLimits limits = {});

// Whether the extension may fetch `url`: http or https, and a host the
// "network" permission lists. The failure names the permission and the
// manifest key to add.
Result<void> checkNetworkAccess(const ExtensionPermissions& permissions, const URL& url);

// `cURLString` of `request` as the logs show it: the values of
// Authorization, Proxy-Authorization and Cookie fields and a password in
// the URL replaced by "<redacted>", and no body.
std::string loggedCURLCommand(const URLRequest& request);

// What a file call may take.
struct FileLimits {
  std::size_t maximumFileBytes = std::size_t{8} << 20;
  std::size_t maximumDirectoryEntries = 10'000;
};

// "files" (FilesNamespace.cpp), methods "readFile" with {path, encoding?:
// "utf8" (default) or "bytes"}, answering the text or the bytes, and
// "listDirectory" with {path}, answering [{name, path, type}] sorted by
// name (type "file", "directory", "link" or "other"). Only for what
// `access` permits (see FileAccess); files over the limit, text that is not
// UTF-8 and directories over the entry limit fail with a text saying so.
// The reads run on the registry's worker queue.
ExtensionNamespace filesNamespace(std::shared_ptr<const FileAccess> access, FileLimits limits = {});

}  // namespace nimbrel
