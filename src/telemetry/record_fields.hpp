// Reading and changing the telemetry record's members: shared by the record
// and the usage counters.
#pragma once

#include <cstdint>
#include <string>

#include "telemetry/telemetry.hpp"

namespace orvalis::telemetry::record_fields {

RecordError record_error(const std::string& what, const std::string& problem);

// A stored counter or the layout version as a whole number; anything else throws.
std::int64_t whole_number(const Json& v, const std::string& what);

// a + b; throws when the sum leaves 64 bits.
std::int64_t checked_sum(std::int64_t a, std::int64_t b, const std::string& what);

// The object member `name` of `parent`, made an empty object when absent or
// null. Throws when it holds anything else, so that a change never replaces
// data it cannot read.
Json& object_member(Json& parent, const std::string& name, const std::string& what);

// A copy of the object member for reading; empty when absent or not an object.
Json object_copy(const Json& parent, const char* name);

}  // namespace orvalis::telemetry::record_fields
