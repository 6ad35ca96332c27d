/*
 * Tests the POSIX file system in a fresh temporary folder: atomic replacement of a file, the name
 * and mode of temporary files, telling missing files from unreadable ones, read limits, refusing
 * anything but a regular file, and folder creation. It also checks the error each failed step of
 * an atomic write reports. A real kernel failure is provoked with a file-size limit, and the other
 * steps are made to fail through FaultyFileSystem wrapping the real one. Each failure test ends by
 * checking that the earlier content survives and that the record is the folder's only entry, so no
 * temporary file was left behind.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <utility>

#include "faulty_file_system.hpp"
#include "shell/files/posix_file_system.hpp"
#include "temporary_folder.hpp"

namespace kivo::testing {
namespace {

using shell::AtomicWriteError;
using shell::FileError;

// Reads in binary mode, so no line-end translation alters the bytes the assertions compare.
std::string content_of(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

// Each test gets its own folder. record is declared after folder, so folder is already constructed
// when record takes its path.
class FileSystemTest : public ::testing::Test {
 protected:
  TemporaryFolder folder;
  shell::PosixFileSystem files;
  std::filesystem::path record = folder.path() / "record.json";
};

TEST_F(FileSystemTest, AtomicWriteReplacesTheWholeFileAndLeavesNothingElse) {
  // A 5000-byte file replaced by 3 bytes shows the old tail is not kept. The empty write that
  // follows shows that zero bytes still replace the file.
  ASSERT_TRUE(files.atomic_write(record, std::string(5000, 'o')));
  ASSERT_TRUE(files.atomic_write(record, "new"));
  EXPECT_EQ(content_of(record), "new");
  ASSERT_TRUE(files.atomic_write(record, ""));
  EXPECT_EQ(content_of(record), "");
  // Only the record remains, so none of the three writes left a temporary file.
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"record.json"});
}

TEST_F(FileSystemTest, TemporaryFilesAreHiddenPrivateAndRandomlyNamedInTheGivenFolder) {
  auto first = files.create_temporary_file(folder.path());
  auto second = files.create_temporary_file(folder.path());
  ASSERT_TRUE(first && second);
  for (const auto* temporary : {first.get(), second.get()}) {
    EXPECT_EQ(temporary->path().parent_path(), folder.path());
    const std::string name = temporary->path().filename().string();
    EXPECT_TRUE(name.starts_with(".tmp")) << name;
    // The name is .tmp plus 16 more characters, 20 in all.
    EXPECT_EQ(name.size(), 20u) << name;
    struct stat status {};
    ASSERT_EQ(::stat(temporary->path().c_str(), &status), 0);
    // Masking with 0777 keeps the permission bits, which must give read and write to the owner
    // only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
  EXPECT_NE(first->path(), second->path());
}

TEST_F(FileSystemTest, AMissingFileIsToldApartFromOneThatCannotBeRead) {
  const auto nowhere = folder.path() / "absent";
  // A missing path reports missing from every call. A folder read as a file reports failed, so
  // absence is never confused with an error.
  EXPECT_EQ(files.read_whole_file(nowhere, 100).error(), FileError::missing);
  EXPECT_EQ(files.file_metadata(nowhere).error(), FileError::missing);
  EXPECT_EQ(files.list_folder(nowhere).error(), FileError::missing);
  EXPECT_EQ(files.read_whole_file(folder.path(), 100).error(), FileError::failed);
  // Removing an absent file counts as success.
  EXPECT_TRUE(files.remove_file(nowhere));

  ASSERT_TRUE(files.atomic_write(record, "12345"));
  EXPECT_EQ(files.file_metadata(record)->size, 5u);
  EXPECT_EQ(files.read_whole_file(record, 100).value(), "12345");
  EXPECT_EQ(files.list_folder(folder.path()).value(), std::vector<std::string>{"record.json"});
  EXPECT_TRUE(files.remove_file(record));
  EXPECT_EQ(files.read_whole_file(record, 100).error(), FileError::missing);
}

TEST_F(FileSystemTest, AFileIsReadUpToItsLimitAndNoFurther) {
  ASSERT_TRUE(files.atomic_write(record, std::string(40'000, 'r')));
  EXPECT_EQ(files.read_whole_file(record, 40'000).value().size(), 40'000u);
  // The limit is inclusive. 40000 bytes pass with a limit of 40000, while a limit one byte lower
  // fails the whole read rather than truncating it.
  EXPECT_EQ(files.read_whole_file(record, 39'999).error(), FileError::failed);
  ASSERT_TRUE(files.atomic_write(record, ""));
  EXPECT_EQ(files.read_whole_file(record, 0).value(), "");
}

// Each would block the reader or feed it without end if it were read like a file: a FIFO without
// a writer, a device that never ends, links to them and a link to a good file alike.
TEST_F(FileSystemTest, OnlyARegularFileIsRead) {
  ASSERT_TRUE(files.atomic_write(record, "good"));
  const auto fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<const char*, std::filesystem::path> links[] = {
      {"zero", "/dev/zero"}, {"fifo-link", fifo}, {"good-link", record}, {"folder-link", "/"}};
  for (const auto& [name, target] : links)
    std::filesystem::create_symlink(target, folder.path() / name);
  // Every link is refused, even the one to the good record, and so is the FIFO itself.
  for (const char* name : {"fifo", "zero", "fifo-link", "good-link", "folder-link"})
    EXPECT_EQ(files.read_whole_file(folder.path() / name, 1'000'000).error(), FileError::failed)
        << name;
  // Devices are refused when named directly as well as through links.
  EXPECT_EQ(files.read_whole_file("/dev/zero", 1'000'000).error(), FileError::failed);
  EXPECT_EQ(files.read_whole_file("/dev/null", 1'000'000).error(), FileError::failed);
}

TEST_F(FileSystemTest, MakeFolderPathCreatesParentsAcceptsAnExistingFolderAndRefusesAFile) {
  const auto nested = folder.path() / "a" / "b" / "c";
  EXPECT_TRUE(files.make_folder_path(nested));
  // A second call on the existing tree still succeeds.
  EXPECT_TRUE(files.make_folder_path(nested));
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  ASSERT_TRUE(files.atomic_write(record, "x"));
  // A path that is a file, or that lies below one, is refused.
  EXPECT_FALSE(files.make_folder_path(record));
  EXPECT_FALSE(files.make_folder_path(record / "below"));
}

// A real write failure of the kernel: past the file-size limit write() stops with EFBIG, as it
// stops with ENOSPC on a full disk.
TEST_F(FileSystemTest, AWriteTheKernelRefusesKeepsTheRecordAndRemovesTheTemporaryFile) {
  ASSERT_TRUE(files.atomic_write(record, "earlier record"));
  // Without ignoring SIGXFSZ, passing the limit would end the process. Ignored, write() fails with
  // EFBIG instead.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit limited = previous;
  // 100 bytes lets the 1000-byte write start but stops it part way.
  limited.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const auto written = files.atomic_write(record, std::string(1000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(written.error(), AtomicWriteError::write_failed);
  EXPECT_EQ(content_of(record), "earlier record");
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"record.json"});
}

// The rename has happened, so the new content is there, but a power loss could still undo it: the
// write is not reported as done.
TEST_F(FileSystemTest, AFailedFolderFlushIsAFailedCommitWithTheNewContentInPlace) {
  ASSERT_TRUE(files.atomic_write(record, "earlier"));
  FaultyFileSystem faulty(files);
  faulty.fail(FileFault::flush_folder);
  // Only the folder flush fails. The rename has already taken place, yet the write reports
  // commit_failed.
  EXPECT_EQ(faulty.atomic_write(record, "new").error(), AtomicWriteError::commit_failed);
  EXPECT_EQ(content_of(record), "new");
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"record.json"});
}

// One row of the parameterized test: the step made to fail and the error atomic_write must report
// for it.
struct FaultCase {
  const char* name;
  FileFault fault;
  AtomicWriteError error;
};

// Found by argument-dependent lookup, so gtest prints the case name rather than the struct's
// bytes.
void PrintTo(const FaultCase& test_case, std::ostream* out) {
  *out << test_case.name;
}

class AtomicWriteFaultTest : public FileSystemTest,
                             public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AtomicWriteFaultTest, EachFailedStepKeepsTheEarlierRecordByteForByte) {
  // Mixes JSON, a line end and non-ASCII bytes, so the comparison proves the record was kept byte
  // for byte.
  const std::string earlier = "{\"earlier\":true}\n\xF0\x9F\x90\xB1";
  ASSERT_TRUE(files.atomic_write(record, earlier));
  FaultyFileSystem faulty(files);
  faulty.fail(GetParam().fault);

  // 70000 bytes, so the DiskFull case writes 35000 of them before failing.
  const auto written = faulty.atomic_write(record, std::string(70000, 'n'));

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), GetParam().error);
  EXPECT_EQ(content_of(record), earlier);
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"record.json"});
}

// Write and flush failures share write_failed, while a failed rename gives commit_failed. The last
// argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Steps, AtomicWriteFaultTest,
    ::testing::Values(
        FaultCase{"FolderNotWritable", FileFault::create_temporary,
                  AtomicWriteError::create_failed},
        FaultCase{"DiskFull", FileFault::write, AtomicWriteError::write_failed},
        FaultCase{"FlushFailed", FileFault::flush_file, AtomicWriteError::write_failed},
        FaultCase{"RenameFailed", FileFault::replace, AtomicWriteError::commit_failed}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace kivo::testing
