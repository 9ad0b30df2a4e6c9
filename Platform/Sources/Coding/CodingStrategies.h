#pragma once

#include <functional>
#include <utility>

#include "Foundation/Date.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

class Decoder;
class Encoder;

// How a `Date` is read from a value. Whatever the strategy (custom aside), a
// value that already is a date (one that came over the link) is taken as is.
class DateDecodingStrategy {
 public:
  enum class Kind { deferredToDate, secondsSince1970, millisecondsSince1970, iso8601, custom };
  using CustomDecode = std::function<Result<Date>(const Decoder&)>;

  // A number of seconds since 2001-01-01T00:00:00Z (the default).
  static DateDecodingStrategy deferredToDate() {
    return DateDecodingStrategy(Kind::deferredToDate);
  }
  static DateDecodingStrategy secondsSince1970() {
    return DateDecodingStrategy(Kind::secondsSince1970);
  }
  static DateDecodingStrategy millisecondsSince1970() {
    return DateDecodingStrategy(Kind::millisecondsSince1970);
  }
  // A string "yyyy-MM-ddTHH:mm:ssZ" (or with a "+hh:mm" offset), no fractional
  // seconds; anything else is dataCorrupted "Expected date string to be
  // ISO8601-formatted.".
  static DateDecodingStrategy iso8601() { return DateDecodingStrategy(Kind::iso8601); }
  // `decode` gets a single-value decoder positioned at the date; its failure
  // is passed on unchanged. Must be callable from the decoding thread.
  static DateDecodingStrategy custom(CustomDecode decode) {
    DateDecodingStrategy strategy(Kind::custom);
    strategy.custom_ = std::move(decode);
    return strategy;
  }

  Kind kind() const { return kind_; }
  const CustomDecode& customDecode() const { return custom_; }

 private:
  explicit DateDecodingStrategy(Kind kind) : kind_(kind) {}
  Kind kind_;
  CustomDecode custom_;
};

// How a `Date` is written into a value; mirrors `DateDecodingStrategy`.
class DateEncodingStrategy {
 public:
  enum class Kind { deferredToDate, secondsSince1970, millisecondsSince1970, iso8601, custom };
  using CustomEncode = std::function<Result<void>(Date, Encoder&)>;

  // A double of seconds since 2001-01-01T00:00:00Z (the default).
  static DateEncodingStrategy deferredToDate() {
    return DateEncodingStrategy(Kind::deferredToDate);
  }
  static DateEncodingStrategy secondsSince1970() {
    return DateEncodingStrategy(Kind::secondsSince1970);
  }
  static DateEncodingStrategy millisecondsSince1970() {
    return DateEncodingStrategy(Kind::millisecondsSince1970);
  }
  // "yyyy-MM-ddTHH:mm:ssZ" in UTC; sub-second parts are dropped.
  static DateEncodingStrategy iso8601() { return DateEncodingStrategy(Kind::iso8601); }
  // `encode` gets a single-value encoder to write the date into; if it writes
  // nothing the date encodes as an empty dictionary.
  static DateEncodingStrategy custom(CustomEncode encode) {
    DateEncodingStrategy strategy(Kind::custom);
    strategy.custom_ = std::move(encode);
    return strategy;
  }

  Kind kind() const { return kind_; }
  const CustomEncode& customEncode() const { return custom_; }

 private:
  explicit DateEncodingStrategy(Kind kind) : kind_(kind) {}
  Kind kind_;
  CustomEncode custom_;
};

// How `Data` is read; a value that already is data is taken as is.
class DataDecodingStrategy {
 public:
  enum class Kind { base64, deferredToData, custom };
  using CustomDecode = std::function<Result<Data>(const Decoder&)>;

  // A base64 string (the default); bad base64 is dataCorrupted "Encountered
  // Data is not valid Base64.".
  static DataDecodingStrategy base64() { return DataDecodingStrategy(Kind::base64); }
  // An array of integers 0...255.
  static DataDecodingStrategy deferredToData() {
    return DataDecodingStrategy(Kind::deferredToData);
  }
  static DataDecodingStrategy custom(CustomDecode decode) {
    DataDecodingStrategy strategy(Kind::custom);
    strategy.custom_ = std::move(decode);
    return strategy;
  }

  Kind kind() const { return kind_; }
  const CustomDecode& customDecode() const { return custom_; }

 private:
  explicit DataDecodingStrategy(Kind kind) : kind_(kind) {}
  Kind kind_;
  CustomDecode custom_;
};

// How `Data` is written; mirrors `DataDecodingStrategy`.
class DataEncodingStrategy {
 public:
  enum class Kind { base64, deferredToData, custom };
  using CustomEncode = std::function<Result<void>(const Data&, Encoder&)>;

  static DataEncodingStrategy base64() { return DataEncodingStrategy(Kind::base64); }
  static DataEncodingStrategy deferredToData() {
    return DataEncodingStrategy(Kind::deferredToData);
  }
  static DataEncodingStrategy custom(CustomEncode encode) {
    DataEncodingStrategy strategy(Kind::custom);
    strategy.custom_ = std::move(encode);
    return strategy;
  }

  Kind kind() const { return kind_; }
  const CustomEncode& customEncode() const { return custom_; }

 private:
  explicit DataEncodingStrategy(Kind kind) : kind_(kind) {}
  Kind kind_;
  CustomEncode custom_;
};

// What every decoder of one decoding run shares. Must outlive the decoders.
struct DecodingOptions {
  DateDecodingStrategy dateDecodingStrategy = DateDecodingStrategy::deferredToDate();
  DataDecodingStrategy dataDecodingStrategy = DataDecodingStrategy::base64();

  // The defaults; lives for the process.
  static const DecodingOptions& standard();
};

// What every encoder of one encoding run shares. Must outlive the encoders.
struct EncodingOptions {
  DateEncodingStrategy dateEncodingStrategy = DateEncodingStrategy::deferredToDate();
  DataEncodingStrategy dataEncodingStrategy = DataEncodingStrategy::base64();
  // When set (the default, as JSON needs), encoding a NaN or infinite double
  // fails with EncodingError invalidValue "Unable to encode Double.nan
  // directly in JSON." at the value's coding path.
  bool rejectsNonConformingFloats = true;

  // The defaults; lives for the process.
  static const EncodingOptions& standard();
};

}  // namespace nimbrel
