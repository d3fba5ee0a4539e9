/*
 * Turns the CLI11 parser's help and error messages into Russian. For help, one formatter is shared
 * by the whole command tree: CLI11 calls its overrides for each option and command, and they build
 * rows with a common description column. Default group names are replaced on the same walk through
 * the tree, so commands and options must already exist by then. Errors take a separate path: the
 * finished English message is matched against an ordered table of patterns, with a general
 * sentence when none fits.
 */
#include "cli/help_text.hpp"

#include <memory>
#include <regex>
#include <sstream>

#include "common/utf8.hpp"

namespace orvalis::cli {
namespace {

constexpr std::size_t COLUMN = 30;

// "  NAME   DESCRIPTION" with the description at COLUMN as the text shows it;
// a name that reaches the column puts the description on the next line.
std::string help_row(const std::string& name, const std::string& description) {
    // The two leading spaces count towards the column: a 10-character name gives 12 and gets 18
    // spaces, while a 28-character name gives 30 and sends the description to the next line.
    std::string row = "  " + name;
    // Counted in code points, since a Cyrillic letter takes two bytes in UTF-8 and a byte count
    // would pad too little.
    const std::size_t shown = common::code_point_count(row);
    if (!description.empty()) {
        if (shown >= COLUMN)
            row += "\n" + std::string(COLUMN, ' ');
        else
            row += std::string(COLUMN - shown, ' ');
        for (char c : description) {
            row += c;
            // A line break inside the description is followed by a full indent, so continuation
            // lines stay in the description column.
            if (c == '\n') row += std::string(COLUMN, ' ');
        }
    }
    return row + "\n";
}

class RussianFormatter : public CLI::Formatter {
public:
    RussianFormatter() {
        // The keys are CLI11's own English words and must match them exactly; a word with no label
        // is shown as it is.
        label("Usage", "Использование");
        label("OPTIONS", "ПАРАМЕТРЫ");
        label("SUBCOMMAND", "КОМАНДА");
        label("SUBCOMMANDS", "КОМАНДЫ");
        label("Positionals", "Аргументы");
        label("TEXT", "ТЕКСТ");
        label("INT", "ЧИСЛО");
    }

    std::string make_option(const CLI::Option* opt, bool is_positional) const override {
        return help_row(make_option_name(opt, is_positional) + make_option_opts(opt), make_option_desc(opt));
    }

    std::string make_subcommand(const CLI::App* sub) const override {
        return help_row(sub->get_display_name(true), sub->get_description());
    }

    // The value's name without the checks' own English ("N", not
    // "N:INT in [1 - 4000000]"); the description says the range.
    std::string make_option_opts(const CLI::Option* opt) const override {
        std::string out;
        // A type size of 0 means a flag, which takes no value and so gets no type, repeat or
        // required mark.
        if (opt->get_type_size() != 0) {
            if (!opt->get_positional()) {
                std::string type = opt->get_type_name();
                // Keeps what precedes the first colon: "INT:INT in [1 - 9]" becomes "INT", then
                // "ЧИСЛО" through its label. Without a colon find returns npos and the whole name
                // stays.
                type = type.substr(0, type.find(':'));
                if (!type.empty()) out += " " + get_label(type);
            }
            if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) out += " …";
            if (opt->get_required()) out += " (обязательно)";
        }
        for (const CLI::Option* other : opt->get_needs()) out += " (только с " + other->get_name() + ")";
        for (const CLI::Option* other : opt->get_excludes()) out += " (не вместе с " + other->get_name() + ")";
        return out;
    }

    std::string make_option_usage(const CLI::Option* opt) const override {
        std::string usage = make_option_name(opt, true);
        if (opt->get_expected_max() >= CLI::detail::expected_max_vector_size) usage += "…";
        // Square brackets mark an argument that may be left out.
        return opt->get_required() ? usage : "[" + usage + "]";
    }
};

// The formatter and Russian group names, in every command (a command keeps
// the formatter it was given when it was added).
void make_russian(CLI::App& app, const std::shared_ptr<RussianFormatter>& formatter) {
    app.formatter(formatter);
    // Only the default group is renamed; an option put in a group of its own keeps that heading.
    for (CLI::Option* opt : app.get_options())
        if (opt->get_group() == "Options") opt->group("Параметры");
    // The empty filter selects every added subcommand; the call without arguments would give only
    // those parsed from the command line.
    for (CLI::App* sub : app.get_subcommands({})) {
        if (sub->get_group() == "Subcommands") sub->group("Команды");
        make_russian(*sub, formatter);
    }
}

}  // namespace

void use_russian_help(CLI::App& app) {
    make_russian(app, std::make_shared<RussianFormatter>());
}

std::string russian_parse_error(const CLI::ParseError& error) {
    // The parser's messages (CLI11 2.x), most particular first.
    static const std::pair<std::regex, const char*> TRANSLATIONS[] = {
        {std::regex("^A subcommand is required$"), "не указана команда"},
        {std::regex("^Requires at least \\d+ subcommands?$"), "не указана команда"},
        {std::regex("^Requires at most \\d+ subcommands?.*$"), "указано больше одной команды"},
        {std::regex("^(.+) is required$"), "не указан обязательный аргумент $1"},
        {std::regex("^The following arguments were not expected: (.+)$"), "лишние аргументы: $1"},
        {std::regex("^The following argument was not expected: (.+)$"), "лишний аргумент: $1"},
        {std::regex("^(.+) requires (.+)$"), "$1 действует только вместе с $2"},
        {std::regex("^(.+) excludes (.+)$"), "$1 нельзя указывать вместе с $2"},
        {std::regex("^Could not convert: (\\S+) = (.*)$"), "$1: «$2» — не число"},
        {std::regex("^(\\S+): Value (.+) could not be converted.*$"), "$1: «$2» — не число"},
        {std::regex("^(\\S+): Value (.+) not in range .*$"), "$1: значение $2 вне допустимого диапазона"},
        {std::regex("^(\\S+): \\d+ required .* missing$"), "$1: не указано значение"},
        {std::regex("^Expected (?:exactly|at least) \\d+ arguments? to (\\S+).*$"), "$1: не указано значение"},
        {std::regex("^(\\S+): too many inputs for a flag$"), "$1: у этого параметра нет значения"},
        {std::regex("^(\\S+): Should be true/false or a number$"), "$1: ожидается да/нет или число"},
        {std::regex("^(.+) not found$"), "неизвестный параметр: $1"},
    };
    const std::string message = error.what();
    // The first match wins, so order matters: "A subcommand is required" also fits "(.+) is
    // required" and would be reported as a missing argument if that pattern came earlier. The
    // whole message has to match, and $1 and $2 carry over the captured names and values.
    for (const auto& [pattern, russian] : TRANSLATIONS)
        if (std::regex_match(message, pattern)) return std::regex_replace(message, pattern, russian);
    return "неверные аргументы команды (подробности: --help)";
}

}  // namespace orvalis::cli
