// Group separators a scanner did not pass on. A marking code needs the
// separator 0x1D after each variable-length field that another field follows;
// some scanners drop it, others type a character of their own in its place
// ("~", "<GS>") because a keyboard has no key for it. Both are undone here,
// with check_marking_code as the judge of where a separator belongs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvalis::analysis {

// The code with the separators it lost put back, for an element string
// starting with a good GTIN that check_marking_code refuses. A lost separator
// shows as CodeFault::MissingSeparator, but not always: a 7-character serial
// that ran into "93dGVz" reads as a 13-character serial without a crypto
// tail, a 6-character one as a serial of a length no group uses. So every
// way of ending the variable-length fields early, right before an identifier
// the check knows, is tried; the result is the one reading that passes the
// check. Nothing when no reading passes, when more than one does (the code
// alone cannot tell which the scanner read), for a good code (it needs
// nothing back), for anything but such an element string, or when the code
// has so many possible readings that trying them all is not worth it. A
// symbology prefix ("]d2", "]C1") and a leading separator are kept as they are.
std::optional<std::string> restore_group_separators(std::string_view code);

// The text with every `substitute` (a character or a short string a scanner
// types in place of the separator) replaced by 0x1D, left to right without
// overlaps. The text as it is when `substitute` is empty.
std::string group_separators_from_substitute(std::string_view text, std::string_view substitute);

}  // namespace orvalis::analysis
