// A sandbox whose desktop user is another user (uid 65534, as SUDO_UID names
// it) with a home that user owns, for tests of what root does in a home it does
// not own: the test fills it with links, foreign folders and hostile files.
#pragma once

#include <string>

#include "tests/support/sandbox.h"
#include "tests/support/scoped_env.h"

class CForeignHome {
public:
    static constexpr unsigned kUid = 65534;
    static constexpr unsigned kGid = 65534;

    CForeignHome();

    const CSandbox& Sandbox() const { return sandbox_; }
    // A path under the home ("" for the home itself), or under the sandbox.
    std::string Home(const std::string& relative = "") const;
    std::string Outside(const std::string& relative) const { return sandbox_.Path(relative); }

    // Folder levels and files made in the home belong to the user.
    void MakeFolder(const std::string& relative, unsigned mode = 0755) const;
    void MakeFile(const std::string& relative, const std::string& text) const;
    // A symbolic link owned by the user at relative, pointing to target.
    void MakeLink(const std::string& relative, const std::string& target) const;

private:
    CSandbox sandbox_;
    CScopedEnv pkexec_{"PKEXEC_UID", nullptr};
    CScopedEnv sudo_{"SUDO_UID", "65534"};
};

// The owner of a path itself (not of a link's target); 0xFFFFFFFF when it is missing.
unsigned OwnerOf(const std::string& path);
