/*
 * Finds a face for label text by trying font files in a fixed order and ends with a face embedded
 * in the program. _try_load_font drives the search: for each wanted name it checks direct paths
 * first and falls back to a scan of the system's font folders, where stand_ins supplies substitute
 * file names. Each candidate must both exist and load, otherwise the next one is tried.
 */
#include "devices/label_fonts.hpp"

#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

namespace orvalis::devices {
namespace fs = std::filesystem;

namespace {

constexpr const char* BUILTIN_FONT = ":/orvalis/fonts/DejaVuSans.ttf";

std::vector<std::string> stand_ins(const std::string& file) {
    if (file == "arial.ttf") return {"LiberationSans-Regular.ttf"};
    if (file == "arialbd.ttf") return {"LiberationSans-Bold.ttf"};
    if (file == "calibri.ttf") return {"Carlito-Regular.ttf"};
    return {};
}

std::string lower_ascii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The order is the priority: Qt's own locations come first, then the two fixed folders. A folder
// listed twice only costs a second scan.
std::vector<fs::path> system_font_dirs() {
    std::vector<fs::path> dirs;
    for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::FontsLocation))
        dirs.emplace_back(d.toStdString());
    dirs.emplace_back("/usr/local/share/fonts");
    dirs.emplace_back("/usr/share/fonts");
    return dirs;
}

// The first file of each wanted name (lower case) found under the system's
// font folders, searched in order and recursively.
std::map<std::string, fs::path> find_system_fonts(const std::vector<std::string>& wanted) {
    std::map<std::string, fs::path> found;
    for (const fs::path& dir : system_font_dirs()) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        // Folders that deny access are skipped instead of ending the scan.
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            // A failure here concerns one entry: the increment overwrites ec before the loop tests
            // it. An error from the increment itself ends the scan of this folder only.
            if (!it->is_regular_file(ec)) continue;
            const std::string name = lower_ascii(it->path().filename().string());
            // emplace leaves an existing entry alone, so the first file found under a name wins
            // over later ones.
            if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) found.emplace(name, it->path());
        }
    }
    return found;
}

// An invalid font stands for every failure, whether the file is missing or Qt cannot read it, so
// callers need only test isValid().
QRawFont load_font_file(const fs::path& path, int pixel_size) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};
    QRawFont font(QString::fromStdString(path.string()), pixel_size);
    return font.isValid() ? font : QRawFont();
}

}  // namespace

LabelFont builtin_label_font(int pixel_size) {
    LabelFont f;
    QFile file(BUILTIN_FONT);
    // If the resource does not open, raw stays invalid while the other fields are still set;
    // callers must check raw.isValid() before drawing.
    if (file.open(QIODevice::ReadOnly)) f.raw = QRawFont(file.readAll(), pixel_size);
    f.pixel_size = pixel_size;
    f.builtin = true;
    return f;
}

LabelFont _try_load_font(double size_pt, double dpi, bool bold) {
    const double px = std::nearbyint(size_pt * dpi / 72.0);
    // Clamping before the cast keeps the value within int. 8 pt at 203 dpi gives 22.56, so 23
    // pixels; 2 pt gives 5.64, rounded to 6 and raised to 8.
    const int pixel_size = static_cast<int>(std::clamp(px, 8.0, static_cast<double>(MAX_FONT_PX)));
    const std::vector<std::string> names =
        bold ? std::vector<std::string>{"arialbd.ttf", "arial.ttf"} : std::vector<std::string>{"arial.ttf", "calibri.ttf"};

    std::vector<std::string> wanted;
    for (const std::string& n : names) {
        wanted.push_back(lower_ascii(n));
        for (const std::string& s : stand_ins(n)) wanted.push_back(lower_ascii(s));
    }
    // Filled at most once per call, with the names of both rounds, because walking the font
    // folders is slow. It is not kept between calls.
    std::optional<std::map<std::string, fs::path>> system;  // searched only when needed

    const char* windir = std::getenv("WINDIR");
    for (const std::string& n : names) {
        // The bare name is relative, so it is looked up in the current working directory.
        std::vector<fs::path> candidates{fs::path(n)};
        if (windir && *windir) candidates.push_back(fs::path(windir) / "Fonts" / n);
        for (const fs::path& c : candidates) {
            QRawFont raw = load_font_file(c, pixel_size);
            if (raw.isValid()) return LabelFont{raw, pixel_size, false, c.string()};
        }
        if (!system) system = find_system_fonts(wanted);
        // The real name goes before its substitutes, and all of them before the next wanted name:
        // a bold text takes LiberationSans-Bold.ttf from the system before a regular arial.ttf.
        std::vector<std::string> system_names{n};
        for (const std::string& s : stand_ins(n)) system_names.push_back(s);
        for (const std::string& s : system_names) {
            const auto it = system->find(lower_ascii(s));
            if (it == system->end()) continue;
            QRawFont raw = load_font_file(it->second, pixel_size);
            if (raw.isValid()) return LabelFont{raw, pixel_size, false, it->second.string()};
        }
    }
    return builtin_label_font(pixel_size);
}

}  // namespace orvalis::devices
