# The group channel both programs meet on, declared once. Each value is one row: its name (the
# cache variable is CHANNEL_<name>), the name the code knows it by, the name the texts put it in
# by ({port}), its default, its range and what it is. Everything that names the channel takes it from this list: channel.h, the tests'
# environment, the Windows sub-build, the documents and the checks made with each value at its
# longest (its highest, which is also the one with the most characters).
#   name|name in the code|name in the texts|default|lowest|highest|what it is
set(CHANNEL_VALUES
  "GROUP|GROUP_ADDRESS|group|235.7.8.9|224.0.0.0|239.255.255.255|IPv4 multicast group of the channel"
  "PORT|GROUP_PORT|port|9000|1|65535|UDP port of the channel"
  "TTL|GROUP_TTL|ttl|2|1|255|Time-to-live of the channel's datagrams"
  # Above 1472 a datagram no longer fits one Ethernet frame (1500 bytes less the IPv4 and UDP
  # headers); below 256 the programs' own texts, a line at a time, would not fit the Windows
  # converter's piece, which is one message.
  "MESSAGE_MAX|MESSAGE_MAX|max|512|256|1472|Most bytes of text in one datagram of the channel")

# The number a value stands for: a decimal as it is, a dotted-decimal address as its 32 bits;
# empty for anything else.
function(channel_number value out)
  set(octet "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])")
  set(number "")
  if(value MATCHES "^(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?)$")
    set(number ${value})
  elseif(value MATCHES "^${octet}\\.${octet}\\.${octet}\\.${octet}$")
    math(EXPR number "((${CMAKE_MATCH_1} * 256 + ${CMAKE_MATCH_2}) * 256 + ${CMAKE_MATCH_3}) * 256 + ${CMAKE_MATCH_4}")
  endif()
  set(${out} "${number}" PARENT_SCOPE)
endfunction()

set(CHANNEL_NAMES "")
set(CHANNEL_ARGUMENTS "") # for a build of the same channel elsewhere (the Windows programs')
set(channel_header "")
set(channel_text_values "")
set(channel_text_longest "")
set(channel_environment "")
foreach(row IN LISTS CHANNEL_VALUES)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 code_name)
  list(GET fields 3 default)
  list(GET fields 4 lowest)
  list(GET fields 5 highest)
  list(GET fields 6 what)
  set(CHANNEL_${name} ${default} CACHE STRING "${what} (${lowest} to ${highest})")
  set(value "${CHANNEL_${name}}")
  channel_number("${value}" number)
  channel_number(${lowest} low)
  channel_number(${highest} high)
  if(number STREQUAL "" OR number LESS low OR number GREATER high)
    message(FATAL_ERROR "CHANNEL_${name} \"${value}\" is not within ${lowest} to ${highest}: "
                        "${what}")
  endif()
  list(APPEND CHANNEL_NAMES ${name})
  list(APPEND CHANNEL_ARGUMENTS -DCHANNEL_${name}=${value})
  set(CHANNEL_${name}_LONGEST ${highest})
  string(APPEND channel_environment "set(ENV{CHANNEL_${name}} ${value})\n")
  if(default MATCHES "[.]") # an address, as text
    string(APPEND channel_header "#define ${code_name} \"${value}\" // ${what}\n")
  else()
    string(APPEND channel_header "enum { ${code_name} = ${value} }; // ${what}\n")
  endif()
  list(GET fields 2 text_name)
  string(APPEND channel_text_values " {\"${text_name}\", \"${value}\"},")
  string(APPEND channel_text_longest " {\"${text_name}\", \"${highest}\"},")
endforeach()
list(LENGTH CHANNEL_NAMES channel_count)
string(APPEND channel_header "enum { CHANNEL_VALUE_COUNT = ${channel_count} }; // the values above\n")
unset(row)

# Only constants, so that every layer may include it, the platform's too.
set(CHANNEL_DIR ${CMAKE_BINARY_DIR}/channel)
file(CONFIGURE OUTPUT ${CHANNEL_DIR}/channel.h CONTENT
"// The group channel that both programs meet on, as this build configured it from the list in
// cmake/channel.cmake (CHANNEL_<name>); MESSAGE_MAX is also the most one receive takes.
#pragma once

${channel_header}
// Every value as the texts name it ({port}) and as they show it, for a table of text_value; and
// each at its longest, for the checks that what shows them fits with any channel.
#define CHANNEL_TEXT_VALUES${channel_text_values}
#define CHANNEL_TEXT_VALUES_LONGEST${channel_text_longest}
")

# ctest gives every test the channel in its environment, as it gives the programs: the tests read
# it there rather than knowing it themselves. Set in ctest's own environment, which every test
# inherits, those that GoogleTest's discovery adds at test time too.
file(WRITE ${CHANNEL_DIR}/test_environment.cmake "${channel_environment}")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
             ${CHANNEL_DIR}/test_environment.cmake)

# The documents that name the channel, made from their templates (*.in) into dir: the manual
# pages into dir/man, the others into dir/docs. Each value stands in the templates as
# @CHANNEL_<name>@ (@CHANNEL_GROUP@, @CHANNEL_PORT@, ...), as it is in the caller's scope, and
# what is derived from them as well: how far the time-to-live takes a line as @CHANNEL_REACH@
# ("It reaches ...") and @CHANNEL_BEYOND@ ("the sender may be ..."), the group's range as
# @CHANNEL_SCOPE@ (empty but for 239.0.0.0/8), and their Korean forms (_KO), each of which ends
# in the same word whatever the value, so that the particle after it never changes; the message
# size less one byte and less three (a piece cut before a character) as
# @CHANNEL_MESSAGE_MAX_LESS_ONE@ and @CHANNEL_MESSAGE_MAX_LESS_THREE@, and as an English ordinal
# ("512th") as @CHANNEL_MESSAGE_MAX_TH@. The manual pages and the Windows guides get the
# programs' options, exit statuses and the rule of the language from the texts table, at build
# time (reference/main.cpp says how), with the same values, by the target documents, followed by
# _ and dir's path where dir is not the build folder.
# The languages the manual pages and the Windows guide are translated into besides English, each
# as man/LANGUAGE/*.1.in and docs/windows-readme.LANGUAGE.txt.in; the build makes, installs,
# packs and checks those of each.
set(DOCUMENT_LANGUAGES ko)
set(CHANNEL_DOCUMENTS man/quellis.1 man/orvane.1 docs/user-guide.md docs/windows-readme.txt
                      packaging/changelog)
set(MANUAL_PAGES man/quellis.1 man/orvane.1)
foreach(language IN LISTS DOCUMENT_LANGUAGES)
  list(APPEND MANUAL_PAGES man/${language}/quellis.1 man/${language}/orvane.1)
  list(APPEND CHANNEL_DOCUMENTS man/${language}/quellis.1 man/${language}/orvane.1
                                docs/windows-readme.${language}.txt)
endforeach()
function(channel_documents dir)
  math(EXPR routers "${CHANNEL_TTL} - 1")
  set(CHANNEL_REACH_KO "송신 프로그램이 있는 네트워크")
  if(routers EQUAL 0)
    set(CHANNEL_REACH "only the sender's own network")
    set(CHANNEL_BEYOND "on another network")
    set(CHANNEL_BEYOND_KO "다른 네트워크에")
  elseif(routers EQUAL 1)
    set(CHANNEL_REACH "the sender's own network and the networks one router away")
    set(CHANNEL_BEYOND "more than one router away")
    string(APPEND CHANNEL_REACH_KO "와 라우터 하나 너머의 네트워크")
    set(CHANNEL_BEYOND_KO "라우터 하나보다 멀리")
  else()
    set(CHANNEL_REACH "the sender's own network and the networks up to ${routers} routers away")
    set(CHANNEL_BEYOND "more than ${routers} routers away")
    string(APPEND CHANNEL_REACH_KO "와 라우터를 최대 ${routers}개 거친 네트워크")
    set(CHANNEL_BEYOND_KO "라우터 ${routers}개보다 멀리")
  endif()
  # Only 239.0.0.0/8 is scoped by administrators, to a site or an organisation.
  set(CHANNEL_SCOPE "")
  set(CHANNEL_SCOPE_KO "")
  if(CHANNEL_GROUP MATCHES "^239\\.")
    set(CHANNEL_SCOPE " of the administratively scoped range")
    set(CHANNEL_SCOPE_KO "관리 범위(administratively scoped) 대역의 ")
  endif()
  math(EXPR CHANNEL_MESSAGE_MAX_LESS_ONE "${CHANNEL_MESSAGE_MAX} - 1")
  math(EXPR CHANNEL_MESSAGE_MAX_LESS_THREE "${CHANNEL_MESSAGE_MAX} - 3")
  math(EXPR last_two "${CHANNEL_MESSAGE_MAX} % 100")
  math(EXPR last "${CHANNEL_MESSAGE_MAX} % 10")
  set(CHANNEL_MESSAGE_MAX_TH ${CHANNEL_MESSAGE_MAX}th)
  if(NOT (last_two GREATER_EQUAL 11 AND last_two LESS_EQUAL 13))
    if(last EQUAL 1)
      set(CHANNEL_MESSAGE_MAX_TH ${CHANNEL_MESSAGE_MAX}st)
    elseif(last EQUAL 2)
      set(CHANNEL_MESSAGE_MAX_TH ${CHANNEL_MESSAGE_MAX}nd)
    elseif(last EQUAL 3)
      set(CHANNEL_MESSAGE_MAX_TH ${CHANNEL_MESSAGE_MAX}rd)
    endif()
  endif()
  # The values as the texts name them, for the reference in the documents.
  set(text_values "")
  foreach(row IN LISTS CHANNEL_VALUES)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 value_name)
    list(GET fields 2 text_name)
    list(APPEND text_values ${text_name}=${CHANNEL_${value_name}})
  endforeach()
  set(made "")
  foreach(document IN LISTS CHANNEL_DOCUMENTS)
    get_filename_component(name ${document} NAME)
    if(document MATCHES "^man/")
      set(target ${dir}/${document})
    else()
      set(target ${dir}/docs/${name})
    endif()
    # The language and the kind of a document with the reference in it.
    set(kind "")
    if(document MATCHES "^man/")
      set(kind man)
    elseif(name MATCHES "^windows-readme")
      set(kind guide)
    endif()
    if(kind STREQUAL "")
      configure_file(${PROJECT_SOURCE_DIR}/${document}.in ${target} @ONLY)
      continue()
    endif()
    # A translation names its language by its folder (man/ko/) or before its ending (.ko.txt).
    set(language en)
    if(document MATCHES "^man/([a-z]+)/")
      set(language ${CMAKE_MATCH_1})
    elseif(name MATCHES "\\.([a-z]+)\\.txt$")
      set(language ${CMAKE_MATCH_1})
    endif()
    set(template ${dir}/templates/${document}.in)
    get_filename_component(target_dir ${target} DIRECTORY)
    file(MAKE_DIRECTORY ${target_dir})
    configure_file(${PROJECT_SOURCE_DIR}/${document}.in ${template} @ONLY)
    add_custom_command(OUTPUT ${target}
      COMMAND reference ${language} ${kind} ${template} ${target} ${text_values}
      DEPENDS reference ${template} VERBATIM)
    list(APPEND made ${target})
  endforeach()
  file(RELATIVE_PATH set_name ${CMAKE_BINARY_DIR} ${dir})
  string(MAKE_C_IDENTIFIER "documents_${set_name}" set_name)
  string(REGEX REPLACE "_$" "" set_name ${set_name})
  add_custom_target(${set_name} ALL DEPENDS ${made})
endfunction()

# The same documents for the longest values a channel can have, for the check that they still fit
# their widths.
function(channel_documents_longest dir)
  foreach(name IN LISTS CHANNEL_NAMES)
    set(CHANNEL_${name} ${CHANNEL_${name}_LONGEST})
  endforeach()
  channel_documents(${dir})
endfunction()
