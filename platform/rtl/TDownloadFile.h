#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FileSystem.h"
#include "SystemCalls.h"
#include "TStream.h"

// The download in progress. It is written into a file of its own, created
// beside the target (the target's name with ".part", or ".2.part" up to
// ".100.part" when that is taken), and only Commit puts it in the target's
// place, in one rename. Until then the target is neither opened nor changed,
// so a failed or cancelled download leaves it as it was. The file is locked
// (flock) from before it bears its name until it is renamed or removed; a
// file under one of the names whose lock nobody holds was left by a run that
// ended, and is removed and its name used. Writes are gathered into large
// pieces; what is held back reaches the disk at Commit.
class TDownloadFile : public TStream {
 public:
  // Bytes gathered before one write(2).
  static constexpr std::size_t WriteSize = 256 * 1024;

  // The target must be absent, a regular file this process may write, or a
  // symbolic link (replaced at Commit, never written through), in a folder
  // where this process may create files and replace the target. Raises
  // EFCreateError "Cannot create file "<absolute target>". <reason>" otherwise,
  // or when the file beside it cannot be created (the reason "Partial
  // downloads of this name are in the way" when every name is taken); then
  // nothing was created.
  explicit TDownloadFile(const String& ATargetName);
  // Raises the EFCreateError that the constructor or the later Commit would
  // raise for this target, for everything that can be known before a
  // download starts; creates nothing. The constructor calls it first.
  static void CheckTarget(const String& ATargetName);
  // Discards, unless committed.
  ~TDownloadFile() override;
  TDownloadFile(const TDownloadFile&) = delete;
  TDownloadFile& operator=(const TDownloadFile&) = delete;

  String ClassName() const override { return u"TDownloadFile"; }
  // Raises EWriteError with the system's text (disk full, I/O error).
  void WriteBuffer(const void* data, std::size_t count) override;
  std::int64_t Size() const override;

  // Writes what is held back, closes the file and renames it over the target.
  // Raises EWriteError when the last writes fail and EFCreateError when the
  // target cannot be replaced; the file is discarded then. Returns which file
  // now sits at the target.
  rtl::TFileIdentity Commit();
  // Closes and removes the file; the target stays as it was. Returns why the
  // file could not be removed, or no error once it is gone.
  [[nodiscard]] rtl::TSystemError Discard() noexcept;

  bool Committed() const { return committed_; }
  const String& TargetName() const { return target_; }
  // The file being written.
  const String& FileName() const { return fileName_; }

 private:
  void WritePending();

  String target_;
  String fileName_;
  std::string targetPath_;
  std::string filePath_;
  rtl::TFileHandle file_;
  // The same open file, holding its lock until the file is renamed or removed.
  rtl::TFileHandle lock_;
  int registration_ = -1;
  bool committed_ = false;
  std::unique_ptr<char[]> pending_;
  std::size_t pendingSize_ = 0;
  std::int64_t written_ = 0;
};
