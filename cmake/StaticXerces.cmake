# Static linking of the XML library, for the programs whose start-up counts (tarnwick-lint checks a
# thousand small files in less time than the shared library takes to load for each run of tarnwick).
#
# Debian's shared Xerces-C, and its static archive alike, hold the libcurl network accessor: libcurl
# and some 35 libraries behind it (TLS, LDAP, Kerberos, ...) cost about 25 ms of every process start,
# measured. The programs link instead Debian's source of the same version built without any accessor
# (scripts/build-xerces.sh, which setup runs), which needs only ICU besides the C and C++ runtimes.
# Nothing of the project hands the library a URL, so no accessor is missed. Without that archive they
# link the shared library. Sanitizer and fuzzing builds keep the shared library their suppressions
# were made for.
include_guard(GLOBAL)
option(TARNWICK_STATIC_XERCES "Link the programs against the Xerces-C archive without a network accessor when there is one" ON)
option(TARNWICK_STATIC_RUNTIME "With the static Xerces-C, link ICU and the C++ runtime statically too, when their archives exist" ON)
set(TARNWICK_XERCES_PREFIX "${PROJECT_SOURCE_DIR}/build-deps/xerces-c" CACHE PATH
    "Where scripts/build-xerces.sh installed Xerces-C without a network accessor")
find_package(ICU QUIET COMPONENTS uc)
find_library(TARNWICK_ICU_UC_ARCHIVE NAMES libicuuc.a)
find_library(TARNWICK_ICU_DATA_ARCHIVE NAMES libicudata.a)

# tarnwick_link_static_xerces(target library...): `library...` are the project's static libraries that
# call the XML library, in link order; they are named again ahead of the archive, which the linker
# searches once, where it stands.
set(TARNWICK_STATIC_XERCES_USED OFF)
if(TARNWICK_STATIC_XERCES AND NOT TARNWICK_SANITIZE AND NOT TARNWICK_TSAN AND NOT TARNWICK_FUZZ)
  # Only this archive, never the system's, which holds the accessor; not cached, so that one built or
  # removed later is seen at the next configure. The stamp is written once the build was checked; the
  # version it names must be the installed libxerces-c-dev's, whose headers the project compiles with.
  set(TARNWICK_XERCES_ARCHIVE "${TARNWICK_XERCES_PREFIX}/lib/libxerces-c.a")
  set(xerces_stamp "${TARNWICK_XERCES_PREFIX}/tarnwick-stamp")
  set(xerces_why "")
  if(NOT EXISTS "${TARNWICK_XERCES_ARCHIVE}" OR NOT EXISTS "${xerces_stamp}")
    set(xerces_why "there is no ${TARNWICK_XERCES_ARCHIVE}")
  elseif(NOT ICU_FOUND)
    set(xerces_why "ICU is missing (libicu-dev)")
  else()
    file(STRINGS "${xerces_stamp}" xerces_built REGEX "^libxerces-c-dev ")
    execute_process(COMMAND dpkg-query -W -f "libxerces-c-dev \${Version}" libxerces-c-dev
                    OUTPUT_VARIABLE xerces_installed ERROR_QUIET RESULT_VARIABLE xerces_status)
    if(xerces_status EQUAL 0 AND NOT xerces_built STREQUAL xerces_installed)
      set(xerces_why "it was built for ${xerces_built}, and ${xerces_installed} is installed")
    endif()
  endif()
  if(xerces_why STREQUAL "")
    set(TARNWICK_STATIC_XERCES_USED ON)
    message(STATUS "Xerces-C for the programs: ${TARNWICK_XERCES_ARCHIVE}, without a network accessor")
  else()
    message(STATUS "Xerces-C for the programs: the shared library, as ${xerces_why}; "
                   "scripts/build-xerces.sh builds the archive")
  endif()
endif()

# What the archive needs besides. The shared ICU loads the shared C++ runtime, and the two cost a process
# some 4 ms of its start (its symbols bound, its pages mapped): about as long as tarnwick-lint takes for
# 0.4 MB of models. From their archives nothing is bound at start-up and only the pages used are read;
# the ICU data (30 MB of the binary) stays on disk unless a document needs a converter from it.
set(TARNWICK_XERCES_NEEDS ICU::uc)
set(TARNWICK_XERCES_NEEDS_OPTIONS)
if(TARNWICK_STATIC_XERCES_USED AND TARNWICK_STATIC_RUNTIME AND TARNWICK_ICU_UC_ARCHIVE AND TARNWICK_ICU_DATA_ARCHIVE)
  find_package(Threads REQUIRED)
  set(TARNWICK_XERCES_NEEDS ${TARNWICK_ICU_UC_ARCHIVE} ${TARNWICK_ICU_DATA_ARCHIVE} Threads::Threads ${CMAKE_DL_LIBS})
  set(TARNWICK_XERCES_NEEDS_OPTIONS -static-libstdc++ -static-libgcc)
  # Relative relocations packed (DT_RELR): the start-up applies some 16,000 of them to this binary.
  # The flag needs a linker and a C library that know it; the trial program must also run.
  include(CheckCXXSourceRuns)
  set(CMAKE_REQUIRED_LINK_OPTIONS LINKER:-z,pack-relative-relocs)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_runs("int main() { return 0; }" TARNWICK_PACKED_RELOCATIONS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_QUIET)
  if(TARNWICK_PACKED_RELOCATIONS)
    list(APPEND TARNWICK_XERCES_NEEDS_OPTIONS LINKER:-z,pack-relative-relocs)
  endif()
endif()

function(tarnwick_link_static_xerces target)
  if(NOT TARNWICK_STATIC_XERCES_USED)
    return()
  endif()
  target_link_libraries(${target} PRIVATE ${ARGN} ${TARNWICK_XERCES_ARCHIVE} ${TARNWICK_XERCES_NEEDS})
  target_link_options(${target} PRIVATE ${TARNWICK_XERCES_NEEDS_OPTIONS})
  # The shared library that the project's libraries name as well is then needed by no symbol: drop it.
  target_link_options(${target} PRIVATE LINKER:--as-needed)
endfunction()
