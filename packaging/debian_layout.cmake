# Run by cpack after it has installed into its staging directory: the Debian layout
# for a package of section games. Debian keeps game programs in /usr/games; links in
# /usr/bin keep them on every PATH (root's has no /usr/games). The programs find the
# data as ../share/tarni from where they really are, so both names work.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(MAKE_DIRECTORY "${root}/games")
foreach(program tarni tarni-datagen tarni-musicgen)
  if(NOT EXISTS "${root}/bin/${program}")
    message(FATAL_ERROR "debian_layout: ${root}/bin/${program} was not installed")
  endif()
  file(RENAME "${root}/bin/${program}" "${root}/games/${program}")
  file(CREATE_LINK "../games/${program}" "${root}/bin/${program}" SYMBOLIC)
endforeach()
