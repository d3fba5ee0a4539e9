// The structure of a «Честный ЗНАК» marking code: its GTIN and check digit,
// the serial number of a length its product group uses, the group separators
// between variable-length fields, the crypto tail, and the short 29-character
// code of a tobacco pack. Only the structure is checked: whether the operator
// issued the code is not something a code alone can tell.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis::analysis {

// What is wrong with a code; None for a good one.
enum class CodeFault {
    None,
    NotMarkingCode,    // neither a GS1 element string starting with (01) nor a 29-character pack code
    Gtin,              // (01) is not 14 digits
    GtinCheckDigit,    // the GTIN's last digit is not its GS1 mod-10 check digit
    Serial,            // (21) is missing, or of a length no product group uses with this tail
    SerialCharset,     // (21) holds a character outside the GS1 set of 82 characters
    MissingSeparator,  // a field runs into the next one: the GS between them was lost
    CryptoTail,        // no (91)+(92) and no (93), or one of them malformed
    UnknownAi,         // a field starts with an application identifier the program does not know
    Truncated,         // the code ends inside a field or right after an identifier or separator
    FieldValue,        // an optional field (price, weight, date, batch…) of a wrong form, or repeated
};

struct CodeCheck {
    bool ok = false;
    CodeFault fault = CodeFault::NotMarkingCode;
    std::string reason;         // in Russian, for the user; empty when ok
    std::string product_group;  // e.g. "табачная пачка"; empty when the code's shape fits several groups
};

// Checks one code as read from a symbol: a GS1 element string with the group
// separator 0x1D after each variable-length field that another field follows,
// or the 29-character tobacco pack code (no identifiers, no separators).
// A leading symbology prefix "]d2" or "]C1" and a leading 0x1D (the FNC1 some
// readers pass on) are skipped; the rest is checked as usual.
// Allocates nothing but the result's texts.
CodeCheck check_marking_code(std::string_view code);

// A field of a GS1 element string as check_marking_code reads it.
struct FieldShape {
    std::size_t ai_length = 0;  // the application identifier's digits
    std::size_t min_length = 0;
    std::size_t max_length = 0;  // of the value; equal to min_length for a fixed length
    bool predefined = false;     // GS1 fixes its length: it ends without a separator
};

// The field whose application identifier starts `rest`, among those the check
// knows; nothing for any other text.
std::optional<FieldShape> field_shape_at(std::string_view rest);

}  // namespace orvalis::analysis
