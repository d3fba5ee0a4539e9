/*
 * Turns JSON text into Json values, writes such values back in three layouts, and reads loosely
 * typed values as text, truth or whole numbers. Parsing runs through parse_json, which hands the
 * library's events to a ValueBuilder; the builder keeps a stack of the open containers and puts
 * each new value into the innermost one. A failed parse comes back as an empty optional with a
 * message, while the writers let the library's exceptions through, for instance on a string that
 * is not valid UTF-8.
 */
#include "common/json_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

namespace orvalis::common {
namespace {

std::string scalar_text(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::strict); }

// Recurses once per nesting level and appends to one shared string. The result is a single line
// with a space after each comma and colon: {"a": [1, 2]}.
void store_text(const Json& v, std::string& out) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [name, member] : v.items()) {
            if (!first) out += ", ";
            first = false;
            // The name passes through a Json string to get its quotes and escapes.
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

// Builds the value of a JSON text from the parser's events. nlohmann's own
// builder finds each object member by a linear search (quadratic for big
// objects) and knows no depth limit; this one keeps an index of the names of
// big objects and stops the parser at MAX_JSON_DEPTH. The parser itself keeps
// its nesting on a heap stack, so nothing recurses here.
class ValueBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
    bool string(string_t& v) { return put(Json(std::move(v))); }
    bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Finds or creates the member whose value the next event brings. A repeated name reuses its
    // old place, so the last value wins in the first position: {"a":1,"b":2,"a":3} becomes
    // {"a":3,"b":2}.
    bool key(string_t& name) {
        Frame& f = frames_.back();
        // The members as the vector they are (ordered_map hides its indexing).
        auto& members = static_cast<Json::object_t::Container&>(f.value->get_ref<Json::object_t&>());
        std::size_t at = members.size();
        // The first 16 members are searched linearly. The 17th name fills the index from those
        // present, and from then on each new name must be added to it too, or a later duplicate
        // would be missed.
        if (!f.index.empty() || members.size() >= INDEX_FROM) {
            if (f.index.empty())
                for (std::size_t i = 0; i < members.size(); ++i) f.index.emplace(members[i].first, i);
            if (const auto it = f.index.find(name); it != f.index.end()) at = it->second;
        } else {
            for (std::size_t i = 0; i < members.size(); ++i)
                if (members[i].first == name) at = i;
        }
        if (at == members.size()) {
            // The index copies the name, so this has to come before the name is moved away.
            if (!f.index.empty()) f.index.emplace(name, at);
            append_new_member(*f.value, std::move(name), nullptr);
        }
        // Taken only after the append, since a growing vector moves its members. The pointer then
        // holds until this object's next key.
        f.slot = &members[at].second;
        *f.slot = nullptr;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
        if (error_.empty()) error_ = e.what();
        return false;
    }

    Json& result() { return root_; }
    const std::string& error() const { return error_; }

private:
    static constexpr std::size_t INDEX_FROM = 16;  // members before names are indexed
    // An open container. The value pointer leads into the parent's storage and stays valid because
    // the parent gains no element until this frame is closed.
    struct Frame {
        Json* value;
        Json* slot = nullptr;  // the member whose value comes next (objects)
        std::unordered_map<std::string, std::size_t> index;
    };

    // Places a value where the text has it; returns where it now lives.
    Json* place(Json&& v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Frame& f = frames_.back();
        if (f.value->is_array()) {
            auto& items = f.value->get_ref<Json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        *f.slot = std::move(v);
        return f.slot;
    }
    bool put(Json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(Json&& container) {
        // Checked before the container is placed. With a limit of 2, [[1]] would pass and [[[1]]]
        // would stop at its third bracket.
        if (frames_.size() >= static_cast<std::size_t>(MAX_JSON_DEPTH)) {
            error_ = "JSON вложен глубже " + std::to_string(MAX_JSON_DEPTH) + " уровней";
            return false;
        }
        // The container is placed while its parent is still the last frame, and the new frame
        // points at the stored value, not at the moved-from argument.
        frames_.push_back(Frame{place(std::move(container)), nullptr, {}});
        return true;
    }
    bool close() {
        frames_.pop_back();
        return true;
    }

    Json root_;
    std::vector<Frame> frames_;
    std::string error_;
};

}  // namespace

std::string json_store_text(const Json& value) {
    std::string out;
    store_text(value, out);
    return out;
}

std::string json_compact_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::strict); }

std::string json_backup_text(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::strict); }

std::optional<Json> parse_json(std::string_view text, std::string* error) {
    // The library would skip this mark silently, so it has to be refused before parsing.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        if (error) *error = "в начале текста метка порядка байтов (BOM)";
        return std::nullopt;
    }
    ValueBuilder builder;
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
    if (!ok) {
        // Syntax errors and excessive depth both end here, because the builder reports them by
        // returning false instead of throwing.
        if (error) *error = builder.error().empty() ? "не JSON" : builder.error();
        return std::nullopt;
    }
    return std::move(builder.result());
}

// Appends without searching, which keeps big objects fast; the caller must know that the name is
// new, or the object ends up with it twice. A null becomes an object first, and any other type
// makes get_ref throw.
void append_new_member(Json& object, std::string name, Json value) {
    if (object.is_null()) object = Json::object();
    auto& members = object.get_ref<Json::object_t&>();
    static_cast<Json::object_t::Container&>(members).emplace_back(std::move(name), std::move(value));
}

std::string text_member(const Json& object, const char* name, const std::string& fallback) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Zero, null and empty strings or containers are false. A string counts by its length alone, so
// "0" and "false" are true.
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

// Fractions are cut toward zero (-2.9 gives -2) and null gives 0. Strings must hold a whole
// decimal number: " +42 " gives 42, "4.2" gives nothing.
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
            // from_chars takes a minus but no plus, so the plus is removed here. The next check
            // then refuses "+-5", which would otherwise read as -5.
            const bool plus = !s.empty() && s.front() == '+';
            if (plus) s.remove_prefix(1);
            if (s.empty() || s.front() == '+' || (plus && s.front() == '-')) return std::nullopt;
            std::int64_t n = 0;
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
            // Refuses numbers beyond 64 bits as well as trailing characters, as in "12abc".
            if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
            return n;
        }
        default: return std::nullopt;
    }
}

// Compares against the limit minus b, so the test itself cannot overflow: for the maximum plus 1,
// a exceeds maximum - 1 and nothing is returned.
std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) {
    if ((b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) ||
        (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b))
        return std::nullopt;
    return a + b;
}

}  // namespace orvalis::common
