#pragma once

#include <array>
#include <string_view>

// E-mail addresses as forms check them.
namespace nimbrel::Email {

// True when the whole of `text` matches
// "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,64}": nothing before or
// after, not even a line end. Safe from any thread.
bool isValid(std::string_view text);

// The nine sample addresses `random` draws from, all under the domains
// reserved for examples.
const std::array<std::string_view, 9>& samples();

// One of `samples`, drawn uniformly at random. Safe from any thread.
std::string_view random();

}  // namespace nimbrel::Email
