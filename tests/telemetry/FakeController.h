#pragma once
// A system management controller that answers from a table of keys, for the readers' byte paths.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "telemetry/SMCReader.h"

// A controller that answers from a table of keys (type, value bytes), or fails for unknown keys.
struct FakeController : ostrilan::SystemController::Connection {
    std::map<std::string, std::pair<std::string, std::vector<uint8_t>>> keys;
    int calls = 0;
    std::optional<ostrilan::SystemController::Block>
    call(const ostrilan::SystemController::Block& input) override {
        ++calls;
        ostrilan::SMCReader::Param in{input}, out;
        std::string key;
        for (int shift = 24; shift >= 0; shift -= 8)
            key += char((in.key() >> shift) & 0xFF);
        auto found = keys.find(key);
        if (found == keys.end()) {
            out.setResult(132); // the controller's "key not found"
            return out.bytes;
        }
        const auto& [type, bytes] = found->second;
        if (in.command() == ostrilan::SMCReader::Param::readInfo) {
            out.setDataSize(uint32_t(bytes.size()));
            out.setDataType(ostrilan::SMCReader::fourCC(type));
        } else if (in.command() == ostrilan::SMCReader::Param::readValue) {
            EXPECT_EQ(in.dataSize(), bytes.size());
            std::memcpy(out.value(), bytes.data(), std::min<size_t>(bytes.size(), 32));
        } else {
            return std::nullopt;
        }
        return out.bytes;
    }
};

inline std::vector<uint8_t> floatBytes(float value) {
    uint8_t raw[4];
    std::memcpy(raw, &value, 4);
    return {raw, raw + 4};
}
