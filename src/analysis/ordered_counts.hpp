// A map from code text to a value that keeps the order in which codes were
// first added. Entries never move, so views of their texts stay valid for the
// map's life.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace orvalis::analysis {

template <class V>
class OrderedMap {
public:
    using Entry = std::pair<const std::string, V>;

    OrderedMap() = default;
    // The index views the texts of its own entries: a copy indexes its copies
    // (a moved deque keeps its elements where they are, so moves need nothing).
    OrderedMap(const OrderedMap& other) : entries_(other.entries_) { reindex(); }
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other) {
            entries_ = other.entries_;
            reindex();
        }
        return *this;
    }
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(OrderedMap&&) noexcept = default;

    // The value of `key`, appended with V{} when new.
    V& operator[](std::string_view key) {
        if (auto it = index_.find(key); it != index_.end()) return entries_[it->second].second;
        entries_.emplace_back(std::string(key), V{});
        index_.emplace(entries_.back().first, entries_.size() - 1);
        return entries_.back().second;
    }
    const V* find(std::string_view key) const {
        const auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    void reserve(std::size_t n) { index_.reserve(n); }
    bool contains(std::string_view key) const { return index_.count(key) != 0; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Entry& at_position(std::size_t i) const { return entries_[i]; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    void reindex() {
        index_.clear();
        index_.reserve(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
    }

    std::deque<Entry> entries_;
    std::unordered_map<std::string_view, std::size_t> index_;
};

// Code text → number of times found, in first-seen order.
using CodeCounts = OrderedMap<long>;

}  // namespace orvalis::analysis
