/*
 * Fetches values from the system management controller over one kept connection and turns them
 * into numbers. A value takes two exchanges of the same block: the first gives its size and type,
 * the second its bytes. fans asks number for each figure, number asks read for the raw bytes and
 * passes them to decode, and a failure at any of these steps travels up as an absent value. The
 * fan count is read once, during construction, and sets how many fans are asked for afterwards.
 */
#include "telemetry/SMCReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ostrilan {

uint32_t SMCReader::Param::word(size_t at) const {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void SMCReader::Param::setWord(size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(v >> (8 * i));
}

SMCReader::SMCReader() : SMCReader(SystemController::open()) {}

SMCReader::SMCReader(std::unique_ptr<SystemController::Connection> connection)
    : connection_(std::move(connection)) {
    if (!connection_) return;
    // The count is taken from the first byte whatever type the key reports; an unreadable key
    // leaves 0 fans.
    if (auto count = read("FNum"); count && !count->second.empty()) fanCount_ = count->second.front();
}

uint32_t SMCReader::fourCC(std::string_view key) {
    uint32_t code = 0;
    // The first character ends up in the highest byte: "FNum" gives 0x464E756D. With more than
    // four characters the earliest ones are shifted out.
    for (unsigned char c : key)
        code = code * 256 + c;
    return code;
}

// One exchange with the driver. The connection must exist and the caller must hold the lock; read
// sees to both.
std::optional<SMCReader::Param> SMCReader::call(const Param& input) {
    auto answer = connection_->call(input.bytes);
    if (!answer) return std::nullopt;
    Param output{*answer};
    if (output.result() != 0) return std::nullopt;
    return output;
}

std::optional<std::pair<std::string, std::vector<uint8_t>>> SMCReader::read(std::string_view key) {
    if (!connection_) return std::nullopt;
    std::lock_guard guard(lock_);
    const uint32_t code = fourCC(key);
    Param info;
    info.setKey(code);
    info.setCommand(Param::readInfo);
    auto described = call(info);
    if (!described) return std::nullopt;
    const uint32_t size = described->dataSize();
    const uint32_t type = described->dataType();

    Param request;
    request.setKey(code);
    // The size learned from the info exchange goes back to the driver in the read request.
    request.setDataSize(size);
    request.setCommand(Param::readValue);
    auto answer = call(request);
    if (!answer) return std::nullopt;

    const uint8_t* value = answer->value();
    // The size is the driver's word, while the value field holds 32 bytes, so the copy stops
    // there.
    std::vector<uint8_t> bytes(value, value + std::min<uint32_t>(size, 32));
    std::string typeText;
    // Undoes fourCC, highest byte first. Trailing blanks stay, since decode compares against "flt
    // " and "ui8 ". A byte above 0x7F empties the text, which matches no type in decode.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((type >> shift) & 0xFF);
        if (static_cast<unsigned char>(c) > 0x7F) {
            typeText.clear();
            break;
        }
        typeText += c;
    }
    return std::pair{typeText, bytes};
}

std::optional<double> SMCReader::decode(std::string_view type, const std::vector<uint8_t>& bytes) {
    if (type == "flt " && bytes.size() == 4) {
        const uint32_t bits = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                              uint32_t(bytes[3]) << 24;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return double(value);
    }
    // For example, bytes 0x1F 0x40 make 8000, and a quarter of that is 2000.
    if (type == "fpe2" && bytes.size() == 2) return double(uint16_t(bytes[0] << 8 | bytes[1])) / 4.0;
    if (type == "ui8 " && !bytes.empty()) return double(bytes[0]);
    if (type == "ui16" && bytes.size() == 2) return double(uint16_t(bytes[0] << 8 | bytes[1]));
    return std::nullopt;
}

std::optional<double> SMCReader::number(std::string_view key) {
    auto value = read(key);
    if (!value) return std::nullopt;
    return decode(value->first, value->second);
}

std::vector<FanReading> SMCReader::fans() {
    std::vector<FanReading> list;
    for (int i = 0; i < fanCount_; ++i) {
        const std::string prefix = "F" + std::to_string(i);
        auto current = number(prefix + "Ac");
        // A fan without a current speed is skipped, so a position in the list need not be the
        // fan's number.
        if (!current) continue;
        const double max = number(prefix + "Mx").value_or(6000);
        list.push_back({*current > 0 ? *current : 0, max}); // also turns not-a-number into 0
    }
    return list;
}

} // namespace ostrilan
