#include "LinkDetection/Email.h"

#include <random>

#include "Regex/NSRegularExpression.h"

namespace nimbrel::Email {

bool isValid(std::string_view text) {
  // \A and \z anchor at the very ends: "$" would also match before a final
  // line end, and "a@b.cd\n" is not an address.
  static const NSRegularExpression pattern =
      NSRegularExpression::make(R"(\A(?:[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,64})\z)")
          .value();
  return pattern.firstMatch(text).has_value();
}

const std::array<std::string_view, 9>& samples() {
  static constexpr std::array<std::string_view, 9> addresses = {
      "alex.morgan@example.com", "sam.rivera@example.org",  "jo.chen@example.net",
      "kim.larsen@example.com",  "noor.haddad@example.org", "ravi.patel@example.net",
      "mia.novak@example.com",   "leo.fischer@example.org", "ana.silva@example.net",
  };
  return addresses;
}

std::string_view random() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> index(0, samples().size() - 1);
  return samples()[index(generator)];
}

}  // namespace nimbrel::Email
