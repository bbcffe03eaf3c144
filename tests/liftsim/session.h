// Runs the real liftsim (or starter) program headless, driven by a mouse
// script, in a sandbox directory, and reads back its trace.
//
// The same sessions run on every surface the programs are built for. The
// environment variable LIFTSIM_SURFACE says which one is under test:
//   (unset)          the programs of this build, run directly
//   wine:BUILD_DIR   the Windows programs of a cross build (BUILD_DIR/bin),
//                    started under wine with the launch code as their show
//                    code (BUILD_DIR/test-tools/run-with-show-code.exe);
//                    the tab program's stand-in is a Windows program too
//   node:BUILD_DIR   the browser build's node program (BUILD_DIR/bin/liftsim.js),
//                    run by node as a web page runs it: it starts no
//                    programs, and the tab program's return code comes as
//                    the page's exit message on stdout
// With LIFTSIM_TRACE_DIR=DIR every trace is also kept, byte for byte, as
// DIR/TEST_NAME[.N].trace, so the traces of two surfaces can be compared.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace session {

// The program `name` ("liftsim", "starter") of the surface under test.
std::filesystem::path program(const std::string& name);

// The surface's system folder, searched for a program named without a
// directory after the current folder and before the search path; none on
// POSIX.
std::optional<std::filesystem::path> system_directory();

// One program start, as a stand-in recorded it.
struct Start {
  std::string command;                      // its name and arguments: "Scrnfix.exe /RESTORE", "Tabora.exe "
  int show_code = -1;                       // what it received as its show code
  std::filesystem::path directory;          // its current directory
  unsigned long long order = 0;             // grows with the order of starts
  std::filesystem::path program_directory;  // where the started program lies
};

// A scratch directory tree: ROOT/parent holds the tab program's stand-in,
// ROOT/parent/work is where the simulation runs (with LIFT.ANM and the
// display tool's stand-in). Every stand-in records its start in
// ROOT/started, named to them by LIFTSIM_STARTED_LOG, which the sandbox
// sets in the environment while it lives.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path parent() const { return root_ / "parent"; }
  std::filesystem::path work() const { return root_ / "parent" / "work"; }
  // Installs a stand-in program `name` in `dir`.
  void install_stand_in(const std::filesystem::path& dir, const std::string& name) const;
  // The starts recorded so far, waiting up to `seconds` for `count`.
  std::vector<Start> started(std::size_t count, double seconds = 5.0) const;

 private:
  std::filesystem::path root_;
};

struct Result {
  int exit_status = -1;
  std::vector<std::string> trace;
  std::string output;  // what the program wrote on stdout
  std::string errors;  // what the program wrote on stderr
};

// Runs `program` in `directory` with the mouse `script`; `cmdshow` is the
// launch code as text, or none for a start without one. `search_path`,
// when given, replaces the folders searched for a program named without a
// directory (PATH; WINEPATH under wine). `environment` adds variables
// (NAME, VALUE) for the program.
using Environment = std::vector<std::pair<std::string, std::string>>;
Result run(const std::filesystem::path& program, const std::filesystem::path& directory, const std::string& script,
           const std::optional<std::string>& cmdshow,
           const std::optional<std::vector<std::filesystem::path>>& search_path = std::nullopt,
           const Environment& environment = {});

// Whether the surface runs liftsim as a web page does.
bool page_surface();
// The code of the page's exit message ({"type":"liftsim-exit","code":N})
// in `output`, or none.
std::optional<int> exit_message_code(const std::string& output);

// Reading a trace.
struct Trace {
  const std::vector<std::string>& lines;

  // The names of the commands played, in order.
  std::vector<std::string> execs() const;
  // Every value listed for `variable`, in order.
  std::vector<std::string> values(const std::string& variable) const;
  // The value a variable had when `nth` (0-based) play of `command` ran.
  std::string value_at(const std::string& variable, const std::string& command, int nth = 0) const;
};

}  // namespace session
