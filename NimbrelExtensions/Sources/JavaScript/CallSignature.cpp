/*
 * Appends the parts in order to one string, with both names unescaped and the arguments' form left
 * to Dictionary::description.
 */
#include "JavaScript/CallSignature.h"

namespace nimbrel {

std::string callSignature(std::string_view nameSpace, std::string_view method,
                          const Dictionary& arguments) {
  std::string text;
  text.append(nameSpace).append(".").append(method).append("(");
  text.append(arguments.description()).append(")");
  return text;
}

}  // namespace nimbrel
