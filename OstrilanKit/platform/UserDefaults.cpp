#include "platform/UserDefaults.h"

#include "foundation/JsonPath.h"
#include "platform/Log.h"
#include "platform/UserFolders.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <cmath>
#include <cstdlib>
#include <mutex>

#include <nlohmann/json.hpp>

// Each value is kept as the text of a JSON value (a quoted string, true/false, a number or an
// array of strings). The INI format itself keeps no types: it reads booleans and numbers back
// as text and a one-element list as a plain string, so the JSON text is what tells the types
// apart and makes every round trip exact. A value that is not such text reads as absent.

namespace ostrilan::platform::UserDefaults {
namespace {

using Json = nlohmann::json;

// QSettings objects are not shared between threads; every call makes its own under this lock,
// so writes from different threads never interleave their syncs.
std::mutex& storeLock() {
    static auto* shared = new std::mutex;
    return *shared;
}

std::optional<Json> load(const std::string& key) {
    if (key.empty()) return std::nullopt;
    std::lock_guard guard(storeLock());
    QSettings settings(QString::fromStdString(filePath()), QSettings::IniFormat);
    const QVariant value = settings.value(QString::fromStdString(key));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    Json parsed = Json::parse(value.toString().toStdString(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

void store(const std::string& key, const std::optional<Json>& value) {
    if (key.empty()) return;
    std::string text;
    if (value) text = value->dump(-1, ' ', false, Json::error_handler_t::replace);
    std::lock_guard guard(storeLock());
    QSettings settings(QString::fromStdString(filePath()), QSettings::IniFormat);
    if (value)
        settings.setValue(QString::fromStdString(key), QString::fromStdString(text));
    else
        settings.remove(QString::fromStdString(key));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        Log::error("defaults", "Could not save the setting \"" + key + "\" to " + filePath() + ".");
}

} // namespace

std::string filePath() {
    std::string folder;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        folder = config;
    } else {
        folder = homeDirectory();
        if (!folder.empty() && folder.back() == '/') folder.pop_back();
        folder += "/.config";
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/Ostrilan/Ostrilan.conf";
}

std::optional<std::string> string(const std::string& key) {
    auto value = load(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> boolean(const std::string& key) {
    auto value = load(key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<double> number(const std::string& key) {
    auto value = load(key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<std::vector<std::string>> stringArray(const std::string& key) {
    auto value = load(key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> items;
    items.reserve(value->size());
    for (const auto& item : *value) {
        if (!item.is_string()) return std::nullopt;
        items.push_back(item.get<std::string>());
    }
    return items;
}

void setString(const std::string& key, const std::string& value) {
    store(key, Json(value));
}

void setBoolean(const std::string& key, bool value) {
    store(key, Json(value));
}

void setNumber(const std::string& key, double value) {
    // JSON has no form for infinities or not-a-number; such a value clears the key, so no stale
    // number survives it.
    if (!std::isfinite(value)) {
        Log::error("defaults", "The setting \"" + key + "\" was cleared: its number is not finite.");
        store(key, std::nullopt);
        return;
    }
    store(key, Json(value));
}

void setStringArray(const std::string& key, const std::vector<std::string>& value) {
    store(key, Json(value));
}

std::optional<std::vector<std::string>> pathArray(const std::string& key) {
    auto value = load(key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> items;
    items.reserve(value->size());
    try {
        for (const auto& item : *value)
            items.push_back(json::pathFrom(item, key.c_str()));
    } catch (const DecodeError&) {
        return std::nullopt;
    }
    return items;
}

void setPathArray(const std::string& key, const std::vector<std::string>& value) {
    store(key, json::pathArray(value));
}

void remove(const std::string& key) {
    store(key, std::nullopt);
}

} // namespace ostrilan::platform::UserDefaults
