#pragma once

#include "Calendar/ISO8601DateFormatter.h"
#include "Coding/CodingStrategies.h"

// JSON dates as ISO 8601 timestamps with fractional seconds
// ("2024-01-02T03:04:05.678Z"), for the JSON decoder and encoder.

namespace nimbrel::JSONDecoderAdditions {

// The shared formatter of both strategies: internet date-time with
// fractional seconds, written in GMT. Made on first use, lives for the
// process, safe from any thread.
const ISO8601DateFormatter& iso8601Formatter();

// Reads each date from a string in the shared formatter's form. A value that
// is not a string fails with the decoder's typeMismatch error; a string
// without that form (also one without fractional seconds) fails with a
// NimbrelError "Invalid date format: <the string>".
DateDecodingStrategy iso8601WithFractionalSeconds();

}  // namespace nimbrel::JSONDecoderAdditions

namespace nimbrel::JSONEncoderAdditions {

// The same instance as `JSONDecoderAdditions::iso8601Formatter()`.
const ISO8601DateFormatter& iso8601Formatter();

// Writes each date as the shared formatter's text (milliseconds, GMT).
DateEncodingStrategy iso8601WithFractionalSeconds();

}  // namespace nimbrel::JSONEncoderAdditions
