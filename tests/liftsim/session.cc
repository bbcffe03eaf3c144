#include "session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace session {

namespace {

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    fields.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

// How the programs of one surface are started and how they see files.
struct Surface {
  // Words before the program on the command line (the runner); empty when
  // the program runs directly.
  std::vector<std::string> runner;
  fs::path liftsim;
  fs::path starter;
  // A program copied as a stand-in; empty: a shell script is written.
  fs::path stand_in;
  // The programs see files through wine's drive Z: ("Z:\tmp\x" is /tmp/x).
  bool drive_z = false;
  std::string search_variable = "PATH";
  char search_separator = ':';
  std::optional<fs::path> system_directory;
  // The program runs as a web page runs it: it starts no programs and
  // hands the tab program's code to the page, as an exit message.
  bool page = false;

  std::string host_path(const fs::path& local) const {
    if (!drive_z) return local.string();
    std::string path = "Z:" + fs::absolute(local).string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
  // A drive letter is a link in the wine prefix's dosdevices folder
  // (z: to /, c: to drive_c).
  fs::path local_path(std::string host) const {
    if (!drive_z) return host;
    std::replace(host.begin(), host.end(), '\\', '/');
    if (host.size() < 2 || host[1] != ':') return host;
    const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(host[0])));
    const std::string rest = host.substr(2);
    if (drive == 'z') return rest;
    std::error_code ec;
    const fs::path root = fs::canonical(wine_prefix() / "dosdevices" / std::string{drive, ':'}, ec);
    return ec ? fs::path(host) : fs::path(root.string() + rest);
  }

  static fs::path wine_prefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    return prefix != nullptr && *prefix != '\0' ? fs::path(prefix) : fs::path(home != nullptr ? home : "") / ".wine";
  }
};

// Wine keeps the system folder of 32-bit programs in the prefix: system32
// in a 32-bit prefix, syswow64 in a 64-bit one.
fs::path wine_system_directory() {
  std::error_code ec;
  const fs::path windows = fs::canonical(Surface::wine_prefix() / "drive_c" / "windows", ec);
  return fs::exists(windows / "syswow64") ? windows / "syswow64" : windows / "system32";
}

Surface make_surface() {
  const char* name = std::getenv("LIFTSIM_SURFACE");
  const std::string surface_name = name != nullptr ? name : "";
  Surface s;
  if (surface_name.empty() || surface_name == "native") {
    s.liftsim = LIFTSIM_BINARY;
    s.starter = STARTER_BINARY;
    return s;
  }
  if (surface_name.starts_with("wine:")) {
    const fs::path build = surface_name.substr(5);
    s.liftsim = build / "bin" / "liftsim.exe";
    s.starter = build / "bin" / "starter.exe";
    const fs::path runner = build / "test-tools" / "run-with-show-code.exe";
    s.stand_in = build / "test-tools" / "stand-in.exe";
    for (const fs::path& needed : {s.liftsim, s.starter, runner, s.stand_in}) {
      if (!fs::exists(needed)) throw std::runtime_error("LIFTSIM_SURFACE=" + surface_name + ": no " + needed.string());
    }
    s.runner = {"wine", runner.string()};
    s.drive_z = true;
    s.search_variable = "WINEPATH";
    s.search_separator = ';';
    s.system_directory = wine_system_directory();
    return s;
  }
  if (surface_name.starts_with("node:")) {
    s.liftsim = fs::absolute(fs::path(surface_name.substr(5)) / "bin" / "liftsim.js");
    if (!fs::exists(s.liftsim))
      throw std::runtime_error("LIFTSIM_SURFACE=" + surface_name + ": no " + s.liftsim.string());
    s.runner = {"node"};
    s.page = true;
    return s;
  }
  throw std::runtime_error("LIFTSIM_SURFACE=" + surface_name + ": expected nothing, wine:BUILD_DIR or node:BUILD_DIR");
}

const Surface& surface() {
  static const Surface s = make_surface();
  return s;
}

// LIFTSIM_TRACE_DIR/TEST_NAME[.N].trace, N counting the runs of one test.
void keep_trace(const fs::path& trace_file) {
  const char* dir = std::getenv("LIFTSIM_TRACE_DIR");
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (dir == nullptr || *dir == '\0' || test == nullptr || !fs::exists(trace_file)) return;
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  std::replace(name.begin(), name.end(), '/', '_');
  static std::map<std::string, int> runs;
  const int n = runs[name]++;
  if (n > 0) name += "." + std::to_string(n);
  fs::create_directories(dir);
  fs::copy_file(trace_file, fs::path(dir) / (name + ".trace"), fs::copy_options::overwrite_existing);
}

}  // namespace

fs::path program(const std::string& name) {
  if (name == "liftsim") return surface().liftsim;
  if (name == "starter") return surface().starter;
  throw std::invalid_argument("no program " + name);
}

std::optional<fs::path> system_directory() {
  return surface().system_directory;
}

bool page_surface() {
  return surface().page;
}

bool native_surface() {
  return surface().runner.empty();
}

std::optional<int> exit_message_code(const std::string& output) {
  const std::string prefix = R"({"type":"liftsim-exit","code":)";
  const auto at = output.find(prefix);
  if (at == std::string::npos) return std::nullopt;
  return std::atoi(output.c_str() + at + prefix.size());
}

Sandbox::Sandbox() {
  std::string pattern = (fs::temp_directory_path() / "liftsim-session-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  fs::create_directories(work());
  fs::copy_file(LIFT_SCENE_PATH, work() / "LIFT.ANM");
  // Inherited by every program a test starts, down to the stand-ins.
  setenv("LIFTSIM_STARTED_LOG", surface().host_path(root_ / "started").c_str(), 1);
  install_stand_in(parent(), "Tabora.exe");
  install_stand_in(work(), "Scrnfix.exe");
}

Sandbox::~Sandbox() {
  unsetenv("LIFTSIM_STARTED_LOG");
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void Sandbox::install_stand_in(const fs::path& dir, const std::string& name) const {
  const fs::path program = dir / name;
  if (!surface().stand_in.empty()) {
    fs::copy_file(surface().stand_in, program, fs::copy_options::overwrite_existing);
    return;
  }
  // The same record as the Windows stand-in (tests/liftsim/win32/stand_in.cc),
  // with the process id as the start order; only shell built-ins, so it
  // runs whatever PATH the test gives.
  std::ofstream out(program);
  out << "#!/bin/sh\n"
      << "echo \"" << name << " $*|$CMDSHOW|$(pwd)|$$|$(cd \"${0%/*}\" && pwd)\" >> \"$LIFTSIM_STARTED_LOG\"\n";
  out.close();
  fs::permissions(program, fs::perms::owner_all);
}

std::vector<Start> Sandbox::started(std::size_t count, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::string> lines;
  while (true) {
    lines = read_lines(root_ / "started");
    if ((count > 0 && lines.size() >= count) || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<Start> starts;
  for (const std::string& line : lines) {
    const auto fields = split(line, '|');
    if (fields.size() != 5) throw std::runtime_error("a stand-in recorded: " + line);
    starts.push_back({fields[0], std::stoi(fields[1]), surface().local_path(fields[2]), std::stoull(fields[3]),
                      surface().local_path(fields[4])});
  }
  return starts;
}

Result run(const fs::path& program, const fs::path& directory, const std::string& script,
           const std::optional<std::string>& cmdshow, const std::optional<std::vector<fs::path>>& search_path,
           const Environment& environment, std::optional<int> signal) {
  const Surface& s = surface();
  // The names are relative to the program's directory, the same on every
  // surface; the runtime opens both before the program can change it.
  const fs::path script_file = directory / "session.script";
  const fs::path trace_file = directory / "session.trace";
  const fs::path output_file = directory / "session.stdout";
  const fs::path error_file = directory / "session.stderr";
  std::ofstream(script_file) << script;
  fs::remove(trace_file);

  // The surface's programs go through its runner; any other (this
  // build's, to compare with) runs directly.
  const bool on_surface = s.drive_z ? program.extension() == ".exe" : s.page ? program.extension() == ".js" : true;
  std::vector<std::string> words = on_surface ? s.runner : std::vector<std::string>{};
  words.push_back(words.empty() ? program.string() : s.host_path(program));
  std::string search;
  if (search_path) {
    for (const fs::path& dir : *search_path) {
      if (!search.empty()) search += s.search_separator;
      search += s.host_path(dir);
    }
  }

  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("VISMO_SCRIPT", "session.script", 1);
    setenv("VISMO_TRACE", "session.trace", 1);
    if (cmdshow) {
      setenv("CMDSHOW", cmdshow->c_str(), 1);
    } else {
      unsetenv("CMDSHOW");
    }
    if (search_path) setenv(s.search_variable.c_str(), search.c_str(), 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    if (freopen(output_file.c_str(), "w", stdout) == nullptr) _exit(126);
    if (freopen(error_file.c_str(), "w", stderr) == nullptr) _exit(126);
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  bool ended = false;
  if (signal) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(ended = waitpid(child, &status, WNOHANG) == child) && std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      if (fs::file_size(trace_file, error) > signal_after_bytes && !error) {
        kill(child, *signal);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (!ended) waitpid(child, &status, 0);
  Result r;
  r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.trace = read_lines(trace_file);
  r.output = read_all(output_file);
  r.errors = read_all(error_file);
  // Windows programs end their stderr lines with CR LF; the messages are
  // compared as text. (Traces are written in binary and stay exact.)
  if (s.drive_z) {
    for (std::size_t at = r.errors.find("\r\n"); at != std::string::npos; at = r.errors.find("\r\n", at)) {
      r.errors.erase(at, 1);
    }
  }
  keep_trace(trace_file);
  return r;
}

std::vector<std::string> Trace::execs() const {
  std::vector<std::string> names;
  for (const auto& l : lines) {
    if (l.starts_with("exec ")) names.push_back(l.substr(5));
  }
  return names;
}

std::vector<std::string> Trace::values(const std::string& variable) const {
  const std::string prefix = "= " + variable + " ";
  std::vector<std::string> found;
  for (const auto& l : lines) {
    if (l.starts_with(prefix)) found.push_back(l.substr(prefix.size()));
  }
  return found;
}

std::string Trace::value_at(const std::string& variable, const std::string& command, int nth) const {
  const std::string prefix = "= " + variable + " ";
  std::string current;
  int seen = -1;
  bool in_target = false;
  for (const auto& l : lines) {
    if (l.starts_with("exec ")) {
      if (in_target) return current;
      in_target = l == "exec " + command && ++seen == nth;
    } else if (l.starts_with(prefix)) {
      current = l.substr(prefix.size());
    } else if (in_target && !l.starts_with("= ")) {
      return current;
    }
  }
  return in_target ? current : std::string("<not played>");
}

}  // namespace session
