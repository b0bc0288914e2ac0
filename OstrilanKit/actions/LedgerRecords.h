#pragma once
// A history's records held packed, for a history of hundreds of thousands: each record's fixed
// fields in a small block, its texts in shared blocks of bytes, and the folders of its paths, its
// run and its source kept once for all the records that share them. It reads as a list of
// `LedgerEntry`, newest first as the ledger keeps them, each record made afresh on access; the
// fields a walk over every record needs, and the marks a history sets in place (put back, gone
// from the Trash), are read and set without making the record.
//
// Records read from a history file keep only their fixed fields and where their text lies in a file,
// which the list keeps open (`File`): their texts are read from it again when a record is made. The
// history store gives them a copy of the history file that no other program can reach, so that what
// another program writes over the history file leaves them whole; should the file they read from
// change all the same, its records read with their fixed fields only and no texts (`fileChanged`),
// never with another record's.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "actions/LedgerEntry.h"

namespace ostrilan {

class LedgerRecords {
  public:
    // An open history file records point into, as it was when it was opened.
    class File;
    // Takes `fd` (closed with the last list that reads from it); null when it can't be stamped.
    static std::shared_ptr<const File> fileOf(int fd);

    LedgerRecords() = default;
    explicit LedgerRecords(const std::vector<LedgerEntry>& entries);

    size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    void reserve(size_t count) { records_.reserve(count); }
    void clear();

    // The record; one in a file that changed reads with its fixed fields only.
    LedgerEntry operator[](size_t place) const;
    // The record, or nothing when its text can't be read from its file as it was.
    std::optional<LedgerEntry> read(size_t place) const;
    LedgerEntry front() const { return (*this)[0]; }
    LedgerEntry back() const { return (*this)[size() - 1]; }

    const Uuid& id(size_t place) const { return records_[place].id; }
    Date date(size_t place) const;
    bool restored(size_t place) const { return records_[place].flags & restoredFlag; }
    bool hasTrashedPath(size_t place) const;
    void setRestored(size_t place) { records_[place].flags |= restoredFlag; }
    // The record's item is no longer in the Trash where it says: it reads with no trashed path.
    void clearTrashedPath(size_t place) { records_[place].flags |= trashedGoneFlag; }

    // After the oldest.
    void push_back(const LedgerEntry& entry);
    // After the oldest, a record of the list's file (`readFrom`) whose text is the `length` bytes
    // at `offset`, which read as `entry`.
    void push_back(const LedgerEntry& entry, uint64_t offset, uint32_t length);
    // The file the records pushed with an offset lie in; set before they are read.
    void readFrom(std::shared_ptr<const File> file) { file_ = std::move(file); }
    // True once a read found the list's file changed since it was opened.
    bool fileChanged() const;

    // A record as a history file is written, for a fold: its text as its file holds it when it
    // reads as that text says (no mark set on it since), appended to `out`.
    enum class Text { appended, notInFile, unreadable };
    Text appendFileText(size_t place, std::string& out) const;
    // After the oldest, record `place` of `from` as it lies in another file at `offset`.
    void push_back(const LedgerRecords& from, size_t place, uint64_t offset);
    // Before the newest, in their order: `first` becomes the newest. Records given as rvalues (a
    // move iterator) are let go one by one as they are packed.
    template <class Iterator> void prepend(Iterator first, Iterator last) {
        std::vector<Record> front;
        if constexpr (std::random_access_iterator<Iterator>) front.reserve(size_t(last - first));
        for (; first != last; ++first) {
            const LedgerEntry entry = *first;
            front.push_back(pack(entry));
        }
        if (records_.empty())
            records_.swap(front);
        else
            records_.insert(records_.begin(), front.begin(), front.end());
    }
    // Removes the records whose id `drop` answers true for; the others keep their order.
    template <class Drop> void removeIDs(Drop drop) {
        std::erase_if(records_, [&](const Record& record) { return drop(record.id); });
    }

    std::vector<LedgerEntry> unpacked() const;

    class const_iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = LedgerEntry;
        using difference_type = std::ptrdiff_t;
        using reference = LedgerEntry;
        using pointer = void;

        const_iterator() = default;
        const_iterator(const LedgerRecords* records, size_t place) : records_(records), place_(place) {}
        LedgerEntry operator*() const { return (*records_)[place_]; }
        LedgerEntry operator[](difference_type n) const {
            return (*records_)[size_t(difference_type(place_) + n)];
        }
        const_iterator& operator++() { return ++place_, *this; }
        const_iterator operator++(int) {
            auto was = *this;
            ++place_;
            return was;
        }
        const_iterator& operator--() { return --place_, *this; }
        const_iterator operator--(int) {
            auto was = *this;
            --place_;
            return was;
        }
        const_iterator& operator+=(difference_type n) {
            return place_ = size_t(difference_type(place_) + n), *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return difference_type(a.place_) - difference_type(b.place_);
        }
        bool operator==(const const_iterator& other) const { return place_ == other.place_; }
        auto operator<=>(const const_iterator& other) const { return place_ <=> other.place_; }

      private:
        const LedgerRecords* records_ = nullptr;
        size_t place_ = 0;
    };
    using iterator = const_iterator;
    using value_type = LedgerEntry;
    using size_type = size_t;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    std::reverse_iterator<const_iterator> rbegin() const { return std::reverse_iterator(end()); }
    std::reverse_iterator<const_iterator> rend() const { return std::reverse_iterator(begin()); }

    // Record by record, with another packed list or a list of records.
    template <class List> bool operator==(const List& other) const {
        if (size() != other.size()) return false;
        for (size_t i = 0; i < size(); ++i)
            if ((*this)[i] != other[i]) return false;
        return true;
    }

  private:
    static constexpr uint8_t restoredFlag = 1, trashedGoneFlag = 2,
                             // The texts lie in `file_`; the file says put back, holds a trashed path.
        inFileFlag = 4, restoredInFileFlag = 8, trashedInFileFlag = 16;
    struct Record {
        Uuid id;
        int64_t date = 0; // the clock's ticks since 1970
        int64_t size = 0;
        uint64_t text = 0;   // block << 32 | offset of the texts; in a file, the offset there
        uint32_t run = 0;    // place in `runs_` + 1; 0 for none; in a file, the text's length
        uint16_t source = 0; // place in `sources_` + 1; 0 for none or written with the texts
        uint8_t kind = 0;
        uint8_t flags = 0;
    };
    static Record fixed(const LedgerEntry& entry);
    Record pack(const LedgerEntry& entry);
    // The record made of its fixed fields alone, for one whose file changed.
    LedgerEntry fixedFields(const Record& record) const;
    std::optional<std::string_view> fileText(const Record& record) const;
    // Where `bytes` are kept: at the end of the last block, or in a block of their own.
    uint64_t keep(std::string_view bytes);
    const char* textAt(uint64_t text) const;
    uint32_t folderOf(std::string_view folder);
    uint32_t runOf(const Uuid& run);
    uint16_t sourceOf(const std::string& source);

    std::vector<Record> records_;
    std::vector<std::string> blocks_;
    std::vector<uint64_t> folders_;                         // where each folder's text is kept
    std::unordered_multimap<size_t, uint32_t> folderIndex_; // the text's hash → place in `folders_`
    std::vector<Uuid> runs_;
    std::unordered_multimap<uint64_t, uint32_t> runIndex_; // the run's bytes folded → place in `runs_`
    std::vector<std::string> sources_;
    std::shared_ptr<const File> file_;
};

} // namespace ostrilan
