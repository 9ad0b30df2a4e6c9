#pragma once

#include <string_view>
#include <vector>

#include "URL/URL.h"

// Links in text, found by the process's shared `LinkDetector` (see there
// for what counts as a link). Safe from any thread.
namespace nimbrel::LinkDetection {

// The links of `text` as URLs, in order of appearance; empty when there are
// none. Hosts without a scheme come back with "http://" in front.
std::vector<URL> detectLinks(std::string_view text);

// True when `text` holds exactly one link and that link's absolute text is
// the whole of `text`: "https://example.com" is a link, "see
// https://example.com" is not, and neither is "example.com", whose URL is
// "http://example.com".
bool isLink(std::string_view text);

// True when `text` holds at least one link.
bool containsLink(std::string_view text);

}  // namespace nimbrel::LinkDetection
