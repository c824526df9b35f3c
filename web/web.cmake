# The web build (preset "web", emscripten): the show's code with the web host
# (src/host/web) and the web music kit (src/musickit/web), linked twice from the
# same objects: the page (tarni.js + tarni.wasm, with index.html and tarni-page.js) and
# the node runner (tarni-node.js, the wasm embedded, files through node's own).
# Neither SDL2, libxmp nor libpng exists here: the page draws on a canvas, plays the
# soundtrack baked by the native program (tarni --export-web) through Web Audio, and
# writes PNGs itself.
tarni_web_sources(TARNI_WEB_SOURCES ${CMAKE_SOURCE_DIR})

add_library(tarni_web_objects OBJECT ${TARNI_WEB_SOURCES})
target_include_directories(tarni_web_objects PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(tarni_web_objects PUBLIC TARNI_VERSION="${PROJECT_VERSION}")
# -Wshadow=local (set for the native compiler) is a GCC spelling; clang has its own.
target_compile_options(tarni_web_objects PRIVATE -Wno-unknown-warning-option -Wshadow)
# A jump key leaves the part sequence with an exception (show_jump) that start-up
# catches, and a bad data file is reported with one: emscripten catches none unless
# asked. These are its JavaScript-based exceptions, which Asyncify can unwind through
# (WebAssembly's own exceptions it cannot, in this emscripten).
target_compile_options(tarni_web_objects PUBLIC -fexceptions)

# Asyncify: every wait of the show returns to the browser's event loop (see the README).
set(TARNI_WEB_LINK -fexceptions -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=67108864 -sEXIT_RUNTIME=1 -sTOTAL_STACK=1048576)

add_executable(tarni_web $<TARGET_OBJECTS:tarni_web_objects>)
set_target_properties(tarni_web PROPERTIES OUTPUT_NAME tarni SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(tarni_web PRIVATE ${TARNI_WEB_LINK} -sENVIRONMENT=web -sMODULARIZE=1
  -sEXPORT_NAME=createTarni -sFORCE_FILESYSTEM=1 "-sEXPORTED_RUNTIME_METHODS=['FS']")

add_executable(tarni_node $<TARGET_OBJECTS:tarni_web_objects>)
set_target_properties(tarni_node PROPERTIES OUTPUT_NAME tarni-node SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(tarni_node PRIVATE ${TARNI_WEB_LINK} -sENVIRONMENT=node -sNODERAWFS=1
  -sSINGLE_FILE=1)

foreach(f index.html tarni-page.js)
  configure_file(${CMAKE_SOURCE_DIR}/web/${f} ${CMAKE_BINARY_DIR}/${f} COPYONLY)
endforeach()
