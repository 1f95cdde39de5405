// Helpers of the save tests: a scratch folder that becomes the working
// directory, whole-file reads and writes, and standard-error capture.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace savetest {

// Creates a fresh folder, enters it, resets the save folders to "saves", and
// on destruction returns to the previous directory and removes the folder.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_, old_cwd_;
};

bool read_bytes(const std::string& path, std::vector<uint8_t>* out);
void write_bytes(const std::string& path, const std::vector<uint8_t>& data);
bool file_exists(const std::string& path);
// Names in the folder (no "." or "..").
std::vector<std::string> list_dir(const std::string& dir);
// Names in the folder that hold ".tmp".
std::vector<std::string> temporaries(const std::string& dir);

// Another running copy on the current save folder: a child process that
// holds the folder's lock until another_copy_ends. Its process id once it
// holds the lock, -1 when it could not be started.
pid_t another_copy_holds_the_folder();
void another_copy_ends(pid_t copy);

// Captures what the code under test prints on standard error.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string text();  // stops the capture on first call

 private:
  int saved_ = -1;
  std::string file_, text_;
  bool done_ = false;
};

}  // namespace savetest
