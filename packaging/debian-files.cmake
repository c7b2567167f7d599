# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged package tree, before the .deb is made: Debian wants the
# manual pages compressed and a copyright file and a changelog beside the package's documentation, none of which
# belongs in a plain `cmake --install`.
set(source "${CPACK_TARNWICK_SOURCE_DIR}/packaging/debian")
file(GLOB_RECURSE staged_pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/*.1")
if(NOT staged_pages)
  message(FATAL_ERROR "no manual page in the staged tree ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(page IN LISTS staged_pages)
  # -n keeps the name and time stamp out of the archive, so the package is the same from one build to the next.
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()

list(GET staged_pages 0 first_page)
string(REGEX REPLACE "/share/man/man1/[^/]*$" "" prefix "${first_page}")
set(doc "${prefix}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${source}/copyright" DESTINATION "${doc}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# A native package (its version has no Debian revision) keeps its changelog as changelog.gz.
file(COPY "${source}/changelog" DESTINATION "${doc}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND gzip -9nf "${doc}/changelog" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${doc}/changelog failed")
endif()
