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

# How far the time-to-live takes a datagram, in the documents' words.
math(EXPR routers "${CHANNEL_TTL} - 1")
if(routers EQUAL 0)
  set(CHANNEL_REACH "only the sender's own network")
  set(CHANNEL_BEYOND "on another network")
elseif(routers EQUAL 1)
  set(CHANNEL_REACH "the sender's own network and the networks one router away")
  set(CHANNEL_BEYOND "more than one router away")
else()
  set(CHANNEL_REACH "the sender's own network and the networks up to ${routers} routers away")
  set(CHANNEL_BEYOND "more than ${routers} routers away")
endif()
unset(routers)
