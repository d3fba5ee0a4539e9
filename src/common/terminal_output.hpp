// What a program shows on a terminal never drives it: while standard output
// or standard error is a terminal, every control character written to it
// (an escape sequence in a file name, a code, a template's error text) is
// shown as \xNN or \u{NNNN} instead (common::escape_controls; line breaks and
// tabs stay). Written to a file or a pipe, the streams carry every byte as
// it is, so scripts and the codes they read are unchanged.
#pragma once

#include <memory>
#include <ostream>

namespace orvalis::common {

// Escapes std::cout and std::cerr, each while it is a terminal, from its
// making to its end; one at a time, made by a program's main before any
// output and before any other thread starts.
class TerminalEscapes {
public:
    TerminalEscapes();
    ~TerminalEscapes();  // flushes and restores the streams
    TerminalEscapes(const TerminalEscapes&) = delete;
    TerminalEscapes& operator=(const TerminalEscapes&) = delete;

    struct Escaping;

private:
    std::unique_ptr<Escaping> out_, err_;
};

// Standard error as it is, for the program's own control sequences (the
// progress line's return and erase); std::cerr while nothing escapes it.
// What goes through it must be made safe by the caller.
std::ostream& raw_standard_error();

}  // namespace orvalis::common
