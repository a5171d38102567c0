# Writes the package's copyright file (Debian machine-readable format) from copyright.in and
# the licences that the npm packages ship, so the third-party notices follow package-lock.json.
#   cmake -DIN=copyright.in -DWEB=<bundle>/share/pomelyn/web -DOUT=<file> -P copyright.cmake

# The holder named on a licence's first "Copyright" line, without the word and the sign.
function(copyright_holder file var)
  file(STRINGS "${file}" lines REGEX "^Copyright" LIMIT_COUNT 1 ENCODING UTF-8)
  if(NOT lines)
    message(FATAL_ERROR "no copyright line in ${file}")
  endif()
  string(REGEX REPLACE "^Copyright[ ]+(©[ ]+)?(\\([cC]\\)[ ]+)?" "" holder "${lines}")
  set(${var} "${holder}" PARENT_SCOPE)
endfunction()

copyright_holder("${WEB}/lib/LICENSE" THREE_COPYRIGHT)
copyright_holder("${WEB}/fonts/fredoka-LICENSE.txt" FREDOKA_COPYRIGHT)
copyright_holder("${WEB}/fonts/baloo-bhaijaan-2-LICENSE.txt" BALOO_COPYRIGHT)

# The licence text proper, from its title on, as a copyright-format text field: every line
# indented by one blank, empty lines written as " .".
file(READ "${WEB}/fonts/fredoka-LICENSE.txt" ofl)
string(FIND "${ofl}" "SIL OPEN FONT LICENSE" start)
if(start LESS 0)
  message(FATAL_ERROR "the Fredoka licence is not the SIL Open Font License")
endif()
string(SUBSTRING "${ofl}" ${start} -1 ofl)
string(STRIP "${ofl}" ofl)
string(REGEX REPLACE "[ \t\r]*\n" "\n" ofl "${ofl}")
string(REPLACE "\n\n" "\n.\n" ofl "${ofl}")
string(REPLACE "\n\n" "\n.\n" ofl "${ofl}")
string(REPLACE "\n" "\n " OFL_TEXT " ${ofl}")

configure_file("${IN}" "${OUT}" @ONLY)
