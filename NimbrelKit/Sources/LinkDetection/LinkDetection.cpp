/*
 * Reduces the shared detector's matches to plain URLs or a yes or no, dropping their text ranges.
 */
#include "LinkDetection/LinkDetection.h"

#include "LinkDetection/LinkDetector.h"

namespace nimbrel::LinkDetection {

std::vector<URL> detectLinks(std::string_view text) {
  std::vector<URL> urls;
  for (DetectedLink& link : LinkDetector::shared().matches(text))
    urls.push_back(std::move(link.url));
  return urls;
}

bool isLink(std::string_view text) {
  const std::vector<URL> links = detectLinks(text);
  // The size test comes first, because `front` on an empty vector is undefined.
  return links.size() == 1 && links.front().absoluteString() == text;
}

bool containsLink(std::string_view text) { return !LinkDetector::shared().matches(text).empty(); }

}  // namespace nimbrel::LinkDetection
