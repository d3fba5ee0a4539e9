/*
 * Reads whole files in three layers: read_text_file checks the kind and size and collects the
 * bytes, read_utf8_file adds the encoding check, and read_json_file parses what that returns. Each
 * layer lets the exceptions of the one below pass through, so a caller gets either a complete
 * value or a single reason.
 */
#include "common/text_file.hpp"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/utf8.hpp"

namespace orvalis::common {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void too_big(std::uintmax_t size, std::uintmax_t max_bytes) {
    throw std::runtime_error("файл слишком большой (" + size_text(size) + ", допускается не больше " +
                             size_text(max_bytes) + ")");
}

}  // namespace

std::string size_text(std::uintmax_t bytes) {
    constexpr std::uintmax_t KB = 1024, MB = 1024 * KB;
    // Integer division cuts the rest: 1536 bytes give 1 КБ, and 1048575 bytes still give 1023 КБ.
    if (bytes >= MB) return std::to_string(bytes / MB) + " МБ";
    if (bytes >= KB) return std::to_string(bytes / KB) + " КБ";
    return std::to_string(bytes) + " байт";
}

std::string read_text_file(const fs::path& path, std::uintmax_t max_bytes) {
    std::error_code ec;
    // status follows symbolic links, so the checks below judge the link's target.
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) throw std::runtime_error("не удалось открыть файл");
    if (fs::is_directory(status)) throw std::runtime_error("это папка, а не файл");
    // A pipe or a device would keep the reader waiting (or never end).
    if (!fs::is_regular_file(status)) throw std::runtime_error("это не обычный файл (канал, устройство или сокет)");
    const std::uintmax_t size = fs::file_size(path, ec);
    // A size that could not be read does not refuse the file; the check inside the loop still
    // holds the limit.
    if (!ec && size > max_bytes) too_big(size, max_bytes);

    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("не удалось открыть файл");
    std::string text;
    // Only saves regrowing: with an unknown size, or one of 2 GiB and more, the text grows as it
    // is read.
    if (!ec && size < (std::uintmax_t{1} << 31)) text.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last block is usually short and sets the fail state, yet gcount still tells its
        // bytes, so they are appended before the loop tests the stream again.
        const auto n = static_cast<std::size_t>(in.gcount());
        // The file may have grown since its size was read.
        if (text.size() + n > max_bytes) too_big(text.size() + n, max_bytes);
        text.append(buffer, n);
    }
    if (in.bad()) throw std::runtime_error("ошибка чтения файла");
    return text;
}

std::string read_utf8_file(const fs::path& path, std::uintmax_t max_bytes) {
    std::string text = read_text_file(path, max_bytes);
    if (!is_valid_utf8(text)) throw std::runtime_error("файл не в кодировке UTF-8");
    return text;
}

Json read_json_file(const fs::path& path, std::uintmax_t max_bytes) {
    std::string error;
    auto value = parse_json(read_utf8_file(path, max_bytes), &error);
    if (!value) throw std::runtime_error("файл не является JSON: " + error);
    // The move is needed because *value is not a plain local name: without it the whole JSON tree
    // would be copied.
    return std::move(*value);
}

}  // namespace orvalis::common
