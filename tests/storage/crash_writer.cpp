// Writes the crash test's records in a loop until it is killed: crash_writer FOLDER FIRST_SEQUENCE.
// It writes one byte to its standard output after each write it completes, so that the test
// kills it while it is writing and not while it is starting.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "crash_values.hpp"
#include "shell/files/posix_file_system.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  kivo::shell::PosixFileSystem files;
  for (std::uint64_t sequence = std::stoull(argv[2]);; ++sequence) {
    if (!files.atomic_write(folder / kivo::testing::crash_record_name(sequence),
                            kivo::testing::crash_value(sequence)) ||
        ::write(STDOUT_FILENO, "w", 1) != 1) {
      return 1;
    }
  }
}
