/*
 * Takes the details of a failure by value and moves them into members that nothing changes later.
 */
#include "Defaults/UserDefaultsError.h"

#include <utility>

namespace nimbrel {

UserDefaultsError::UserDefaultsError(Code code, std::string message, std::filesystem::path path,
                                     int sqliteCode)
    : code_(code), message_(std::move(message)), path_(std::move(path)), sqliteCode_(sqliteCode) {}

}  // namespace nimbrel
