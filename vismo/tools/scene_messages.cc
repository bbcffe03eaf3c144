// scene-messages SCENE: writes the gettext template (.pot) of a scene's
// texts on stdout, each message once, in the order the scene first shows
// it, with where it stands and the room its box gives it. Translators
// start a catalog from it (msginit) and bring one up to date with it
// (msgmerge); scripts/update-po does both for scenes/po/.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scene.h"

namespace {

using vismo::Op;
using vismo::OpKind;

struct Use {
  std::set<int> lines;          // where the text operations stand
  std::set<std::string> rooms;  // what their boxes allow
};

// The room a text's box gives it, for translators.
std::string room(const Op& op, bool in_flow) {
  const vismo::Value* fit = op.option("fit");
  if (fit == nullptr) return "";
  const vismo::Value* lines = op.option("lines");
  const vismo::Value* size = op.option("size");
  const vismo::Value* weight = op.option("weight");
  const int count = lines != nullptr ? static_cast<int>(lines->number) : 1;
  std::string text = "room: " + std::to_string(static_cast<int>(fit->number)) + " units wide, " +
                     std::to_string(count) + (count == 1 ? " line" : " lines") + " of size " +
                     std::to_string(static_cast<int>(size != nullptr ? size->number : 12.0));
  if (weight != nullptr && weight->text == "bold") text += " bold";
  if (in_flow) text += "; more lines push the rest of the page down";
  return text;
}

void collect(const std::vector<Op>& ops, bool in_flow, std::map<int, Use>& uses) {
  for (const Op& op : ops) {
    if (op.kind == OpKind::text && op.args.size() == 3 && op.args[2].message >= 0) {
      Use& use = uses[op.args[2].message];
      use.lines.insert(op.pos.line);
      const std::string text = room(op, in_flow);
      if (!text.empty()) use.rooms.insert(text);
    }
    collect(op.body, in_flow || op.kind == OpKind::flow, uses);
  }
}

// A string in the catalog's quoting; a long one over several lines.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: scene-messages SCENE > TEMPLATE.pot\n", stderr);
    return 2;
  }
  std::vector<vismo::Diagnostic> diagnostics;
  const auto scene = vismo::load_scene_file(argv[1], diagnostics);
  for (const vismo::Diagnostic& d : diagnostics) std::fprintf(stderr, "%s\n", d.to_string().c_str());
  if (!scene) return 1;
  std::map<int, Use> uses;
  for (const vismo::Command& command : scene->commands) collect(command.ops, false, uses);
  const std::string file = base_name(argv[1]);
  std::printf(
      "# The texts of %s, for translators. Made from the scene by scene-messages\n"
      "# (scripts/update-po); do not edit it, edit the scene.\n"
      "msgid \"\"\n"
      "msgstr \"\"\n"
      "\"Project-Id-Version: liftsim\\n\"\n"
      "\"MIME-Version: 1.0\\n\"\n"
      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\"Content-Transfer-Encoding: 8bit\\n\"\n",
      file.c_str());
  for (std::size_t m = 0; m < scene->messages.size(); ++m) {
    std::printf("\n");
    const Use& use = uses[static_cast<int>(m)];
    for (const std::string& text : use.rooms) std::printf("#. %s\n", text.c_str());
    std::string references = "#:";
    for (int line : use.lines) {
      const std::string reference = " " + file + ":" + std::to_string(line);
      if (references.size() + reference.size() > 78) {
        std::printf("%s\n", references.c_str());
        references = "#:";
      }
      references += reference;
    }
    if (references != "#:") std::printf("%s\n", references.c_str());
    std::printf("msgid %s\nmsgstr \"\"\n", quoted(scene->messages[m]).c_str());
  }
  return 0;
}
