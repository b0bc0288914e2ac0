#pragma once
// What the helper's row says where nothing can install the helper, shared by the model that
// words it and the settings row that disables the install while it stands.
namespace ostrilan {

inline constexpr const char* helperNeedsSystemd =
    "This computer isn't run by systemd, so Ostrilan's helper can't be installed or started here.";

} // namespace ostrilan
