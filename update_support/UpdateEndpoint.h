#pragma once
// The update-check address.
#include <string>
#include <string_view>

namespace zorvy::update::UpdateEndpoint {

// The maker's update server base address fixed at build time (an https address whose
// path is "/update/").
std::string defaultBaseAddress();
// The platform and processor names sent with the update check: "linux" and the
// architecture this program was built for ("x86_64", "arm64", ...).
std::string platformName();
std::string architectureName();

// `baseAddress` with its query set to version, build, platform and arch, in this order,
// each value percent-encoded unchanged. Throws UpdateSupportError::invalidManifest("the
// update endpoint could not be constructed") when the base does not parse.
std::string url(std::string_view version, std::string_view build, const std::string& baseAddress = defaultBaseAddress());

}  // namespace zorvy::update::UpdateEndpoint
