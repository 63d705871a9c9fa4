# The version of a build: the project's version, and in a git checkout the
# number of commits and the commit, so that every new commit gives a higher
# package version ("3.3.0+git108.g8bfe9ee1" < "3.3.0+git109.g…").
#
# Included, it defines korvant_describe_version(). Run as a script at build
# time (cmake -P) it writes the version header, version.txt and the
# package's changelog, each only when its content changes.

function(korvant_describe_version base source out)
  set(version ${base})
  find_program(_git git)
  if(_git)
    execute_process(COMMAND ${_git} -C ${source} rev-list --count HEAD
                    OUTPUT_VARIABLE count RESULT_VARIABLE r1 OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${_git} -C ${source} rev-parse --short=8 HEAD
                    OUTPUT_VARIABLE commit RESULT_VARIABLE r2 OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(r1 EQUAL 0 AND r2 EQUAL 0 AND count MATCHES "^[0-9]+$")
      set(version "${base}+git${count}.g${commit}")
    endif()
  endif()
  set(${out} ${version} PARENT_SCOPE)
endfunction()

# The date of the last commit (RFC 2822, as a Debian changelog wants it), so
# that the same source always gives the same package.
function(korvant_source_date source out)
  set(date "")
  find_program(_git git)
  if(_git)
    execute_process(COMMAND ${_git} -C ${source} log -1 --format=%cD
                    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT date)
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  endif()
  set(${out} "${date}" PARENT_SCOPE)
endfunction()

function(korvant_write_if_changed file content)
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${file} "${content}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  korvant_describe_version(${BASE_VERSION} ${SOURCE_DIR} version)
  korvant_write_if_changed(${BINARY_DIR}/version.txt "${version}")
  korvant_write_if_changed(${BINARY_DIR}/generated/korvant_version.h
    "#pragma once\n#define KORVANT_VERSION \"${version}\"\n")

  # A native package's changelog: the changes of this release, under the
  # version being built.
  korvant_source_date(${SOURCE_DIR} date)
  # The manual pages' date: the same day, as YYYY-MM-DD.
  string(REGEX MATCH "([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9])" _day "${date}")
  set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND _months "${CMAKE_MATCH_2}" _month)
  math(EXPR _month "${_month} + 1")
  if(_month LESS 10)
    set(_month "0${_month}")
  endif()
  set(_dd "${CMAKE_MATCH_1}")
  if(_dd LESS 10)
    set(_dd "0${_dd}")
  endif()
  korvant_write_if_changed(${BINARY_DIR}/source_date.txt "${CMAKE_MATCH_3}-${_month}-${_dd}")
  file(READ ${SOURCE_DIR}/packaging/changes.txt changes)
  string(REGEX REPLACE "[ \t\r\n]+$" "" changes "${changes}")
  korvant_write_if_changed(${BINARY_DIR}/packaging/changelog
    "korvant (${version}) unstable; urgency=medium\n\n${changes}\n\n -- ${MAINTAINER}  ${date}\n")
endif()
