#pragma once
// Shared by the Google tool executor tests: a real GoogleService over the loopback Google
// fake (token file in the temporary home), the user's granted folders in memory, and runners
// that normalise a call as the router does before executing it.
#include "googletools/GoogleTools.h"
#include "logic/files/FilesTestSupport.h"
#include "logic/google/GoogleFake.h"

#include "files/FolderGrants.h"

namespace zorvy::testing {

inline constexpr const char* kFiles = "/drive/v3/files";
inline constexpr const char* kDocs = "/v1/documents";
inline constexpr const char* kMe = "/gmail/v1/users/me";

class GoogleToolsFixture : public GoogleClientFixture {
protected:
    GoogleToolsFixture() {
        std::filesystem::create_directories(work);
        env.set("RERIZ_ODODI_MANAGED_FILES_ROOT", (temp.path() / "managed").string());
        env.set("RERIZ_ODODI_STATE_DIR", (temp.path() / "state").string());
        folders.grantFolder(7, work.string());
        google = connected();
    }

    Json drive(const Json& arguments, const std::string& request = "", GoogleService* client = nullptr,
               bool withGrants = true) {
        const ToolCall call = GoogleTools::normalizeGoogle("google_action", arguments);
        return GoogleTools::executeGoogle(call, client ? *client : *google, withGrants ? &grants : nullptr, request);
    }
    Json gmail(const Json& arguments, const std::string& request = "", GoogleService* client = nullptr) {
        const ToolCall call = GoogleTools::normalizeGmail("gmail_action", arguments);
        return GoogleTools::executeGmail(call, client ? *client : *google, request);
    }
    // A client of a user who never connected Google.
    std::unique_ptr<GoogleService> disconnected() {
        return std::make_unique<GoogleService>(8, env, CurlHttpTransport::shared(), GoogleEndpoints::allAt(fake.url()));
    }
    // The decoded query item `name` of a request, or "" when absent.
    static std::string queryItem(const GoogleRequest& request, const std::string& name) {
        for (const auto& [key, value] : request.queryItems())
            if (key == name) return value;
        return "";
    }

    std::filesystem::path work = temp.path() / "work";
    files::testing::MemoryFolderStore folders;
    files::FolderGrants grants{folders, 7, env};
    std::unique_ptr<GoogleService> google;
};

}  // namespace zorvy::testing
