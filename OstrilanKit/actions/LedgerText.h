#pragma once
// A quick reader and writer for the history's own JSON shapes, so that a history or journal of
// hundreds of thousands of records opens and saves without a JSON tree per record. The reader takes
// only the shape the writer gives (known keys, plain strings, integer and number fields); on anything
// else it answers false and the caller reads the text with the full JSON parser, so what a text reads
// as never depends on which reader took it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "actions/LedgerEntry.h"

namespace ostrilan::ledgertext {

class Reader {
  public:
    explicit Reader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    // Skips white space, then takes `c` if it is next.
    bool take(char c);
    // Skips white space; true when `c` is next (it is not taken).
    bool next(char c);
    // True when only white space is left.
    bool atEnd();
    // A string without \u escapes, of valid UTF-8 and no control characters.
    bool string(std::string& out);
    // The same, as a view of the text where it has no escapes, else of `scratch`.
    bool view(std::string_view& out, std::string& scratch);
    // A number written as an integer that fits in 64 bits.
    bool integer(int64_t& out);
    // A record as `encodeRecord` writes it, decoded as from_json would decode it.
    bool record(LedgerEntry& out);
    // The text of a JSON number; `integral` when it has no fraction or exponent.
    bool number(std::string_view& token, bool& integral);
    // Where the next read starts.
    const char* position() const { return at_; }

  private:
    bool unsignedInteger(uint64_t& out);
    bool identity(ItemIdentity& out);
    void skipSpace();

    const char* at_;
    const char* end_;
};

// The records of a whole history file in the shape `encodeHistory` writes; false for any other text.
bool readHistory(std::string_view text, std::vector<LedgerEntry>& out);

// Appends the record's compact JSON text, "/" written as "\/", as `encodeHistory` writes each record.
void encodeRecord(const LedgerEntry& entry, std::string& out);

} // namespace ostrilan::ledgertext
