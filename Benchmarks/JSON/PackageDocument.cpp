/*
 * Builds a JSON text by appending to one string, with sizes, counts and flags drawn from a
 * pseudo-random generator that starts from a fixed seed. The top-level function owns both the
 * string and the generator and passes them by reference to the helpers, so each draw advances the
 * state that later packages see. Adding, removing or reordering a draw therefore changes the text
 * that follows it.
 */
#include "Benchmarks/JSON/PackageDocument.h"

#include <cstdint>
#include <string>

namespace nimbrel::bench {
namespace {

// A small deterministic generator (xorshift) so every run parses the same text.
class Random {
 public:
  // The state must never be zero: the shifts and XORs would keep it zero, while a nonzero state
  // stays nonzero.
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Gives 0 to bound - 1; bound must not be zero, since it is the divisor.
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
  // The shift keeps 53 bits, which a double holds exactly, and the divisor is 2^53, so the result
  // is at least 0 and below 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Lines of JavaScript as they appear inside a JSON string (already escaped).
const char* const kSourceLines[] = {
    R"(\"use strict\";\n)",
    R"(const api = require(\"@nimbrel\/api\");\n)",
    R"(function onSearch(text) {\n)",
    R"(\tconst items = list.filter((item) => item.title.includes(text));\n)",
    R"(\treturn items.map((item, i) => ({ id: `${i}`, title: item.title, subtitle: \"caf\u00e9 \ud83d\ude00\" }));\n)",
    R"(}\n)",
    R"(\/\/ Rendering: \"quoted\" text, back\\slashes and a tab\there.\n)",
    "const greeting = \\\"Gr\xC3\xBC\xC3\x9F Gott \xE2\x80\x94 \xE4\xBD\xA0\xE5\xA5\xBD\\\";\\n",
    R"(export default async function main(context) { await api.ui.showList({ items: [] }); }\n)",
    R"(if (a < b && c > d) { console.log(\"%d items\", count); }\r\n)",
};

void appendSource(std::string& out, Random& random, std::size_t lines) {
  out += '"';
  for (std::size_t i = 0; i < lines; ++i) {
    // Appended verbatim because the table's lines are already escaped; escaping here would double
    // the backslashes.
    out += kSourceLines[random.below(std::size(kSourceLines))];
  }
  out += '"';
}

void appendPackage(std::string& out, Random& random, std::size_t index) {
  const std::string id = std::to_string(index);
  out +=
      R"({"manifest":{"name":"extension-)" + id + R"(","version":")" +
      std::to_string(random.below(5)) + "." + std::to_string(random.below(20)) + "." +
      std::to_string(random.below(100)) + R"(","title":"Extension )" + id +
      R"(","description":"Searches things \u2014 quickly","author":"dev)" + id +
      R"(","license":"MIT","sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855","categories":["Productivity","Developer Tools"],"commands":[)";
  // One to four commands, so the array is never empty.
  const std::size_t commands = 1 + random.below(4);
  for (std::size_t c = 0; c < commands; ++c) {
    if (c > 0) out += ',';
    out += R"({"name":"command)" + std::to_string(c) + R"(","title":"Command )" +
           std::to_string(c) + R"(","mode":"view","disabledByDefault":)" +
           (random.below(2) != 0 ? "true" : "false") + R"(,"interval":null})";
  }
  out +=
      R"(],"preferences":[{"name":"token","type":"password","required":true},{"name":"limit","type":"number","default":)" +
      std::to_string(random.below(1000)) + "}]},";
  out += R"("source":)";
  appendSource(out, random, 60 + random.below(120));
  out += R"(,"assets":[)";
  const std::size_t assets = 4 + random.below(12);
  for (std::size_t a = 0; a < assets; ++a) {
    if (a > 0) out += ',';
    out += R"({"path":"assets\/icon)" + std::to_string(a) + R"(.png","size":)" +
           std::to_string(random.below(1 << 20)) + R"(,"scale":)" +
           std::to_string(1.0 + random.unit()) + R"(,"dark":)" +
           (random.below(2) != 0 ? "true" : "false") + "}";
  }
  // The shift leaves 44 bits, so the download count stays an integer below 2^44.
  out += R"(],"stats":{"downloads":)" + std::to_string(random.next() >> 20) + R"(,"rating":)" +
         std::to_string(random.unit() * 5) + R"(,"updatedAt":)" +
         std::to_string(700000000.0 + random.unit() * 1e8) + "}}";
}

}  // namespace

std::string makePackageDocument(std::size_t targetBytes) {
  Random random;
  std::string out;
  out.reserve(targetBytes + 64 * 1024);
  out += '[';
  // The size is tested before each package, so the last one may overrun the target; a target of 0
  // or 1 gives "[]".
  for (std::size_t i = 0; out.size() < targetBytes; ++i) {
    if (i > 0) out += ",\n";
    appendPackage(out, random, i);
  }
  out += ']';
  return out;
}

}  // namespace nimbrel::bench
