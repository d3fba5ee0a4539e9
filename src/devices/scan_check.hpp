// The scan check at a packing table: every scanned code of the session
// against the batch being packed — the codes of a run, or of a codes CSV the
// operator loaded. A code is «✓ в партии», «⚠ нет в партии», «⚠ повтор
// (HH:MM)» when it was scanned before in this session, or «❌ не код
// маркировки: {reason}» when it is not a marking code at all. Plain data, no
// locking: its owner keeps it on one thread or behind a lock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvalis::devices {

enum class ScanStatus {
    InBatch,         // in the batch, first time
    NotInBatch,      // a marking code that the batch does not hold
    Repeat,          // scanned before in this session
    NotMarkingCode,  // fails the structure check and is not in the batch
    Marking,         // no batch loaded: a marking code, first time
};

struct ScanEntry {
    std::string time;  // "HH:MM:SS" of this scan
    std::string code;
    ScanStatus status = ScanStatus::Marking;
    std::string first_time;  // Repeat: "HH:MM:SS" of the first scan of the code
    std::string reason;      // NotMarkingCode: why, in Russian
};

// «✓ в партии», «⚠ нет в партии», «⚠ повтор (HH:MM)», «❌ не код маркировки:
// {reason}», «✓ код маркировки».
std::string status_words(const ScanEntry& entry);
// Whether the status is good news (InBatch, Marking).
bool scan_ok(ScanStatus status);

// A code as it is compared: without a leading symbology prefix ("]d2",
// "]C1") and without group separators, since scanners differ in whether
// they pass either on; the code itself is never changed.
std::string scan_key(std::string_view code);

class ScanCheck {
public:
    // The batch to check against (its codes, and where they come from: a
    // file name). Scans so far keep their statuses; the count starts again
    // from them.
    void set_batch(const std::vector<std::string>& codes, std::string source);
    bool has_batch() const { return has_batch_; }
    const std::string& batch_source() const { return batch_source_; }
    std::size_t batch_size() const { return batch_.size(); }

    // Checks one scan and keeps it in the session's list.
    const ScanEntry& check(const std::string& code, const std::string& time);
    const std::vector<ScanEntry>& entries() const { return entries_; }
    // The batch's different codes scanned so far (every different code
    // without a batch): «отсканировано N из M».
    std::size_t scanned() const;
    // Forgets the scans; the batch stays.
    void clear();

private:
    std::unordered_set<std::string> batch_;
    std::string batch_source_;
    bool has_batch_ = false;
    std::vector<ScanEntry> entries_;
    std::unordered_map<std::string, std::string> first_seen_;  // key → time of its first scan
};

// The session's scans as a CSV for Excel: "Время;Код;Статус", one row per
// scan, fields quoted where they need it.
std::string scans_csv(const std::vector<ScanEntry>& entries);

}  // namespace orvalis::devices
