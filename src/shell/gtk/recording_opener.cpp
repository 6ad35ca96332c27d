// Compiled into test-profile builds only (see CMakeLists.txt): no production build records URLs.
#include <fstream>

#include "shell/gtk/system_opener.hpp"

namespace kivo::shell::gtk {

namespace {

// Stands in for the system opener by appending each URL's href as one line to the record file; no
// handler is started.
class RecordingOpener final : public Opener {
 public:
  explicit RecordingOpener(std::filesystem::path record) : record_(std::move(record)) {}

  ShellResult<> open(const Url& url) override {
    std::error_code ignored;
    // A folder that cannot be made is not reported here; the open below then fails and shows up as
    // a failed write.
    std::filesystem::create_directories(record_.parent_path(), ignored);
    // The file is opened anew in append mode for each URL, so earlier lines stay.
    std::ofstream out(record_, std::ios::app);
    out << url.href() << '\n';
    out.flush();
    // Flushing first makes a failed write show in the stream state checked here.
    if (!out)
      return shell_failure("the opener record could not be written");
    return {};
  }

 private:
  std::filesystem::path record_;
};

}  // namespace

std::unique_ptr<Opener> make_opener(const std::filesystem::path& data_folder) {
  return std::make_unique<RecordingOpener>(data_folder / KIVO_TEST_OPENER_RECORD);
}

}  // namespace kivo::shell::gtk
