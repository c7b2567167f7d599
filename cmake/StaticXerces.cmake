# Static linking of the XML library, for the programs whose start-up counts (tarnwick-lint checks a
# thousand small files in less time than the shared library takes to load for each run of tarnwick).
#
# Debian's shared Xerces-C loads libcurl for its network accessor and some 35 libraries behind it
# (TLS, LDAP, Kerberos, ...): about 25 ms of every process start, measured. The static archive with
# the accessor replaced (src/lint/OfflineNetAccessor.cpp) needs only ICU besides the C and C++
# runtimes. Sanitizer and fuzzing builds keep the shared library their suppressions were made for.
option(TARNWICK_STATIC_XERCES "Link tarnwick-lint against the static Xerces-C archive when there is one" ON)
find_library(TARNWICK_XERCES_ARCHIVE NAMES libxerces-c.a)
find_package(ICU QUIET COMPONENTS uc)

# tarnwick_link_static_xerces(target library...): `library...` are the project's static libraries that
# call the XML library, in link order; they are named again ahead of the archive, which the linker
# searches once, where it stands.
function(tarnwick_link_static_xerces target)
  if(NOT TARNWICK_STATIC_XERCES OR NOT TARNWICK_XERCES_ARCHIVE OR NOT ICU_FOUND OR TARNWICK_SANITIZE OR TARNWICK_TSAN
     OR TARNWICK_FUZZ)
    return()
  endif()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/lint/OfflineNetAccessor.cpp)
  target_link_libraries(${target} PRIVATE ${ARGN} ${TARNWICK_XERCES_ARCHIVE} ICU::uc)
  # The shared library that the project's libraries name as well is then needed by no symbol: drop it.
  target_link_options(${target} PRIVATE LINKER:--as-needed)
endfunction()
