// Process entry on POSIX hosts: turns CMDSHOW into the show code of WinMain,
// as Windows' C runtime turns the starter's show value into it.
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "show_code_text.h"

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  // Through exit(), not a return: in a web page main() may have been
  // suspended and resumed by the page (each wait of the window hands the
  // browser its thread back), and its return then reaches nobody.
  std::exit(WinMain(nullptr, nullptr, command_line.data(), show_code_from_text(std::getenv("CMDSHOW"))));
}
