# The version record that tarn_add_script_module writes into a Windows module, from the
# function's arguments: what each argument becomes, how texts are escaped, and the one-line
# problem for every argument that cannot go into a record.
#   cmake -DTARN_CMAKE_DIR=<source>/cmake -P version_record_test.cmake
# Prints one line per case and "N passed, N failed"; exits non-zero when a case failed.
#
# Each case makes its record with tarn_script_module_version_record(text problem ...) itself, so
# that its texts reach the function exactly as written (semicolons included), then judges it.
include(${TARN_CMAKE_DIR}/TarnScriptModule.cmake)

set(passed 0)
set(failed 0)

# verdict(<case> <ok> <detail>): counts and prints the case.
macro(verdict name ok detail)
  if(${ok})
    message("PASS ${name}")
    math(EXPR passed "${passed} + 1")
  else()
    message("FAIL ${name}: ${detail}")
    math(EXPR failed "${failed} + 1")
  endif()
endmacro()

# expect_record(<case> <line>...): no problem, and the record holds each line (indentation aside).
function(expect_record name)
  string(REGEX REPLACE "\n[ ]+" "\n" flat "\n${text}")
  set(missing "")
  foreach(line IN LISTS ARGN)
    string(FIND "${flat}" "\n${line}\n" at)
    if(at EQUAL -1)
      string(APPEND missing "\n  ${line}")
    endif()
  endforeach()
  set(ok TRUE)
  if(problem OR missing)
    set(ok FALSE)
  endif()
  verdict("${name}" ok "problem '${problem}', lines missing:${missing}\n${text}")
  set(passed ${passed} PARENT_SCOPE)
  set(failed ${failed} PARENT_SCOPE)
endfunction()

# expect_absent(<case> <key>): no problem, and the string block has no entry for the key.
function(expect_absent name key)
  string(FIND "${text}" "VALUE \"${key}\"" at)
  set(ok FALSE)
  if(NOT problem AND at EQUAL -1)
    set(ok TRUE)
  endif()
  verdict("${name}" ok "problem '${problem}', ${key} at ${at}")
  set(passed ${passed} PARENT_SCOPE)
  set(failed ${failed} PARENT_SCOPE)
endfunction()

# expect_problem(<case> <problem>): no record, and exactly this problem.
function(expect_problem name expected)
  set(ok FALSE)
  if(problem STREQUAL expected AND text STREQUAL "")
    set(ok TRUE)
  endif()
  verdict("${name}" ok "problem '${problem}', expected '${expected}'")
  set(passed ${passed} PARENT_SCOPE)
  set(failed ${failed} PARENT_SCOPE)
endfunction()

# kovalin's record: every line of it as its DLLs have always carried it, the string block whole
# and in order.
tarn_script_module_version_record(text problem NAME kovalin VERSION 1.0.0.1
  COMPANY "kovalin panel team" DESCRIPTION "kovalin GPI test panel script for GPI device 675")
expect_record("kovalin's record"
  "LANGUAGE 0x09, 0x02" "FILEVERSION 1,0,0,1" "PRODUCTVERSION 1,0,0,1" "FILEFLAGSMASK 0x3F"
  "FILEFLAGS 0x0" "FILEOS 0x40004" "FILETYPE 0x2" "FILESUBTYPE 0x0"
  [=[BLOCK "080904B0"
BEGIN
VALUE "CompanyName", L"kovalin panel team"
VALUE "FileDescription", L"kovalin GPI test panel script for GPI device 675"
VALUE "FileVersion", L"1.0.0.1"
VALUE "InternalName", L"kovalin"
VALUE "OriginalFilename", L"kovalin"
VALUE "ProductName", L"kovalin"
VALUE "ProductVersion", L"1.0.0.1"
END]=]
  [=[VALUE "Translation", 0x0809, 1200]=])

# Defaults: version 1.0.0.0, the name as description, no company, no copyright.
tarn_script_module_version_record(text problem NAME alarm_panel)
expect_record("defaults: version 1.0.0.0, the name as description and product"
  "FILEVERSION 1,0,0,0" "PRODUCTVERSION 1,0,0,0"
  [=[VALUE "FileDescription", L"alarm_panel"]=] [=[VALUE "FileVersion", L"1.0.0.0"]=]
  [=[VALUE "InternalName", L"alarm_panel"]=] [=[VALUE "OriginalFilename", L"alarm_panel"]=]
  [=[VALUE "ProductName", L"alarm_panel"]=])
expect_absent("no COMPANY, no CompanyName" CompanyName)
expect_absent("no COPYRIGHT, no LegalCopyright" LegalCopyright)
tarn_script_module_version_record(text problem NAME x VERSION "" DESCRIPTION "" COMPANY "")
expect_record("empty arguments count as not given"
  "FILEVERSION 1,0,0,0" [=[VALUE "FileDescription", L"x"]=])
expect_absent("an empty COMPANY, no CompanyName" CompanyName)

# Versions: one to four fields, the missing ones 0, leading zeros dropped.
foreach(case "2|2,0,0,0|2.0.0.0" "2.3|2,3,0,0|2.3.0.0" "4.8.6|4,8,6,0|4.8.6.0"
             "007.010.0.65535|7,10,0,65535|7.10.0.65535" "0.0.0.0|0,0,0,0|0.0.0.0")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 version)
  list(GET case 1 numbers)
  list(GET case 2 dotted)
  tarn_script_module_version_record(text problem NAME x VERSION ${version})
  expect_record("VERSION ${version}" "FILEVERSION ${numbers}" "PRODUCTVERSION ${numbers}"
    "VALUE \"FileVersion\", L\"${dotted}\"" "VALUE \"ProductVersion\", L\"${dotted}\"")
endforeach()

# Texts: plain ASCII as it is; the quote, backslash and semicolon, and everything beyond ASCII,
# as UTF-16 escapes (a surrogate pair above U+FFFF).
tarn_script_module_version_record(text problem NAME x
  COMPANY "A \"B\" C\\D;E" COPYRIGHT "© 2024 Mañana € 😀")
expect_record("quote, backslash, semicolon and non-ASCII text as UTF-16 escapes"
  [=[VALUE "CompanyName", L"A \x0022B\x0022 C\x005cD\x003bE"]=]
  [=[VALUE "LegalCopyright", L"\x00a9 2024 Ma\x00f1ana \x20ac \xd83d\xde00"]=])
tarn_script_module_version_record(text problem NAME x
  DESCRIPTION "a-b_c.d,e (f) {h} <i> 'j' #k @l $m %n &o *p +q =r ?s !t /u |v ~w ^x `y :z")
expect_record("plain punctuation stays as it is"
  [=[VALUE "FileDescription", L"a-b_c.d,e (f) {h} <i> 'j' #k @l $m %n &o *p +q =r ?s !t /u |v ~w ^x `y :z"]=])

# Problems, one line each, naming the argument.
string(ASCII 10 newline)
string(ASCII 9 tab)
foreach(byte 255 195 192 128 237 160 244 144 65)
  string(ASCII ${byte} byte_${byte})
endforeach()
foreach(case
    "VERSION|1.2.3.4.5|VERSION \"1.2.3.4.5\" is not 1 to 4 numbers separated by dots"
    "VERSION|1..2|VERSION \"1..2\" is not 1 to 4 numbers separated by dots"
    "VERSION|1.0-beta|VERSION \"1.0-beta\" is not 1 to 4 numbers separated by dots"
    "VERSION|1.65536|VERSION \"1.65536\": 65536 is above 65535"
    "VERSION|99999999999999999999|VERSION \"99999999999999999999\": 99999999999999999999 is above 65535"
    "DESCRIPTION|two${newline}lines|DESCRIPTION holds a control character (byte 0xa)"
    "COMPANY|a${tab}b|COMPANY holds a control character (byte 0x9)"
    "COPYRIGHT|x${byte_255}|COPYRIGHT is not UTF-8 text (byte 0xff)"
    "COPYRIGHT|${byte_128}|COPYRIGHT is not UTF-8 text (byte 0x80)"
    "COPYRIGHT|x${byte_195}|COPYRIGHT is not UTF-8 text (it ends inside a character)"
    "COPYRIGHT|${byte_195}A|COPYRIGHT is not UTF-8 text (byte 0x41 inside a character)"
    "COPYRIGHT|${byte_192}${byte_128}|COPYRIGHT is not UTF-8 text (byte 0xc0)"
    "COPYRIGHT|${byte_237}${byte_160}${byte_128}|COPYRIGHT is not UTF-8 text (an overlong or invalid character)"
    "COPYRIGHT|${byte_244}${byte_144}${byte_128}${byte_128}|COPYRIGHT is not UTF-8 text (an overlong or invalid character)")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 field)
  list(GET case 1 value)
  list(GET case 2 expected)
  tarn_script_module_version_record(text problem NAME x ${field} "${value}")
  expect_problem("${expected}" "${expected}")
endforeach()
tarn_script_module_version_record(text problem NAME x LANGUAGE 2057)
expect_problem("an unknown argument" "unknown arguments LANGUAGE;2057")

message("${passed} passed, ${failed} failed")
if(failed GREATER 0 OR passed EQUAL 0)
  message(FATAL_ERROR "version record: ${failed} case(s) failed")
endif()
