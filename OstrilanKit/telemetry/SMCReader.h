#pragma once
// Numeric keys of the system management controller: fan speeds and any key the sampler asks for.
// The connection is opened once and kept; each key costs one info call and one read call, made
// under the reader's lock so that two callers never interleave them. Without a connection every
// key reads as absent and there are no fans.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/SystemController.h"

namespace ostrilan {

struct FanReading {
    double rpm = 0; // never below 0
    double max = 0;
    bool operator==(const FanReading&) const = default;
};

class SMCReader {
  public:
    // The 80-byte block exchanged with the driver, little-endian.
    struct Param {
        SystemController::Block bytes{};

        static constexpr uint8_t readInfo = 9;
        static constexpr uint8_t readValue = 5;

        uint32_t key() const { return word(0); }
        uint32_t dataSize() const { return word(28); }
        uint32_t dataType() const { return word(32); }
        uint8_t result() const { return bytes[40]; }
        uint8_t command() const { return bytes[42]; }
        void setKey(uint32_t code) { setWord(0, code); }
        void setDataSize(uint32_t size) { setWord(28, size); }
        void setDataType(uint32_t code) { setWord(32, code); }
        void setResult(uint8_t value) { bytes[40] = value; }
        void setCommand(uint8_t value) { bytes[42] = value; }
        // The value field (offset 48, 32 bytes).
        uint8_t* value() { return bytes.data() + 48; }
        const uint8_t* value() const { return bytes.data() + 48; }

        uint32_t word(size_t at) const;
        void setWord(size_t at, uint32_t v);
    };

    // Opens the platform's driver connection and reads the fan count.
    SMCReader();
    // Uses the given connection (none gives the "no connection" path).
    explicit SMCReader(std::unique_ptr<SystemController::Connection> connection);

    bool connected() const { return bool(connection_); }
    int fanCount() const { return fanCount_; }

    // One entry per fan whose current speed reads; a missing maximum gives 6000.
    std::vector<FanReading> fans();
    // The key's value decoded as a number; absent when unreadable or of another type or size.
    std::optional<double> number(std::string_view key);
    // The key's type text and value bytes (at most 32).
    std::optional<std::pair<std::string, std::vector<uint8_t>>> read(std::string_view key);

    // "flt " (4 bytes, little-endian float), "fpe2" (2 bytes big-endian / 4), "ui8 " (first byte),
    // "ui16" (2 bytes big-endian); anything else is absent.
    static std::optional<double> decode(std::string_view type, const std::vector<uint8_t>& bytes);
    static uint32_t fourCC(std::string_view key);

  private:
    std::optional<Param> call(const Param& input);

    std::unique_ptr<SystemController::Connection> connection_;
    std::mutex lock_;
    int fanCount_ = 0;
};

} // namespace ostrilan

template <> struct std::hash<ostrilan::FanReading> {
    size_t operator()(const ostrilan::FanReading& f) const noexcept {
        return std::hash<double>{}(f.rpm) * 31 + std::hash<double>{}(f.max);
    }
};
