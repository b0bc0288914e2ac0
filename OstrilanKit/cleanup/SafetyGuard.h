#pragma once
// What a cleanup may touch at all. For now only the wallet list, which the rule table shares.
#include <array>
#include <string_view>

namespace ostrilan {

struct SafetyGuard {
    // Folder names (directly in the home folder) of cryptocurrency wallets and node data: they can
    // hold the keys to funds, so nothing inside them is ever removed.
    static constexpr std::array<std::string_view, 16> walletFolders{
        ".bitcoin",  ".litecoin",  ".dogecoin", ".dashcore", ".zcash",  ".ethereum",
        ".electrum", ".electrum-ltc", ".monero", ".bitmonero", ".lightning", ".lnd",
        ".eclair",   ".walletwasabi", ".sparrow", ".bisq"};
};

} // namespace ostrilan
