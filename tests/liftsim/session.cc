#include "session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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

}  // namespace

Sandbox::Sandbox() {
  std::string pattern = (fs::temp_directory_path() / "liftsim-session-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  fs::create_directories(work());
  fs::copy_file(LIFT_SCENE_PATH, work() / "LIFT.ANM");
  install_stand_in(parent(), "Tabora.exe");
  install_stand_in(work(), "Scrnfix.exe");
}

Sandbox::~Sandbox() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void Sandbox::install_stand_in(const fs::path& dir, const std::string& name) const {
  const fs::path program = dir / name;
  std::ofstream out(program);
  out << "#!/bin/sh\n"
      << "echo \"" << name << " $*|$CMDSHOW|$(pwd)|$$\" >> '" << (root_ / "started").string() << "'\n";
  out.close();
  fs::permissions(program, fs::perms::owner_all);
}

std::vector<std::string> Sandbox::started(std::size_t count, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    auto lines = read_lines(root_ / "started");
    if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

namespace {

Result run_command(const std::vector<std::string>& command, const fs::path& directory, const std::string& script,
                   const std::optional<std::string>& cmdshow, const std::string& path_env) {
  const fs::path script_file = directory / "session.script";
  const fs::path trace_file = directory / "session.trace";
  const fs::path output_file = directory / "session.stdout";
  const fs::path error_file = directory / "session.stderr";
  std::ofstream(script_file) << script;
  fs::remove(trace_file);
  std::vector<char*> argv;
  std::vector<std::string> words = command;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("VISMO_SCRIPT", script_file.c_str(), 1);
    setenv("VISMO_TRACE", trace_file.c_str(), 1);
    if (cmdshow) {
      setenv("CMDSHOW", cmdshow->c_str(), 1);
    } else {
      unsetenv("CMDSHOW");
    }
    if (!path_env.empty()) setenv("PATH", path_env.c_str(), 1);
    if (freopen(output_file.c_str(), "w", stdout) == nullptr) _exit(126);
    if (freopen(error_file.c_str(), "w", stderr) == nullptr) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Result r;
  r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.trace = read_lines(trace_file);
  r.output = read_all(output_file);
  r.errors = read_all(error_file);
  return r;
}

}  // namespace

Result run(const std::string& program, const fs::path& directory, const std::string& script,
           const std::optional<std::string>& cmdshow, const std::string& path_env) {
  return run_command({program}, directory, script, cmdshow, path_env);
}

namespace {

// How the programs of one surface are started.
struct Surface {
  std::vector<std::string> runner;  // words before the program; empty: run it directly
  fs::path liftsim;
  fs::path starter;  // empty where the surface has none
  bool page = false;
};

Surface make_surface() {
  const char* name = std::getenv("LIFTSIM_SURFACE");
  const std::string surface_name = name != nullptr ? name : "";
  Surface s;
  if (surface_name.empty() || surface_name == "native") {
    s.liftsim = LIFTSIM_BINARY;
    s.starter = STARTER_BINARY;
    return s;
  }
  if (surface_name.starts_with("node:")) {
    s.liftsim = fs::absolute(fs::path(surface_name.substr(5)) / "bin" / "liftsim.js");
    if (!fs::exists(s.liftsim)) throw std::runtime_error("LIFTSIM_SURFACE=" + surface_name + ": no " + s.liftsim.string());
    s.runner = {"node"};
    s.page = true;
    return s;
  }
  throw std::runtime_error("LIFTSIM_SURFACE=" + surface_name + ": expected nothing or node:BUILD_DIR");
}

const Surface& surface() {
  static const Surface s = make_surface();
  return s;
}

}  // namespace

fs::path program(const std::string& name) {
  if (name == "liftsim") return surface().liftsim;
  if (name == "starter") return surface().starter;
  throw std::invalid_argument("no program " + name);
}

bool page_surface() {
  return surface().page;
}

Result run_program(const std::string& name, const fs::path& directory, const std::string& script,
                   const std::optional<std::string>& cmdshow) {
  std::vector<std::string> command = surface().runner;
  command.push_back(program(name).string());
  return run_command(command, directory, script, cmdshow, "");
}

std::optional<int> exit_message_code(const std::string& output) {
  const std::string prefix = R"({"type":"liftsim-exit","code":)";
  const auto at = output.find(prefix);
  if (at == std::string::npos) return std::nullopt;
  return std::atoi(output.c_str() + at + prefix.size());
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
