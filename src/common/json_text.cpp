#include "common/json_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace orvalis::common {
namespace {

std::string scalar_text(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::strict); }

void store_text(const Json& v, std::string& out) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [name, member] : v.items()) {
            if (!first) out += ", ";
            first = false;
            out += scalar_text(Json(name));
            out += ": ";
            store_text(member, out);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ", ";
            store_text(v[i], out);
        }
        out += ']';
    } else {
        out += scalar_text(v);
    }
}

}  // namespace

std::string json_store_text(const Json& value) {
    std::string out;
    store_text(value, out);
    return out;
}

std::string json_compact_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::strict); }

std::string json_backup_text(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::strict); }

std::optional<Json> parse_json(std::string_view text, std::string* error) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        if (error) *error = "в начале текста метка порядка байтов (BOM)";
        return std::nullopt;
    }
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

std::string text_member(const Json& object, const char* name, const std::string& fallback) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool json_truth(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return v.get<bool>();
        case Json::value_t::number_integer: return v.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
        case Json::value_t::number_float: return v.get<double>() != 0.0;
        case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !v.empty();
        default: return true;
    }
}

std::optional<std::int64_t> json_whole_number(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return 0;
        case Json::value_t::boolean: return v.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer: return v.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float: {
            const double cut = std::trunc(v.get<double>());
            // 2^63 is exactly representable; every double below it in range fits.
            if (!std::isfinite(cut) || cut < -9223372036854775808.0 || cut >= 9223372036854775808.0) return std::nullopt;
            return static_cast<std::int64_t>(cut);
        }
        case Json::value_t::string: {
            std::string_view s = v.get_ref<const std::string&>();
            const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
            while (!s.empty() && blank(s.front())) s.remove_prefix(1);
            while (!s.empty() && blank(s.back())) s.remove_suffix(1);
            const bool plus = !s.empty() && s.front() == '+';
            if (plus) s.remove_prefix(1);
            if (s.empty() || s.front() == '+' || (plus && s.front() == '-')) return std::nullopt;
            std::int64_t n = 0;
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
            if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
            return n;
        }
        default: return std::nullopt;
    }
}

std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) {
    if ((b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) ||
        (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b))
        return std::nullopt;
    return a + b;
}

}  // namespace orvalis::common
