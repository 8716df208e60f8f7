# The group channel both programs meet on. Everything that names it (the programs, their texts,
# the manual pages, the guides, the packages, the tests through their environment) takes it from
# here.
set(CHANNEL_GROUP 235.7.8.9 CACHE STRING "IPv4 multicast group of the channel")
set(CHANNEL_PORT 9000 CACHE STRING "UDP port of the channel")
set(CHANNEL_TTL 2 CACHE STRING "Time-to-live of the channel's datagrams")

set(octet "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])")
if(NOT CHANNEL_GROUP MATCHES "^(22[4-9]|23[0-9])\\.${octet}\\.${octet}\\.${octet}$")
  message(FATAL_ERROR "CHANNEL_GROUP \"${CHANNEL_GROUP}\" is no IPv4 multicast address "
                      "(224.0.0.0 to 239.255.255.255, in dotted decimal)")
endif()
if(NOT CHANNEL_PORT MATCHES "^[1-9][0-9]*$" OR CHANNEL_PORT GREATER 65535)
  message(FATAL_ERROR "CHANNEL_PORT \"${CHANNEL_PORT}\" is no UDP port (1 to 65535)")
endif()
if(NOT CHANNEL_TTL MATCHES "^[1-9][0-9]*$" OR CHANNEL_TTL GREATER 255)
  message(FATAL_ERROR "CHANNEL_TTL \"${CHANNEL_TTL}\" is no time-to-live (1 to 255)")
endif()
unset(octet)

set(CHANNEL_DIR ${CMAKE_BINARY_DIR}/channel)
configure_file(${PROJECT_SOURCE_DIR}/common/channel.h.in ${CHANNEL_DIR}/channel.h @ONLY)

# ctest gives every test the channel in its environment, as it gives the programs: the tests read
# it there rather than knowing it themselves. Set in ctest's own environment, which every test
# inherits, those that GoogleTest's discovery adds at test time too.
file(WRITE ${CHANNEL_DIR}/test_environment.cmake
     "set(ENV{CHANNEL_GROUP} ${CHANNEL_GROUP})\n"
     "set(ENV{CHANNEL_PORT} ${CHANNEL_PORT})\n"
     "set(ENV{CHANNEL_TTL} ${CHANNEL_TTL})\n")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
             ${CHANNEL_DIR}/test_environment.cmake)

# The documents that name the channel, made from their templates (*.in) into dir: the manual
# pages into dir/man, the others into dir/docs. The channel's values stand in the templates as
# @CHANNEL_GROUP@, @CHANNEL_PORT@ and @CHANNEL_TTL@, and how far the time-to-live takes a line as
# @CHANNEL_REACH@ ("It reaches ...") and @CHANNEL_BEYOND@ ("the sender may be ..."), the
# group's range as @CHANNEL_SCOPE@ (empty but for 239.0.0.0/8), and their Korean forms (_KO),
# each of which ends in the same word whatever the value, so that the particle after it never
# changes. The manual pages and the Windows guides get the programs' options, exit statuses and
# the rule of the language from the texts table, at build time (reference/main.cpp says how),
# by the target documents, followed by _ and dir's path where dir is not the build folder.
set(CHANNEL_DOCUMENTS man/quellis.1 man/orvane.1 man/ko/quellis.1 man/ko/orvane.1
                      docs/user-guide.md docs/windows-readme.txt docs/windows-readme.ko.txt
                      packaging/changelog)
function(channel_documents dir CHANNEL_GROUP CHANNEL_PORT CHANNEL_TTL)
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
      COMMAND reference ${language} ${kind} ${CHANNEL_GROUP} ${CHANNEL_PORT} ${CHANNEL_TTL}
              ${template} ${target}
      DEPENDS reference ${template} VERBATIM)
    list(APPEND made ${target})
  endforeach()
  file(RELATIVE_PATH set_name ${CMAKE_BINARY_DIR} ${dir})
  string(MAKE_C_IDENTIFIER "documents_${set_name}" set_name)
  string(REGEX REPLACE "_$" "" set_name ${set_name})
  add_custom_target(${set_name} ALL DEPENDS ${made})
endfunction()
