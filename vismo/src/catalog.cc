// The gettext catalog reader (catalog.h) and the scene's languages
// (load_catalogs, Scene::catalog_for, Scene::translation in scene.h).
//
// A catalog is read a line at a time. An entry is
//
//   # comments, #. #: #| #~ lines     (ignored; "#, fuzzy" marks the entry)
//   msgctxt "..."                     (optional)
//   msgid "..."
//   msgid_plural "..."                (optional, then msgstr[N] lines)
//   msgstr "..."
//
// where every "..." may go on over the following lines that hold only a
// string; the parts are joined.
#include "catalog.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <unordered_set>

namespace vismo {

namespace {

constexpr std::size_t max_diagnostics = 20;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < low || b > high) : (b & 0xC0U) != 0x80U) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; });
  return out;
}

class PoReader {
 public:
  PoReader(std::string_view text, std::string_view file, std::vector<Diagnostic>& diagnostics)
      : text_(text), file_(file), diagnostics_(diagnostics), first_(diagnostics.size()) {}

  std::optional<Translations> run() {
    std::size_t start = 0;
    while (start <= text_.size() && !gave_up_) {
      const std::size_t newline = text_.find('\n', start);
      const std::size_t end = newline == std::string_view::npos ? text_.size() : newline;
      ++line_;
      read_line(text_.substr(start, end - start));
      if (newline == std::string_view::npos) break;
      start = newline + 1;
    }
    finish_entry();
    if (diagnostics_.size() > first_) return std::nullopt;
    return std::move(translations_);
  }

 private:
  // The parts of an entry, in the order they must come.
  enum class Part : std::uint8_t { none, context, id, plural, text };

  struct Entry {
    bool fuzzy = false;
    bool has_context = false;
    bool plural = false;
    std::string context;
    std::string id;
    std::string text;  // msgstr, or msgstr[0] of a plural entry
    int line = 0;      // of its msgid
    bool has_id = false;
    bool has_text = false;
  };

  void error(int column, std::string message) {
    if (gave_up_) return;
    if (diagnostics_.size() - first_ >= max_diagnostics) {
      diagnostics_.push_back({std::string(file_), {line_, column}, "too many errors; giving up"});
      gave_up_ = true;
      return;
    }
    diagnostics_.push_back({std::string(file_), {line_, column}, std::move(message)});
  }

  void read_line(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) return;
    const int column = static_cast<int>(i) + 1;
    if (line[i] == '#') {
      // A comment; "#, fuzzy, c-format" flags the entry that follows.
      if (line.substr(i, 2) != "#,") return;
      if (part_ != Part::none) finish_entry();
      std::string_view flags = line.substr(i + 2);
      while (!flags.empty()) {
        const std::size_t comma = flags.find(',');
        std::string_view flag = flags.substr(0, comma);
        while (!flag.empty() && is_blank(flag.front())) flag.remove_prefix(1);
        while (!flag.empty() && is_blank(flag.back())) flag.remove_suffix(1);
        if (flag == "fuzzy") entry_.fuzzy = true;
        if (comma == std::string_view::npos) break;
        flags.remove_prefix(comma + 1);
      }
      return;
    }
    if (line[i] == '"') {
      if (part_ == Part::none) return error(column, "a string without msgid, msgstr or msgctxt before it");
      std::string text;
      if (read_string(line, i, text)) append(text);
      return;
    }
    std::size_t word_end = i;
    while (word_end < line.size() && !is_blank(line[word_end]) && line[word_end] != '"') ++word_end;
    const std::string_view word = line.substr(i, word_end - i);
    std::size_t quote = word_end;
    while (quote < line.size() && is_blank(line[quote])) ++quote;
    if (quote == line.size() || line[quote] != '"') {
      return error(column, "expected a keyword and a \"string\", not `" + std::string(word.substr(0, 40)) + "`");
    }
    std::string text;
    read_string(line, quote, text);  // reported when bad; the entry goes on, so its end is no new mistake
    keyword(word, column, std::move(text));
  }

  void keyword(std::string_view word, int column, std::string text) {
    if (word == "msgctxt") {
      if (part_ != Part::none) finish_entry();
      part_ = Part::context;
      entry_.has_context = true;
      entry_.context = std::move(text);
    } else if (word == "msgid") {
      if (part_ != Part::none && part_ != Part::context) finish_entry();
      part_ = Part::id;
      entry_.has_id = true;
      entry_.id = std::move(text);
      entry_.line = line_;
    } else if (word == "msgid_plural") {
      if (part_ != Part::id) return error(column, "msgid_plural must follow msgid");
      part_ = Part::plural;
      entry_.plural = true;
    } else if (word == "msgstr") {
      if (part_ != Part::id) {
        return error(column, part_ == Part::plural ? "a plural entry needs msgstr[N]" : "msgstr must follow msgid");
      }
      part_ = Part::text;
      entry_.has_text = true;
      entry_.text = std::move(text);
    } else if (word.substr(0, 7) == "msgstr[" && word.size() > 8 && word.back() == ']' &&
               std::all_of(word.begin() + 7, word.end() - 1, [](char c) { return c >= '0' && c <= '9'; })) {
      if (part_ != Part::plural && !(part_ == Part::text && entry_.plural)) {
        return error(column, "msgstr[N] must follow msgid_plural");
      }
      if (part_ == Part::plural) entry_.text = std::move(text);
      part_ = Part::text;
      entry_.has_text = true;
    } else {
      error(column, "unknown keyword `" + std::string(word.substr(0, 40)) + "`");
    }
  }

  void append(const std::string& text) {
    switch (part_) {
      case Part::context: entry_.context += text; break;
      case Part::id: entry_.id += text; break;
      case Part::plural: break;
      case Part::text:
        if (!entry_.plural) entry_.text += text;  // a plural entry is not used
        break;
      case Part::none: break;
    }
  }

  // The string starting at line[quote] (a '"'), with its escapes; nothing
  // but blanks may follow it.
  bool read_string(std::string_view line, std::size_t quote, std::string& out) {
    std::size_t i = quote + 1;
    while (i < line.size() && line[i] != '"') {
      if (line[i] != '\\') {
        out += line[i++];
        continue;
      }
      const int column = static_cast<int>(i) + 1;
      if (i + 1 >= line.size()) {
        error(column, "a string ends on its line; no closing \"");
        return false;
      }
      const char c = line[i + 1];
      i += 2;
      switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '"':
        case '\\':
        case '\'':
        case '?': out += c; break;
        default:
          if (c >= '0' && c <= '7') {
            unsigned value = static_cast<unsigned>(c - '0');
            for (int k = 0; k < 2 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++k) {
              value = value * 8 + static_cast<unsigned>(line[i++] - '0');
            }
            if (value > 0xFF || value == 0) {
              error(column, "bad octal escape");
              return false;
            }
            out += static_cast<char>(value);
          } else {
            error(column, std::string("unknown escape \\") + (c >= 0x20 && c < 0x7F ? std::string(1, c) : "?"));
            return false;
          }
      }
    }
    if (i >= line.size()) {
      error(static_cast<int>(quote) + 1, "a string ends on its line; no closing \"");
      return false;
    }
    for (std::size_t k = i + 1; k < line.size(); ++k) {
      if (!is_blank(line[k])) {
        error(static_cast<int>(k) + 1, "unexpected characters after the string");
        return false;
      }
    }
    return true;
  }

  void finish_entry() {
    const Entry entry = std::move(entry_);
    entry_ = Entry{};
    const Part part = part_;
    part_ = Part::none;
    if (part == Part::none) return;
    if (!entry.has_id || !entry.has_text) {
      diagnostics_.push_back(
          {std::string(file_), {entry.line != 0 ? entry.line : line_, 1}, "an entry needs msgid and msgstr"});
      return;
    }
    if (!valid_utf8(entry.id) || !valid_utf8(entry.text) || !valid_utf8(entry.context)) {
      diagnostics_.push_back({std::string(file_), {entry.line, 1}, "the entry is not UTF-8"});
      return;
    }
    if (entry.id.empty() && !entry.has_context) {
      check_header(entry);
      return;
    }
    const std::string key = entry.has_context ? entry.context + '\x04' + entry.id : entry.id;
    if (!ids_.emplace(key).second) {
      diagnostics_.push_back({std::string(file_), {entry.line, 1}, "msgid given twice"});
      return;
    }
    if (entry.fuzzy || entry.plural || entry.text.empty()) return;
    translations_.emplace(key, entry.text);
  }

  // The header names its charset; the scene's texts are UTF-8.
  void check_header(const Entry& header) {
    const std::string text = lower(header.text);
    const std::size_t at = text.find("charset=");
    if (at == std::string::npos) return;
    std::size_t end = at + 8;
    while (end < text.size() && !is_blank(text[end]) && text[end] != '\n' && text[end] != ';') ++end;
    const std::string charset = text.substr(at + 8, end - at - 8);
    if (charset != "utf-8" && charset != "utf8" && charset != "charset") {
      diagnostics_.push_back(
          {std::string(file_), {header.line, 1}, "the catalog must be UTF-8, not charset=" + charset.substr(0, 40)});
    }
  }

  std::string_view text_;
  std::string_view file_;
  std::vector<Diagnostic>& diagnostics_;
  std::size_t first_;
  int line_ = 0;
  bool gave_up_ = false;
  Part part_ = Part::none;
  Entry entry_;
  Translations translations_;
  std::unordered_set<std::string> ids_;
};

// Reads `path`; nullopt when it does not exist.
std::optional<std::string> read_file(const std::string& path, std::vector<Diagnostic>& warnings) {
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  const std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    if (errno != ENOENT)
      warnings.push_back({path, {}, std::string("cannot open the catalog: ") + std::strerror(errno)});
    return std::nullopt;
  }
  std::string text;
  std::array<char, 65536> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) text.append(buffer.data(), got);
  if (std::ferror(file.get()) != 0) {
    warnings.push_back({path, {}, std::string("cannot read the catalog: ") + std::strerror(errno)});
    return std::nullopt;
  }
  return text;
}

// The index of the catalog for `code`, read from `directory` if it is
// not yet; -1 when there is none or it is malformed.
int catalog_index(Scene& scene, const std::string& directory, const std::string& code, std::vector<std::string>& tried,
                  std::vector<Diagnostic>& warnings) {
  for (std::size_t i = 0; i < scene.catalogs.size(); ++i) {
    if (scene.catalogs[i].code == code) return static_cast<int>(i);
  }
  if (std::find(tried.begin(), tried.end(), code) != tried.end()) return -1;
  tried.push_back(code);
  const std::string path = directory + code + ".po";
  const auto text = read_file(path, warnings);
  if (!text) return -1;
  auto translations = read_po(*text, path, warnings);
  if (!translations) return -1;
  Catalog catalog{code, path, std::vector<std::string>(scene.messages.size())};
  for (std::size_t m = 0; m < scene.messages.size(); ++m) {
    if (const auto found = translations->find(scene.messages[m]); found != translations->end()) {
      catalog.texts[m] = found->second;
    }
  }
  scene.catalogs.push_back(std::move(catalog));
  return static_cast<int>(scene.catalogs.size() - 1);
}

}  // namespace

std::optional<Translations> read_po(std::string_view text, std::string_view file_name,
                                    std::vector<Diagnostic>& diagnostics) {
  try {
    return PoReader(text, file_name, diagnostics).run();
  } catch (const std::exception& failure) {
    diagnostics.push_back({std::string(file_name), {}, std::string("cannot read: ") + failure.what()});
    return std::nullopt;
  }
}

std::vector<std::string> language_candidates(std::string_view locale) {
  const std::size_t cut = locale.find_first_of(".@");
  // Windows and the browser name the language and its region "de-AT",
  // as catalogs are named "de_AT".
  std::string name(locale.substr(0, cut));
  std::replace(name.begin(), name.end(), '-', '_');
  if (name.empty() || name == "C" || name == "POSIX") return {};
  std::vector<std::string> out{name};
  const std::size_t underscore = name.find('_');
  if (underscore != std::string::npos && underscore > 0) out.push_back(name.substr(0, underscore));
  return out;
}

void load_catalogs(Scene& scene, const std::string& directory, std::string_view system_language,
                   std::vector<Diagnostic>& warnings) {
  if (scene.language.variable < 0) return;
  const std::string folder = directory.empty() || directory.back() == '/' ? directory : directory + "/";
  std::vector<std::string> tried;
  for (const auto& [value, code] : scene.language.codes) {
    if (code != "system") catalog_index(scene, folder, code, tried, warnings);
  }
  for (const std::string& code : language_candidates(system_language)) {
    scene.system_catalog = catalog_index(scene, folder, code, tried, warnings);
    if (scene.system_catalog >= 0) break;
  }
}

int Scene::catalog_for(long value) const {
  for (const auto& [known, code] : language.codes) {
    if (known != value) continue;
    if (code == "system") return system_catalog;
    for (std::size_t i = 0; i < catalogs.size(); ++i) {
      if (catalogs[i].code == code) return static_cast<int>(i);
    }
    return -1;
  }
  return -1;
}

const std::string* Scene::translation(int message, int catalog) const {
  if (message < 0 || catalog < 0 || static_cast<std::size_t>(catalog) >= catalogs.size()) return nullptr;
  const Catalog& chosen = catalogs[static_cast<std::size_t>(catalog)];
  if (static_cast<std::size_t>(message) >= chosen.texts.size()) return nullptr;
  const std::string& text = chosen.texts[static_cast<std::size_t>(message)];
  return text.empty() ? nullptr : &text;
}

}  // namespace vismo
