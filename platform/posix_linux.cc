// The Linux-only parts of the POSIX platform layer (see posix_host.h):
// /proc/self/exe and pipe2. Everything else in posix.cc is plain POSIX.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "posix_host.h"

namespace platform_host {

std::string executable_directory() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

bool open_close_on_exec_pipe(std::array<int, 2>& ends) {
  return pipe2(ends.data(), O_CLOEXEC) == 0;
}

}  // namespace platform_host
