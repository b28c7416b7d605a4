// A private temporary folder for one test, removed with everything in it when
// the test ends. Tests never touch the real home folder.
#pragma once
#include <string>

class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  // Writes bytes to path() + "/" + name, creating missing parent folders.
  void write(const std::string& name, const std::string& bytes) const;
  // Reads a whole file; an unreadable one gives "" and sets *ok to false.
  static std::string read(const std::string& path, bool* ok = nullptr);

 private:
  std::string path_;
};
