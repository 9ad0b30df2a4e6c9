/*
 * Builds the encoding error from a value's text and its context, moving both through the factory
 * into the private constructor, and renders it either as a detailed text or as a fixed one.
 */
#include "Coding/EncodingError.h"

#include <utility>

#include "Coding/ContextDescription.h"

namespace nimbrel {

EncodingError::EncodingError(std::string valueDescription, Context context)
    : valueDescription_(std::move(valueDescription)), context_(std::move(context)) {}

EncodingError EncodingError::invalidValue(std::string valueDescription, Context context) {
  return EncodingError(std::move(valueDescription), std::move(context));
}

std::string EncodingError::description() const {
  return "invalidValue(" + valueDescription_ + ", " +
         detail::contextDescription(context_.codingPath, context_.debugDescription,
                                    context_.underlyingError) +
         ")";
}

// Neither the value nor the context enters this text; description() carries them.
std::string EncodingError::localizedDescription() const {
  return "The data couldn’t be written because it isn’t in the correct format.";
}

}  // namespace nimbrel
