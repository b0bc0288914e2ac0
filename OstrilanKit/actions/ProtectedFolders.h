#pragma once
// Folders no cleanup ever touches. The scan's rules mark them and the cleanup's guard refuses them,
// so the list lives below both.
#include <array>
#include <string_view>

namespace ostrilan {

struct ProtectedFolders {
    // Folder names (directly in the home folder) of cryptocurrency wallets and node data: they can
    // hold the keys to funds, so nothing inside them is ever removed.
    static constexpr std::array<std::string_view, 16> wallets{
        ".bitcoin",  ".litecoin",     ".dogecoin", ".dashcore",  ".zcash",     ".ethereum",
        ".electrum", ".electrum-ltc", ".monero",   ".bitmonero", ".lightning", ".lnd",
        ".eclair",   ".walletwasabi", ".sparrow",  ".bisq"};
};

} // namespace ostrilan
