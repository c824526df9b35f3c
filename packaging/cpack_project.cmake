# Run by cpack before it packages (CPACK_PROJECT_CONFIG_FILE): with the web build
# there, the Debian package build makes two packages, tarni (the programs and data,
# the component Unspecified) and tarni-web (the page, component web, Architecture:
# all), and tarni recommends tarni-web; without it, tarni alone, as one package.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(tarni_web_complete ON)
foreach(f ${CPACK_TARNI_WEB_FILES})
  if(NOT EXISTS "${CPACK_TARNI_WEB_DIR}/${f}")
    set(tarni_web_complete OFF)
  endif()
endforeach()
if(tarni_web_complete)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified web)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME tarni)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS "tarni-web (= ${CPACK_PACKAGE_VERSION})")
  # CPack puts the one summary before every package's description: each description
  # here starts with its own summary line instead.
  set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION
      "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
else()
  message(STATUS "tarni-web not made: no web build in ${CPACK_TARNI_WEB_DIR} "
          "(cmake --preset web && cmake --build --preset web)")
endif()
