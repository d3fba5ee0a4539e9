/*
 * Gives each scan of a session one status, from which the display words and the CSV rows are made.
 * Batch codes and scans are compared only as scan_key results, so both sides must go through it. A
 * scan is looked up among earlier scans first, then in the batch, and only then is its structure
 * checked; the counter works from the same record of first scans.
 */
#include "devices/scan_check.hpp"

#include "analysis/code_export.hpp"
#include "analysis/marking_code.hpp"

namespace orvalis::devices {

std::string status_words(const ScanEntry& entry) {
    switch (entry.status) {
    case ScanStatus::InBatch: return "✓ в партии";
    case ScanStatus::NotInBatch: return "⚠ нет в партии";
    case ScanStatus::Repeat: return "⚠ повтор (" + entry.first_time.substr(0, 5) + ")";
    case ScanStatus::NotMarkingCode: {
        // The structure check's reason may already say so.
        constexpr std::string_view said = "не код маркировки: ";
        // A reason "не код маркировки: X" loses its opening words here, so the text says them
        // once; another reason is appended whole.
        const std::string_view reason = entry.reason;
        return "❌ не код маркировки: " +
               std::string(reason.substr(0, said.size()) == said ? reason.substr(said.size()) : reason);
    }
    case ScanStatus::Marking: break;
    }
    return "✓ код маркировки";
}

bool scan_ok(ScanStatus status) { return status == ScanStatus::InBatch || status == ScanStatus::Marking; }

// At most one prefix is removed: "]C101", a group separator and "21A" give "0121A".
std::string scan_key(std::string_view code) {
    for (std::string_view prefix : {"]d2", "]C1", "]Q3"}) {
        if (code.substr(0, prefix.size()) == prefix) {
            code.remove_prefix(prefix.size());
            break;
        }
    }
    std::string key;
    key.reserve(code.size());
    for (char c : code)
        if (c != '\x1D') key += c;
    return key;
}

void ScanCheck::set_batch(const std::vector<std::string>& codes, std::string source) {
    batch_.clear();
    batch_.reserve(codes.size());
    // Codes with equal keys merge, so batch_size counts different codes. An empty list still
    // leaves a batch loaded.
    for (const std::string& code : codes) batch_.insert(scan_key(code));
    batch_source_ = std::move(source);
    has_batch_ = true;
}

// The returned reference points into entries_, so the next check or clear can invalidate it.
const ScanEntry& ScanCheck::check(const std::string& code, const std::string& time) {
    ScanEntry entry{time, code};
    const std::string key = scan_key(code);
    if (const auto seen = first_seen_.find(key); seen != first_seen_.end()) {
        entry.status = ScanStatus::Repeat;
        entry.first_time = seen->second;
    } else {
        // Recorded before the status is known, so a second scan of a code that failed the
        // structure check is a Repeat too.
        first_seen_.emplace(key, time);
        if (has_batch_ && batch_.count(key)) {
            // A code of the batch is the batch's, whatever its structure.
            entry.status = ScanStatus::InBatch;
        } else if (const auto structure = analysis::check_marking_code(code); !structure.ok) {
            entry.status = ScanStatus::NotMarkingCode;
            entry.reason = structure.reason;
        } else {
            entry.status = has_batch_ ? ScanStatus::NotInBatch : ScanStatus::Marking;
        }
    }
    entries_.push_back(std::move(entry));
    return entries_.back();
}

std::size_t ScanCheck::scanned() const {
    if (!has_batch_) return first_seen_.size();
    std::size_t n = 0;
    // With A, B and X scanned and a batch of A, B and C this gives 2; repeats add nothing.
    for (const auto& [key, time] : first_seen_) n += batch_.count(key);
    return n;
}

void ScanCheck::clear() {
    entries_.clear();
    first_seen_.clear();
}

std::string scans_csv(const std::vector<ScanEntry>& entries) {
    std::vector<std::vector<std::string>> table{{"Время", "Код", "Статус"}};
    table.reserve(entries.size() + 1);
    for (const ScanEntry& e : entries) table.push_back({e.time, e.code, status_words(e)});
    return analysis::table_csv(table, ';');
}

}  // namespace orvalis::devices
