// The command-line tool's help and argument errors in Russian: the parser's
// own words (groups, types, "required", "needs") replaced, its columns lined
// up by the width the text shows (Cyrillic takes more bytes than columns), and
// each of its errors told in Russian.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace orvalis::cli {

// Call once every command and option is added: Russian group names and a
// formatter that writes the help in Russian, for `app` and its commands.
void use_russian_help(CLI::App& app);

// The parser's error as a Russian sentence ("не указан обязательный
// аргумент КОД").
std::string russian_parse_error(const CLI::ParseError& error);

}  // namespace orvalis::cli
