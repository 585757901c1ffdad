// The table of cases, tests/cases.txt, as the suite and the benchmark read
// it: the program's texts, each written once, and the runs that need nothing
// but an input. The file says its format.
#ifndef CANDIES_TESTS_TABLE_HPP
#define CANDIES_TESTS_TABLE_HPP

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

struct Case {
  std::string name;
  std::string input;
  int status = -1;
  std::string out;  // the names of the texts written, as in the table
  std::string err;
};

struct Table {
  std::map<std::string, std::string, std::less<>> texts;
  std::vector<Case> cases;
  std::vector<std::string> problems;  // lines that could not be read

  // What the texts named write ("prompts result(3,1)": the values go where
  // the text has %1 and %2; "-" is nothing). A name that is not a text's is
  // one of the problems.
  std::string expand(std::string_view named,
                     std::vector<std::string>& unknown) const {
    std::string written;
    std::istringstream words{std::string(named)};
    std::string word;
    while (words >> word) {
      if (word == "-") continue;
      const auto open = word.find('(');
      const auto found = texts.find(word.substr(0, open));
      if (found == texts.end()) {
        unknown.push_back("no text named in: " + word);
        continue;
      }
      std::string text = found->second;
      if (open != std::string::npos && word.ends_with(')')) {
        std::istringstream values(
            word.substr(open + 1, word.size() - open - 2));
        std::string value;
        for (char number = '1'; std::getline(values, value, ','); ++number) {
          const std::string mark = {'%', number};
          for (auto at = text.find(mark); at != std::string::npos;
               at = text.find(mark, at + value.size())) {
            text.replace(at, mark.size(), value);
          }
        }
      }
      written += text;
    }
    return written;
  }
};

inline std::string_view trimmed(std::string_view field) {
  const auto first = field.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return field.substr(first, field.find_last_not_of(" \t") - first + 1);
}

// The table's escapes: \n \r \t \v \f, \s for a blank, \\ for a backslash.
inline std::string decoded(std::string_view field,
                           std::vector<std::string>& problems) {
  std::string text;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] != '\\') {
      text += field[at];
      continue;
    }
    const char escape = ++at < field.size() ? field[at] : '\0';
    constexpr std::string_view kEscapes = "nrtvfs\\";
    constexpr std::string_view kMeanings = "\n\r\t\v\f \\";
    const auto which = kEscapes.find(escape);
    if (escape == '\0' || which == std::string_view::npos) {
      problems.push_back("unknown escape in: " + std::string(field));
      continue;
    }
    text += kMeanings[which];
  }
  return text;
}

inline Table load_table(const std::string& path) {
  constexpr std::string_view kText = "text ";
  constexpr std::string_view kEquals = " = ";
  Table table;
  std::ifstream file(path);
  if (!file) table.problems.push_back("cannot read " + path);
  std::string line;
  while (std::getline(file, line)) {
    const std::string_view content = trimmed(line);
    if (content.empty() || content.front() == '#') continue;
    if (content.starts_with(kText)) {
      const auto equals = content.find(kEquals);
      if (equals == std::string_view::npos) {
        table.problems.push_back("a text with no \" = \": " + line);
        continue;
      }
      table.texts[std::string(
          trimmed(content.substr(kText.size(), equals - kText.size())))] =
          decoded(trimmed(content.substr(equals + kEquals.size())),
                  table.problems);
      continue;
    }
    std::vector<std::string_view> fields;
    for (std::string_view rest = content;;) {
      const auto bar = rest.find('|');
      fields.push_back(trimmed(rest.substr(0, bar)));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    constexpr std::size_t kFields = 5;
    if (fields.size() != kFields || (fields[2] != "0" && fields[2] != "1")) {
      table.problems.push_back("not a case of five fields: " + line);
      continue;
    }
    table.cases.push_back({std::string(fields[0]),
                           decoded(fields[1], table.problems),
                           fields[2] == "1" ? 1 : 0, std::string(fields[3]),
                           std::string(fields[4])});
  }
  return table;
}

#endif  // CANDIES_TESTS_TABLE_HPP
