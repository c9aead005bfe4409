# The README.txt of the Windows zip, made from the sections of the manual marked for it, so
# that the zip and the manual say one thing. A marked section runs from
# "<!-- windows-readme: TITLE -->" (or "<!-- windows-readme -->", a section without a title)
# to "<!-- /windows-readme -->"; sections are taken in the order of PINGARNYA_README_PAGES.
# The text keeps the Markdown's line breaks; backticks and link targets are dropped, a title
# is underlined. It starts with UTF-8's byte-order mark, by which Notepad knows it is UTF-8,
# and ends its lines with CR LF.
#
# Include it for pingarnya_windows_readme(), or run it with -DOUTPUT=FILE -P to write the file.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

set(PINGARNYA_README_PAGES docs/operating.md docs/windows.md docs/host-list.md docs/alerts.md
    docs/metrics.md docs/service.md)
get_filename_component(PINGARNYA_README_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# Markdown's inline marks out of one section's text.
function(pingarnya_readme_plain AText AResult)
  string(REGEX REPLACE "\\[([^]]*)\\]\\([^)]*\\)" "\\1" text "${AText}")
  string(REPLACE "`" "" text "${text}")
  set(${AResult} "${text}" PARENT_SCOPE)
endfunction()

# The text of README.txt into AResult; the pages it was made from into AInputs.
function(pingarnya_windows_readme AResult AInputs)
  set(title "Пингарня. - a host reachability monitor")
  # 40 characters; string(LENGTH) counts the title's bytes, not its characters.
  set(text "${title}\n========================================\n")
  set(inputs "")
  foreach(page IN LISTS PINGARNYA_README_PAGES)
    set(path "${PINGARNYA_README_ROOT}/${page}")
    list(APPEND inputs "${path}")
    file(READ "${path}" rest)
    string(REPLACE "\r\n" "\n" rest "${rest}")
    while(TRUE)
      string(FIND "${rest}" "<!-- windows-readme" begin)
      if(begin EQUAL -1)
        break()
      endif()
      string(SUBSTRING "${rest}" ${begin} -1 rest)
      string(FIND "${rest}" "-->\n" headEnd)
      string(FIND "${rest}" "<!-- /windows-readme -->" end)
      if(headEnd EQUAL -1 OR end EQUAL -1 OR end LESS headEnd)
        message(FATAL_ERROR "${page}: a windows-readme section without its end marker")
      endif()
      string(SUBSTRING "${rest}" 0 ${headEnd} head)
      math(EXPR bodyBegin "${headEnd} + 4")
      math(EXPR bodyLength "${end} - ${bodyBegin}")
      string(SUBSTRING "${rest}" ${bodyBegin} ${bodyLength} body)
      string(SUBSTRING "${rest}" ${end} -1 rest)
      string(SUBSTRING "${rest}" 24 -1 rest)
      pingarnya_readme_plain("${body}" body)
      string(APPEND text "\n")
      if(head MATCHES "^<!-- windows-readme: (.+) $")
        set(heading "${CMAKE_MATCH_1}")
        string(LENGTH "${heading}" length)
        string(REPEAT "-" ${length} rule)
        string(APPEND text "${heading}\n${rule}\n")
      endif()
      string(APPEND text "${body}")
    endwhile()
  endforeach()
  string(REPLACE "\n" "\r\n" text "${text}")
  # The byte-order mark: EF BB BF.
  string(ASCII 239 187 191 bom)
  set(${AResult} "${bom}${text}" PARENT_SCOPE)
  set(${AInputs} "${inputs}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED OUTPUT)
  pingarnya_windows_readme(text inputs)
  file(WRITE "${OUTPUT}" "${text}")
endif()
