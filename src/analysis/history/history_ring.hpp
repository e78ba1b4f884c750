#pragma once
// A bounded ring of per-hop items, oldest first, newest last.
//
// The room for max(max_len, 1) items is reserved at construction, so pushing never
// allocates once the ring is built; a full ring drops its oldest item for each new one.
// A ring of max_len 0 is disabled and never holds an item. Copying a ring copies its item
// records (their shared arrays by reference) in one allocation.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace corvanite {

template <typename Item>
class HistoryRing {
public:
    HistoryRing() = default;
    explicit HistoryRing(std::uint64_t max_len) : max_len_(max_len) {
        slots_.reserve(static_cast<std::size_t>(max_len == 0 ? 1 : max_len));
    }

    std::uint64_t max_len() const { return max_len_; }
    bool enabled() const { return max_len_ != 0; }
    std::size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }

    // Item i counted from the oldest.
    const Item& operator[](std::size_t i) const { return slots_[(head_ + i) % slots_.size()]; }
    const Item& front() const { return (*this)[0]; }
    const Item& back() const { return (*this)[slots_.size() - 1]; }

    // Appends under the limit: dropped when disabled, the oldest removed when full.
    void push_bounded(Item item) {
        if (max_len_ == 0) {
            return;
        }
        if (slots_.size() < max_len_) {
            slots_.push_back(std::move(item));
            return;
        }
        slots_[head_] = std::move(item);
        head_ = (head_ + 1) % slots_.size();
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = const Item*;
        using reference = const Item&;
        const_iterator() = default;
        const_iterator(const HistoryRing* ring, std::size_t index) : ring_(ring), index_(index) {}
        reference operator*() const { return (*ring_)[index_]; }
        pointer operator->() const { return &(*ring_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            auto before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }

    private:
        const HistoryRing* ring_ = nullptr;
        std::size_t index_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, slots_.size()}; }

private:
    std::vector<Item> slots_;
    std::size_t head_ = 0;  // the oldest item once the ring is full
    std::uint64_t max_len_ = 0;
};

}  // namespace corvanite
