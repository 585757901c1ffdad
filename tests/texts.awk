# Prints, one a line, an extended regular expression for each line of text
# that a C++ source file writes: the string literals of each statement joined
# in order, what stands between two of them (a number written out, say) taken
# as one word of anything, escapes decoded, and the result cut at its line
# ends. Blanks at either end and pieces with no letter or digit are dropped.
#
#   awk -f tests/texts.awk main.cpp
BEGIN { RS = "\001"; GAP = "\002" }
{
  source = $0
  state = "code"
  for (i = 1; i <= length(source); i++) {
    ch = substr(source, i, 1)
    pair = substr(source, i, 2)
    if (state == "code") {
      if (pair == "//") { state = "line"; i++ }
      else if (pair == "/*") { state = "block"; i++ }
      else if (ch == "#" && (i == 1 || substr(source, i - 1, 1) == "\n")) state = "line"
      else if (ch == "'") state = "char"
      else if (ch == "\"") { state = "string"; literal = "" }
      else if (ch == ";" || ch == "{" || ch == "}") { emit(statement); statement = ""; gap = 0 }
      else if (ch !~ /[ \t\r\n]/ && statement != "") gap = 1
    } else if (state == "line") {
      if (ch == "\n") state = "code"
    } else if (state == "block") {
      if (pair == "*/") { state = "code"; i++ }
    } else if (state == "char") {
      if (ch == "\\") i++
      else if (ch == "'") state = "code"
    } else if (ch == "\\") {
      escape = substr(source, ++i, 1)
      literal = literal (escape == "n" ? "\n" : escape == "t" ? "\t" : escape)
    } else if (ch == "\"") {
      statement = statement (gap ? GAP : "") literal
      gap = 0
      state = "code"
    } else {
      literal = literal ch
    }
  }
  emit(statement)
}
function emit(text,    pieces, count, k, piece) {
  count = split(text, pieces, "\n")
  for (k = 1; k <= count; k++) {
    piece = pieces[k]
    gsub(/^[ \t]+|[ \t]+$/, "", piece)
    if (piece !~ /[A-Za-z0-9]/) continue
    gsub(/[][\\.^$*+?(){}|\/]/, "\\\\&", piece)
    gsub(GAP, "[^ ]+", piece)
    print piece
  }
}
