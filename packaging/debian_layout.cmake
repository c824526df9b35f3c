# Run by cpack after it has installed into its staging directory: the Debian layout
# for a package of section games. Debian keeps game programs in /usr/games; links in
# /usr/bin keep them on every PATH (root's has no /usr/games). The programs find the
# data as ../share/tarni from where they really are, so both names work.
# With the web build there, each package has its own staging directory, named after
# its component (packaging/cpack_project.cmake): Unspecified for tarni, web for tarni-web.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(web_root "")
if(CPACK_DEB_COMPONENT_INSTALL)
  set(web_root "${CPACK_TEMPORARY_DIRECTORY}/web${CPACK_PACKAGING_INSTALL_PREFIX}")
  set(root "${CPACK_TEMPORARY_DIRECTORY}/Unspecified${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
if(NOT EXISTS "${root}/bin/tarni")
  message(FATAL_ERROR "debian_layout: ${root}/bin/tarni was not installed")
endif()
file(MAKE_DIRECTORY "${root}/games")
file(GLOB programs "${root}/bin/*")
foreach(path ${programs})
  if(NOT IS_SYMLINK "${path}")
    get_filename_component(program "${path}" NAME)
    file(RENAME "${path}" "${root}/games/${program}")
    file(CREATE_LINK "../games/${program}" "${path}" SYMBOLIC)
  endif()
endforeach()
# The links are on purpose (see above): say so to lintian, which warns of any /usr/bin
# in a package of section games.
file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(WRITE "${root}/share/lintian/overrides/tarni"
     "# Links to /usr/games, so that PATHs without /usr/games (root's) find the programs.\n"
     "tarni: package-section-games-but-has-usr-bin\n")
# Every Debian package carries its own copyright file and changelog: tarni-web the
# same as tarni's.
if(web_root)
  if(NOT EXISTS "${web_root}/share/tarni/web/tarni.wasm")
    message(FATAL_ERROR "debian_layout: ${web_root}/share/tarni/web was not installed")
  endif()
  file(MAKE_DIRECTORY "${web_root}/share/doc/tarni-web")
  foreach(f copyright changelog.gz)
    file(COPY_FILE "${root}/share/doc/tarni/${f}" "${web_root}/share/doc/tarni-web/${f}")
  endforeach()
endif()
