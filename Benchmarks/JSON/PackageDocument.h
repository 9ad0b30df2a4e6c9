#pragma once

#include <cstddef>
#include <string>

namespace nimbrel::bench {

// A JSON document shaped like a batch of extension packages, about
// `targetBytes` long: an array of objects, each with a "manifest" object
// (name, version, commands, ...), a long JavaScript "source" string full of
// escapes (quotes, line breaks, tabs, \u escapes, surrogate pairs, non-ASCII
// text), and arrays of small objects. Deterministic for a given size.
std::string makePackageDocument(std::size_t targetBytes);

}  // namespace nimbrel::bench
