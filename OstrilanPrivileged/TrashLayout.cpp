/*
 * Builds and reads the text and folder names of a freedesktop Trash. A record is put together by
 * infoRecord, which takes its path from recordedPath, and that in turn escapes it through
 * encodeInfoPath; decodeInfoPath undoes the escaping. The folder checks judge a stat result the
 * caller has already obtained, so nothing here touches the disk.
 */
#include "OstrilanPrivileged/TrashLayout.h"

#include <cstring>
#include <ctime>

namespace ostrilan::TrashLayout {

std::string ownFolder(uid_t uid) {
    return std::string(sharedFolder) + "-" + std::to_string(uid);
}

bool isUsableSharedFolder(const struct stat& info) {
    return S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) && info.st_uid == 0;
}

bool isUsableOwnFolder(const struct stat& info, uid_t uid) {
    return S_ISDIR(info.st_mode) && info.st_uid == uid;
}

std::string recordedPath(const std::string& path, const std::string& topDirectory) {
    if (!topDirectory.empty()) {
        // "/" already ends in a slash; adding another would give "//", which no ordinary path
        // starts with.
        std::string prefix = topDirectory == "/" ? "/" : topDirectory + "/";
        // The slash in the prefix keeps "/media/x" from counting as below "/m". The top directory
        // itself isn't below it either and stays absolute.
        if (path.size() > prefix.size() && path.starts_with(prefix))
            return encodeInfoPath(path.substr(prefix.size()));
    }
    return encodeInfoPath(path);
}

std::optional<std::string> topDirectoryOf(const std::string& filesFolder, uid_t uid) {
    for (const std::string& tail : {"/" + ownFolder(uid) + "/files",
                                    "/" + std::string(sharedFolder) + "/" + std::to_string(uid) + "/files"}) {
        if (!filesFolder.ends_with(tail)) continue;
        std::string top = filesFolder.substr(0, filesFolder.size() - tail.size());
        // "/.Trash-1000/files" is all tail, so what is left is empty and stands for the root.
        return top.empty() ? "/" : top;
    }
    return std::nullopt;
}

std::string encodeInfoPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        // strchr also finds the terminating NUL of its list, so without the c != 0 test a zero
        // byte would pass as plain.
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     (c != 0 && std::strchr("/-._~", c));
        if (plain) {
            out.push_back(char(c));
        } else {
            // A space (0x20) becomes "%20"; c is unsigned, so both indexes stay within 0 to 15 for
            // bytes above 127 too.
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::optional<std::string> decodeInfoPath(const std::string& text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must exist: "%41" passes with i + 2 = 2 below size 3, "%4" doesn't.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = digit(text[i + 1]), low = digit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(char(high * 16 + low));
        i += 2;
    }
    return out;
}

std::string infoRecord(const std::string& path, const std::string& topDirectory,
                       std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + recordedPath(path, topDirectory) + "\nDeletionDate=" + date + "\n";
}

} // namespace ostrilan::TrashLayout
