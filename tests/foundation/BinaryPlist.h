/*
 * Turns a small tree of values into the bytes of a binary property list. Tests build the tree with
 * the free functions and pass its root to encode. There a Writer flattens the tree into a list of
 * encoded objects, in which containers refer to their children by index. encode then joins the
 * objects, noting where each one starts, and appends the offset table and the trailer. References
 * take two bytes, so a tree may hold at most 65,536 objects, keys included.
 */
#pragma once
// Writes small binary property lists in tests, so that a test can build exactly the bytes it needs
// (such as UTF-16 text holding U+0000, which no property-list editor writes).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ostrilan::testplist {

// `kind` decides which one of the other fields is written; the rest are ignored. Entries are a
// vector, so a dictionary keeps its order and may even repeat a key.
struct Value {
    enum class Kind { text, integer, array, dictionary };
    Kind kind = Kind::text;
    std::u16string text;
    int64_t integer = 0;
    std::vector<Value> items;
    std::vector<std::pair<std::u16string, Value>> entries;
};

inline Value text(std::u16string t) {
    // The braces fill the fields by position, here and in the functions below, so reordering the
    // fields of Value means changing all four.
    return Value{Value::Kind::text, std::move(t), 0, {}, {}};
}
inline Value integer(int64_t n) {
    return Value{Value::Kind::integer, {}, n, {}, {}};
}
inline Value array(std::vector<Value> items) {
    return Value{Value::Kind::array, {}, 0, std::move(items), {}};
}
inline Value dictionary(std::vector<std::pair<std::u16string, Value>> entries) {
    return Value{Value::Kind::dictionary, {}, 0, {}, std::move(entries)};
}

namespace detail {
// Appends the lowest `bytes` bytes, highest first: 0x1234 in two bytes gives 12 34. Higher bits
// are dropped silently.
inline void bigEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}
// The low half of the marker byte holds counts up to 14, and 15 there means that the count
// follows. Three ASCII characters give 53; an array of 20 gives AF 11 00 14. Counts must fit in
// two bytes.
inline void marker(std::string& out, int kind, size_t count) {
    if (count < 15) {
        out += char((kind << 4) | int(count));
    } else {
        out += char((kind << 4) | 0xF);
        out += char(0x11); // a two-byte integer follows
        bigEndian(out, count, 2);
    }
}

struct Writer {
    std::vector<std::string> objects;

    size_t addText(const std::u16string& t) {
        size_t id = objects.size();
        objects.emplace_back();
        bool ascii = true;
        // A zero unit would fit in ASCII, but it is sent down the UTF-16 path on purpose, as tests
        // need such text. The count in the marker is in units for both forms, not in bytes.
        for (char16_t unit : t)
            if (unit == 0 || unit >= 0x80) ascii = false;
        std::string bytes;
        marker(bytes, ascii ? 0x5 : 0x6, t.size());
        for (char16_t unit : t) {
            if (ascii)
                bytes += char(unit);
            else
                bigEndian(bytes, unit, 2);
        }
        objects[id] = std::move(bytes);
        return id;
    }

    size_t add(const Value& v) {
        if (v.kind == Value::Kind::text) return addText(v.text);
        size_t id = objects.size();
        // The slot is reserved before the children are added, so a container's id is lower than
        // theirs and the root gets 0. It is filled by index at the end, because the recursion can
        // move the vector's elements.
        objects.emplace_back();
        std::string bytes;
        if (v.kind == Value::Kind::integer) {
            // The low half is the size as a power of two: 2^3 = 8 bytes. Negative numbers go out
            // in two's complement.
            bytes += char(0x13);
            bigEndian(bytes, uint64_t(v.integer), 8);
        } else if (v.kind == Value::Kind::array) {
            std::vector<size_t> refs;
            for (const auto& item : v.items)
                refs.push_back(add(item));
            marker(bytes, 0xA, refs.size());
            for (size_t ref : refs)
                bigEndian(bytes, ref, 2);
        } else {
            std::vector<size_t> keys, values;
            for (const auto& [key, value] : v.entries) {
                keys.push_back(addText(key));
                values.push_back(add(value));
            }
            marker(bytes, 0xD, keys.size());
            // All key references come first, then all values in the same order. A root dictionary
            // with one integer entry gives D1 00 01 00 02.
            for (size_t ref : keys)
                bigEndian(bytes, ref, 2);
            for (size_t ref : values)
                bigEndian(bytes, ref, 2);
        }
        objects[id] = std::move(bytes);
        return id;
    }
};
} // namespace detail

// The binary form of `root`: header, objects, offset table (4-byte offsets) and trailer (2-byte
// object references).
inline std::string encode(const Value& root) {
    detail::Writer writer;
    writer.add(root);
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const auto& object : writer.objects) {
        // Offsets count from the start of the file, so the first object, after the 8-byte header,
        // is at 8.
        offsets.push_back(out.size());
        out += object;
    }
    const uint64_t tableOffset = out.size();
    for (uint64_t offset : offsets)
        detail::bigEndian(out, offset, 4);
    out += std::string(6, '\0');
    out += char(0); // sort version
    out += char(4); // offset size
    out += char(2); // object reference size
    detail::bigEndian(out, writer.objects.size(), 8);
    detail::bigEndian(out, 0, 8); // the top object
    detail::bigEndian(out, tableOffset, 8);
    return out;
}

} // namespace ostrilan::testplist
