#include "analysis/group_separators.hpp"

#include <cstddef>

#include "analysis/marking_code.hpp"

namespace orvalis::analysis {
namespace {

constexpr char GS = '\x1D';

// Readings walked before the code is given up as having too many. A code
// with its separators lost has a handful; only text full of digit pairs that
// look like identifiers comes near this.
constexpr int MAX_STEPS = 20000;

// Walks every reading of a code whose separators may be missing: field by
// field, a variable-length value ends at the separator already there, at the
// code's end, or early, right before an identifier, where a separator is put.
// Each complete reading is handed to check_marking_code.
class Readings {
public:
    explicit Readings(std::string_view code) : code_(code) {}

    // Stops at the second reading that passes.
    void walk(std::size_t pos, std::string& built) {
        if (passed_ > 1 || gave_up_) return;
        if (++steps_ > MAX_STEPS) {
            gave_up_ = true;
            return;
        }
        if (pos == code_.size()) {
            if (check_marking_code(built).ok && ++passed_ == 1) found_ = built;
            return;
        }
        const std::optional<FieldShape> field = field_shape_at(code_.substr(pos));
        if (!field) return;
        const std::size_t value = pos + field->ai_length;
        const std::size_t kept = built.size();
        if (field->predefined) {
            std::size_t next = value + field->max_length;
            if (next > code_.size()) return;
            if (next < code_.size() && code_[next] == GS) ++next;
            built.append(code_.substr(pos, next - pos));
            walk(next, built);
            built.resize(kept);
            return;
        }
        std::size_t limit = code_.find(GS, value);
        if (limit == std::string_view::npos) limit = code_.size();
        for (std::size_t end = value + field->min_length; end <= value + field->max_length && end <= limit; ++end) {
            if (end == limit) {
                const std::size_t next = limit < code_.size() ? limit + 1 : limit;
                built.append(code_.substr(pos, next - pos));
                walk(next, built);
            } else if (field_shape_at(code_.substr(end))) {
                built.append(code_.substr(pos, end - pos));
                built += GS;
                walk(end, built);
            }
            built.resize(kept);
        }
    }

    std::optional<std::string> result() const {
        if (passed_ != 1 || gave_up_) return std::nullopt;
        return found_;
    }

private:
    std::string_view code_;
    int steps_ = 0;
    int passed_ = 0;
    bool gave_up_ = false;
    std::string found_;
};

}  // namespace

std::optional<std::string> restore_group_separators(std::string_view code) {
    switch (check_marking_code(code).fault) {
    case CodeFault::None:
    case CodeFault::NotMarkingCode:
    case CodeFault::Gtin:
    case CodeFault::GtinCheckDigit:
        return std::nullopt;
    default:
        break;
    }
    // What the check skips before the element string stays as it is.
    std::size_t start = 0;
    if (code.substr(0, 3) == "]d2" || code.substr(0, 3) == "]C1") start = 3;
    if (start < code.size() && code[start] == GS) ++start;
    std::string built(code.substr(0, start));
    Readings readings(code.substr(start));
    readings.walk(0, built);
    return readings.result();
}

std::string group_separators_from_substitute(std::string_view text, std::string_view substitute) {
    if (substitute.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit = text.find(substitute); hit != std::string_view::npos; hit = text.find(substitute, pos)) {
        out.append(text.substr(pos, hit - pos));
        out += GS;
        pos = hit + substitute.size();
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace orvalis::analysis
