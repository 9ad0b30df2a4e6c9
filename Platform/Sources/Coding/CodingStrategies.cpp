/*
 * Builds the shared default option sets on first use; later calls return the same objects.
 */
#include "Coding/CodingStrategies.h"

namespace nimbrel {

const DecodingOptions& DecodingOptions::standard() {
  static const DecodingOptions options;
  return options;
}

const EncodingOptions& EncodingOptions::standard() {
  static const EncodingOptions options;
  return options;
}

}  // namespace nimbrel
