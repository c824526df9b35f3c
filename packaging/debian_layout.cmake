# Run by cpack after it has installed into its staging directory: the Debian layout
# for a package of section games. Debian keeps game programs in /usr/games; links in
# /usr/bin keep them on every PATH (root's has no /usr/games). The programs find the
# data as ../share/tarni from where they really are, so both names work.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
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
