/*
 * Supplies custom date strategies that turn JSON strings into dates and back. Both directions go
 * through one static formatter, so text written by the encoder has the form the decoder expects.
 */
#include <string>

#include "Coding/Decoder.h"
#include "Coding/Encoder.h"
#include "Errors/NimbrelError.h"
#include "Formatters/JSONDecoder+ISO8601.h"

namespace nimbrel::JSONDecoderAdditions {

const ISO8601DateFormatter& iso8601Formatter() {
  static const ISO8601DateFormatter formatter(
      ISO8601DateFormatter::Options::internetDateTimeWithFractionalSeconds);
  return formatter;
}

DateDecodingStrategy iso8601WithFractionalSeconds() {
  // The closure captures nothing and fetches the formatter at each call, so the strategy can be
  // kept or copied without lifetime concerns. A decoding error is passed on unchanged before any
  // date parsing.
  return DateDecodingStrategy::custom([](const Decoder& decoder) -> Result<Date> {
    auto text = decoder.decode<std::string>();
    if (!text.ok()) return text.error();
    if (const auto date = iso8601Formatter().dateFrom(*text)) return *date;
    // Located at the strategy, not at the closure the compiler names.
    return NimbrelError("Invalid date format: " + *text,
                        CallSite::current(__builtin_FILE(), "iso8601WithFractionalSeconds"));
  });
}

}  // namespace nimbrel::JSONDecoderAdditions

namespace nimbrel::JSONEncoderAdditions {

const ISO8601DateFormatter& iso8601Formatter() { return JSONDecoderAdditions::iso8601Formatter(); }

DateEncodingStrategy iso8601WithFractionalSeconds() {
  return DateEncodingStrategy::custom([](Date date, Encoder& encoder) -> Result<void> {
    return encoder.encode(iso8601Formatter().stringFrom(date));
  });
}

}  // namespace nimbrel::JSONEncoderAdditions
