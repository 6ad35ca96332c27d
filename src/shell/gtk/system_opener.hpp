// The system opener: hands a URL to the user's default handler for its scheme.
#pragma once

#include <filesystem>
#include <memory>

#include "shell/opener.hpp"

namespace kivo::shell::gtk {

class SystemOpener final : public Opener {
 public:
  ShellResult<> open(const Url& url) override;
};

// The opener of this build: the system opener, or in a test-profile build a recorder that appends
// each URL as one line to a file in the data folder, so desktop tests see what would be opened and
// no browser starts.
std::unique_ptr<Opener> make_opener(const std::filesystem::path& data_folder);

}  // namespace kivo::shell::gtk
