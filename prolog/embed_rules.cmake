# Joins the rule files given in INPUTS (separated by "|"), in order, and writes them to OUT as a
# byte array, so that the text survives whatever bytes it holds.
string(REPLACE "|" ";" inputs "${INPUTS}")
set(text "")
foreach(f ${inputs})
  file(READ ${f} hex HEX)
  string(APPEND text "${hex}")
  # A line feed between files keeps the last clause of one apart from the next.
  string(APPEND text "0a")
endforeach()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${text}")
file(WRITE ${OUT}.tmp
  "// Generated from the rule files of rules/files.txt at build time; do not edit.\n"
  "namespace avdirector_rules {\n"
  "extern const unsigned char kBuiltInRules[] = {${bytes} 0x00};\n"
  "}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
