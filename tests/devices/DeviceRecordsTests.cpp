// "devices.json": what is written, what reads back, and what makes a file unreadable as a whole.
#include "devices/MobileDevice.h"

#include <gtest/gtest.h>

using namespace ostrilan;

namespace {
// Leaves every optional field unset, so each test adds only the ones it is about.
MobileDevice device(const std::string& id) {
    MobileDevice d;
    d.id = id;
    d.name = "Phone";
    d.deviceClass = "iPhone";
    d.productType = "iPhone17,1";
    d.osVersion = "26.1";
    // The fraction .25 is a power of two, so a double can hold this time exactly and the equality
    // check after a round trip is not upset by rounding.
    d.lastSeen = json::fromReferenceSeconds(800'000'000.25);
    return d;
}
} // namespace

TEST(DeviceRecords, RoundTripsAndLeavesAbsentFieldsOut) {
    auto wifi = device("00008140-001A2B3C4D5E801E");
    wifi.connection = MobileDevice::Connection::network;
    wifi.battery = DeviceBattery{};
    wifi.battery->isCharging = true;
    // An empty list differs from none: this one is written as [], while the second device, which
    // sets no apps, gets no "apps" key at all.
    wifi.apps = std::vector<DeviceApp>{};
    wifi.reports = std::vector<DeviceReport>{
        {"a.ips", DeviceReport::Kind::cpu, "Maps", json::fromReferenceSeconds(1.5)}};
    auto detached = device("00008103-000E3D1A0C11001E");
    detached.storage = DeviceStorage{10, 4};

    std::string text = MobileDevice::encodeList({wifi, detached});
    Json j = Json::parse(text);
    EXPECT_EQ(j[0]["connection"], "network");
    // Battery readings left unset are omitted, but the two flags are written even when false.
    EXPECT_EQ(j[0]["battery"], (Json{{"isCharging", true}, {"isPluggedIn", false}}));
    EXPECT_EQ(j[0]["apps"], Json::array());
    EXPECT_FALSE(j[1].contains("connection"));
    EXPECT_FALSE(j[1].contains("apps"));
    EXPECT_EQ(text.find('\n'), std::string::npos);

    auto back = MobileDevice::decodeList(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (std::vector<MobileDevice>{wifi, detached}));
    EXPECT_EQ(MobileDevice::encodeList({}), "[]");
}

TEST(DeviceRecords, UnreadableFilesGiveNothing) {
    auto good = device("00008140-001A2B3C4D5E801E").toJson();
    auto withExtra = good;
    withExtra["extra"] = 1;
    // A null counts as an absent field, and the unknown key beside it does not make the list
    // unreadable.
    withExtra["storage"] = nullptr;
    auto back = MobileDevice::decodeList(Json::array({withExtra}).dump());
    ASSERT_TRUE(back);
    EXPECT_FALSE((*back)[0].storage);

    auto badKind = good;
    badKind["reports"] = Json::array({{{"id", "x"}, {"kind", "explosion"}, {"process", "p"}, {"date", 1}}});
    auto badConnection = good;
    badConnection["connection"] = "bluetooth";
    auto missing = good;
    missing.erase("osVersion");
    auto wrongType = good;
    wrongType["lastSeen"] = "yesterday";
    // Each variant has one fault and follows a good record, so an empty result shows that a single
    // bad record rejects the whole list instead of being skipped.
    for (const auto& bad : {badKind, badConnection, missing, wrongType})
        EXPECT_FALSE(MobileDevice::decodeList(Json::array({good, bad}).dump())) << bad.dump();
    // Valid JSON that is not a list is refused just like the truncated text below.
    EXPECT_FALSE(MobileDevice::decodeList("{}"));
    EXPECT_FALSE(MobileDevice::decodeList("[1,"));
}
