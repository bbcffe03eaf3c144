// Finding a scene file: a program installed in PREFIX/bin finds its scene
// in PREFIX/share/PROGRAM, wherever PREFIX is (/usr, /usr/local, a
// package unpacked anywhere), and a scene in the current folder still
// comes first, for a teacher's own copy and for the build tree.
#include <filesystem>
#include <system_error>

#include "scene.h"

namespace vismo {

namespace fs = std::filesystem;

std::string installed_data_folder() {
  std::error_code error;
  // The running executable, links resolved; only where the system tells it.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error || !self.has_parent_path()) return {};
  return (self.parent_path().parent_path() / "share" / self.filename()).string();
}

std::string locate_scene_file(const std::string& name) {
  const fs::path given(name);
  std::error_code error;
  if (given.has_parent_path() || fs::exists(given, error)) return name;
  const std::string folder = installed_data_folder();
  if (folder.empty()) return name;
  const fs::path installed = fs::path(folder) / given;
  return fs::is_regular_file(installed, error) ? installed.string() : name;
}

}  // namespace vismo
