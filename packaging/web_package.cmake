# The web page in the installation and its Debian package, tarni-web.
#
# When the web build (preset web) is there, the install rules put its page (index.html,
# tarni-page.js, tarni.js, tarni.wasm) in share/tarni/web, where tarni --export-web
# looks beside the installed program. The node runner stays out: it only checks the
# web build against the native program, which the installed tarni does better.
#
# The page is the same for every processor, so the Debian package build makes it a
# package of its own, tarni-web (Architecture: all), which tarni recommends. Whether
# there is a web build is decided when cpack runs (packaging/cpack_project.cmake), so
# `cpack -G DEB` after the web build makes both packages and without it makes tarni alone.
# Included by the top CMakeLists.txt before include(CPack).

set(TARNI_WEB_DIR ${CMAKE_SOURCE_DIR}/build/web
    CACHE PATH "The web build that the installation and tarni-web take the page from")
set(TARNI_WEB_FILES index.html tarni-page.js tarni.js tarni.wasm)

# All four files or none: a half-built page would export a site that cannot play.
# (Code rather than install(FILES OPTIONAL), which would leave an empty share/tarni/web.)
install(CODE "set(tarni_web_dir \"${TARNI_WEB_DIR}\")
set(tarni_web_files \"${TARNI_WEB_FILES}\")
set(tarni_web_dest \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/tarni/web\")"
        COMPONENT web)
install(CODE [[
set(tarni_web_missing)
set(tarni_web_paths)
foreach(f ${tarni_web_files})
  if(EXISTS "${tarni_web_dir}/${f}")
    list(APPEND tarni_web_paths "${tarni_web_dir}/${f}")
  else()
    list(APPEND tarni_web_missing ${f})
  endif()
endforeach()
if(tarni_web_missing AND tarni_web_paths)
  string(REPLACE ";" ", " tarni_web_missing "${tarni_web_missing}")
  message(FATAL_ERROR "the web build in ${tarni_web_dir} is incomplete (no ${tarni_web_missing}): "
          "build it again with: cmake --build --preset web")
elseif(tarni_web_missing)
  message(STATUS "No web build in ${tarni_web_dir}: share/tarni/web not installed "
          "(cmake --preset web && cmake --build --preset web, then install again)")
else()
  file(INSTALL DESTINATION "${tarni_web_dest}" TYPE FILE FILES ${tarni_web_paths})
endif()
]] COMPONENT web)

# The package tarni-web, used by packaging/cpack_project.cmake when the page is there
# (CPack passes the CPACK_ variables on to it).
set(CPACK_TARNI_WEB_DIR ${TARNI_WEB_DIR})
set(CPACK_TARNI_WEB_FILES ${TARNI_WEB_FILES})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake)
set(CPACK_DEBIAN_WEB_PACKAGE_NAME tarni-web)
set(CPACK_DEBIAN_WEB_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_WEB_PACKAGE_SECTION games)
# The page reads the timeline that this version's tarni bakes.
set(CPACK_DEBIAN_WEB_PACKAGE_DEPENDS "tarni (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_WEB_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_WEB_DESCRIPTION "web page of tarni, for tarni --export-web")
string(CONCAT CPACK_DEBIAN_WEB_DESCRIPTION
  "web page of tarni, for tarni --export-web\n"
  "The show of the tarni package built for web browsers (WebAssembly): with\n"
  "it, tarni --export-web DIR writes a folder that any static web server can\n"
  "host and that plays the show in a browser, frame for frame as the native\n"
  "program does.")
