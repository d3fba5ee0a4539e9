#include "common/text_file.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/utf8.hpp"

namespace orvalis::common {

std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("не удалось открыть файл");
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw std::runtime_error("ошибка чтения файла");
    return s.str();
}

std::string read_utf8_file(const std::filesystem::path& path) {
    std::string text = read_text_file(path);
    if (!is_valid_utf8(text)) throw std::runtime_error("файл не в кодировке UTF-8");
    return text;
}

Json read_json_file(const std::filesystem::path& path) {
    std::string error;
    auto value = parse_json(read_utf8_file(path), &error);
    if (!value) throw std::runtime_error("файл не является JSON: " + error);
    return std::move(*value);
}

}  // namespace orvalis::common
