# The source lists of the three builds (the native program, the fuzz build, the web
# build), in one place. ROOT is the project's top directory.
set(TARNI_SHOW_DIRS show display data engine3d scenes effects2d)

# The native core: the show, the music kit, the virtual PC, the native host, the
# outputs and the program shell (all but src/main.cpp).
function(tarni_native_sources out root)
  set(globs)
  foreach(dir ${TARNI_SHOW_DIRS} musickit vpc host/native host/common output app)
    list(APPEND globs ${root}/src/${dir}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# The web build: the show, the web host and the web music kit, with the parts of the
# virtual PC, the outputs and the shell that both builds share.
function(tarni_web_sources out root)
  set(globs ${root}/src/host/web/*.cpp ${root}/src/musickit/web/*.cpp ${root}/src/vpc/*.cpp
      ${root}/src/host/common/viewer.cpp ${root}/src/host/common/overlay.cpp
      ${root}/src/host/common/font5x7.cpp)
  foreach(dir ${TARNI_SHOW_DIRS})
    list(APPEND globs ${root}/src/${dir}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  foreach(f output/capture output/end_policy output/render_dir output/frame_log
          output/progress output/wav_writer app/run app/command_line app/program
          app/data_search musickit/baked_timeline musickit/kit_globals)
    list(APPEND sources ${root}/src/${f}.cpp)
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
