/*
 * Tests the file helpers against a fixture folder holding two plain files, a folder, and links to
 * a file (absolute and relative), to the folder and to nothing. FileExists and DeleteFile are
 * tried on each kind of entry. DeleteFileIfSame is checked against a device and inode pair taken
 * with stat, and ExtractFilePath on plain strings.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "OrdinaryUser.h"
#include "TempFolder.h"

namespace {

class FileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("file.zip", "zip");
    folder_.Write("dätei 1.zip", "zip");
    std::filesystem::create_directory(folder_ / "dir");
    std::filesystem::create_symlink(folder_ / "file.zip", folder_ / "link-to-file");
    // The relative link resolves against the folder it sits in, not the working directory.
    std::filesystem::create_symlink("file.zip", folder_ / "relative-link");
    std::filesystem::create_symlink(folder_ / "dir", folder_ / "link-to-dir");
    // Nothing named "gone" is ever made, so this link always dangles.
    std::filesystem::create_symlink(folder_ / "gone", folder_ / "dangling");
  }

  String Name(const std::string& relative) const { return rtl::FromUtf8(folder_ / relative); }
  // symlink_status does not follow links, so a dangling link still counts as present.
  bool Present(const std::string& relative) const {
    return std::filesystem::symlink_status(folder_ / relative).type() != std::filesystem::file_type::not_found;
  }

  TempFolder folder_;
};

TEST_F(FileSystemTest, FileExistsFollowsLinksAndRefusesFolders) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"file.zip", true},     {"dätei 1.zip", true}, {"link-to-file", true}, {"relative-link", true},
      {"link-to-dir", false}, {"dangling", false},   {"dir", false},         {"dir/", false},
      {"missing.zip", false}, {"file.zip/x", false},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rtl::FileExists(Name(name)), expected);
  }
  EXPECT_TRUE(rtl::FileExists(u"/dev/null"));
  EXPECT_FALSE(rtl::FileExists(u""));
}

TEST_F(FileSystemTest, DeleteFileRemovesTheEntryItself) {
  EXPECT_TRUE(rtl::DeleteFile(Name("link-to-file")));
  EXPECT_FALSE(Present("link-to-file"));
  EXPECT_TRUE(Present("file.zip"));

  EXPECT_TRUE(rtl::DeleteFile(Name("dangling")));
  EXPECT_FALSE(Present("dangling"));

  // Only the link goes; the folder it points to stays.
  EXPECT_TRUE(rtl::DeleteFile(Name("link-to-dir")));
  EXPECT_TRUE(Present("dir"));

  EXPECT_TRUE(rtl::DeleteFile(Name("dätei 1.zip")));
  EXPECT_FALSE(Present("dätei 1.zip"));

  // A folder is refused, and the refusal leaves it in place.
  EXPECT_FALSE(rtl::DeleteFile(Name("dir")));
  EXPECT_TRUE(Present("dir"));
  EXPECT_FALSE(rtl::DeleteFile(Name("missing.zip")));
  EXPECT_FALSE(rtl::DeleteFile(u""));
}

TEST_F(FileSystemTest, DeleteFileIfSameRemovesOnlyThatFileAndSaysWhyNot) {
  struct stat info {};
  ASSERT_EQ(stat((folder_ / "file.zip").c_str(), &info), 0);
  const rtl::TFileIdentity placed{info.st_dev, info.st_ino};
  // Anything else under the name is left alone, and that is no failure.
  for (const char* other : {"dätei 1.zip", "link-to-file", "dangling", "dir", "missing.zip", "file.zip/x"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(rtl::DeleteFileIfSame(Name(other), placed));
    // Every name but the missing one and the path through a file still exists afterwards.
    EXPECT_EQ(Present(other), std::string(other) != "missing.zip" && std::string(other) != "file.zip/x");
  }
  EXPECT_TRUE(Present("file.zip"));

  // A refused removal is reported with the number and the path.
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0555), 0);
  const std::string report = RunAsOrdinaryUser([&] {
    const rtl::TSystemError error = rtl::DeleteFileIfSame(Name("file.zip"), placed);
    return std::to_string(error.Number) + "|" + error.Path;
  });
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0755), 0);
  if (!CannotDropRoot(report)) {
    EXPECT_EQ(report, std::to_string(EACCES) + "|" + (folder_ / "file.zip"));
  }
  EXPECT_TRUE(Present("file.zip"));

  // Once the folder is writable again the same identity matches; success converts to false.
  EXPECT_FALSE(rtl::DeleteFileIfSame(Name("file.zip"), placed));
  EXPECT_FALSE(Present("file.zip"));
}

TEST(ExtractFilePath, KeepsUpToTheLastSlash) {
  const std::vector<std::pair<String, String>> cases = {
      {u"/tmp/a.zip", u"/tmp/"}, {u"/tmp/sub/", u"/tmp/sub/"}, {u"/a.zip", u"/"},     {u"a.zip", u""},    {u"", u""},
      {u"rel/a", u"rel/"},       {u"/x//y", u"/x//"},          {u"/ü/😀.zip", u"/ü/"}, {u"a\\b.zip", u""},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(rtl::ToUtf8(path));
    EXPECT_EQ(rtl::ExtractFilePath(path), expected);
  }
}

}  // namespace
