// orvalis-make-labels LAYOUT OUT.pdf [--pages N] [--seed S] [--truth TRUTH.csv] [--short-page P]
//
// Writes a label PDF of a named layout or randomised variant (the seed picks
// the variant's every choice) and, with --truth, the codes it holds in page order, one per line, exactly as a codes CSV of that PDF must hold them.
// --short-page P defaces one label of page P (half of its symbol covered) and
// leaves out another, so that the page falls short.

#include "support/label_pdf.hpp"

#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace fx = orvalis::fixtures;

namespace {

int usage() {
    std::cerr << "Использование: orvalis-make-labels LAYOUT OUT.pdf [--pages N] [--seed S] [--truth TRUTH.csv] "
                 "[--short-page P]\n"
                 "LAYOUT:";
    for (fx::Layout l : fx::all_layouts()) std::cerr << ' ' << fx::layout_name(l);
    std::cerr << "\nслучайные варианты (выбор по --seed):";
    for (fx::Variant v : fx::all_variants()) std::cerr << ' ' << fx::variant_name(v);
    std::cerr << '\n';
    return 2;
}

bool parse_unsigned(const std::string& s, unsigned long max, unsigned long& out) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
    std::string layout_arg, out_path, truth_path;
    unsigned long pages = 1, seed = 1, short_page = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pages" || arg == "--seed" || arg == "--truth" || arg == "--short-page") {
            if (i + 1 >= argc) return usage();
            const std::string value = argv[++i];
            if (arg == "--truth") truth_path = value;
            else if (arg == "--short-page" ? !parse_unsigned(value, 100000, short_page)
                                           : !parse_unsigned(value, arg == "--pages" ? 100000 : 0xffffffffUL,
                                                             arg == "--pages" ? pages : seed))
                return usage();
        } else if (arg.starts_with("--")) {
            return usage();
        } else if (layout_arg.empty()) {
            layout_arg = arg;
        } else if (out_path.empty()) {
            out_path = arg;
        } else {
            return usage();
        }
    }
    if (out_path.empty() || pages < 1) return usage();
    // A layout name, else a variant name.
    std::optional<fx::Layout> layout;
    std::optional<fx::Variant> variant;
    try {
        layout = fx::layout_from_name(layout_arg);
    } catch (const std::invalid_argument&) {
        try {
            variant = fx::variant_from_name(layout_arg);
        } catch (const std::invalid_argument&) {
            std::cerr << "Неизвестный макет: " << layout_arg << '\n';
            return usage();
        }
    }

    try {
        fx::Document doc = layout ? fx::make_document(*layout, static_cast<int>(pages), static_cast<unsigned>(seed))
                                  : fx::make_variant_document(*variant, static_cast<int>(pages),
                                                              static_cast<unsigned>(seed));
        if (short_page > 0) {
            const int page = static_cast<int>(short_page) - 1;
            if (page >= static_cast<int>(doc.pages.size()) || doc.pages[page].page.symbols.size() < 3)
                throw std::runtime_error("на странице " + std::to_string(short_page) + " нет трёх этикеток");
            const int last = static_cast<int>(doc.pages[page].page.symbols.size()) - 1;
            fx::remove_label(doc, page, last);
            fx::deface_label(doc, page, last / 3);
        }
        fx::write_pdf(out_path, doc.pages);
        const auto codes = fx::all_codes(doc);
        if (!truth_path.empty()) {
            std::ofstream truth(truth_path, std::ios::binary);
            for (const auto& code : codes) truth << code << '\n';
            truth.close();
            if (!truth) throw std::runtime_error("не удалось записать " + truth_path);
        }
        std::cout << out_path << ": страниц " << doc.pages.size() << ", кодов " << codes.size() << '\n';
    } catch (const std::exception& e) {
        std::cerr << "Ошибка: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
