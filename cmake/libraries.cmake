# The native build's rooms, one static library each, so the build itself holds the
# design's boundaries: a library sees only the headers of the libraries it links, and
# the outside libraries are PRIVATE to the one room that talks to them (SDL2's headers
# to the host, libxmp to the music kit, libpng to the outputs). The project's own
# headers all sit under src/; tests/scripts/include_rules.sh checks which room names
# which of them. tarni_core is every room together, for the program, the tests, the
# benchmarks and the tools.
#
# The arrows between rooms (docs/ARCHITECTURE.md):
#   app -> show, host, output, musickit, vpc
#   show -> musickit, vpc
#   musickit -> host (the sound device, the cue reports), output (the offline sound), vpc
#   host -> host_common, output (the screenshot's PNG), vpc
#   output -> host_common (the overlay in a render's frames), musickit (the web export
#             bakes the soundtrack), vpc
#   host_common -> vpc
#   vpc -> nothing
function(tarni_room name)
  cmake_parse_arguments(R "" "" "DIRS;LINKS" ${ARGN})
  set(globs)
  foreach(dir ${R_DIRS})
    list(APPEND globs ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${R_LINKS})
endfunction()

tarni_room(tarni_vpc DIRS vpc)
target_include_directories(tarni_vpc PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(tarni_vpc PUBLIC TARNI_VERSION="${PROJECT_VERSION}")
target_link_libraries(tarni_vpc PUBLIC Threads::Threads ${CMAKE_DL_LIBS})

tarni_room(tarni_host_common DIRS host/common LINKS tarni_vpc)

tarni_room(tarni_output DIRS output LINKS tarni_vpc tarni_host_common)
target_link_libraries(tarni_output PRIVATE PkgConfig::PNG)

tarni_room(tarni_host DIRS host/native LINKS tarni_host_common tarni_vpc tarni_output)
# SDL2's headers only: the library is loaded when first used (src/host/native/sdl_library.h).
target_include_directories(tarni_host PRIVATE ${SDL2_INCLUDE_DIRS})
target_compile_options(tarni_host PRIVATE ${SDL2_CFLAGS_OTHER})
# Xlib's header only, for the same reason: its handler setter is looked up in the copy
# SDL2 brought in (src/host/native/display_loss.cpp).
if(X11_FOUND)
  target_include_directories(tarni_host PRIVATE ${X11_INCLUDE_DIRS})
  target_compile_definitions(tarni_host PRIVATE TARNI_HAVE_X11)
endif()

tarni_room(tarni_musickit DIRS musickit LINKS tarni_vpc tarni_host tarni_output)
target_link_libraries(tarni_musickit PRIVATE PkgConfig::XMP)
# The outputs' web export bakes the soundtrack with the music kit: a cycle of two static
# libraries, which CMake links by repeating them.
target_link_libraries(tarni_output PUBLIC tarni_musickit)

tarni_room(tarni_show DIRS ${TARNI_SHOW_DIRS} LINKS tarni_vpc tarni_musickit)

tarni_room(tarni_app DIRS app
           LINKS tarni_show tarni_host tarni_output tarni_musickit tarni_vpc)

add_library(tarni_core INTERFACE)
target_link_libraries(tarni_core INTERFACE tarni_app tarni_show tarni_musickit tarni_host
                      tarni_output tarni_host_common tarni_vpc)
