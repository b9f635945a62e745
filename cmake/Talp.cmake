# Build helpers shared by every folder of the project.

include(GoogleTest)

# Warnings are errors in the project's own code: a full build prints none, so a new one fails
# it where it is made. Every target of the tree is the project's own (GoogleTest and the
# libraries come from the system), so the flag is set for the whole tree, with GCC (CI's
# build and tests stage) and clang (the sanitizer and fuzz stage) alike. A newer compiler
# that finds new warnings can build with -DTALP_WERROR=OFF.
option(TALP_WERROR "Treat compiler warnings as errors" ON)
if(TALP_WERROR AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  add_compile_options(-Werror)
endif()

# Links with lld where it is installed (scripts/install-deps.sh installs it): the test
# programs, benchmarks and fuzz targets each link the whole engine, and GNU ld took three
# times lld's processor time for one (a sanitized test program: 17 s against 5.5 s). --warn-backrefs keeps GNU ld's one rule that lld drops, that an
# archive serves only those named before it: a library that calls up into one above it is
# reported. TALP_LLD=OFF links with the compiler's default linker.
option(TALP_LLD "Link with lld when it is installed" ON)
find_program(TALP_LLD_PROGRAM ld.lld)
if(TALP_LLD AND TALP_LLD_PROGRAM)
  add_link_options(-fuse-ld=lld -Wl,--warn-backrefs)
endif()

# Unity builds: the build scripts configure with -DCMAKE_UNITY_BUILD=ON, so every library
# and test program compiles its sources in batches (CMAKE_UNITY_BUILD_BATCH_SIZE files per
# translation unit) and parses the shared headers once per batch instead of once per file.
# Files of one batch share a translation unit, so names in anonymous namespaces, `static`
# helpers, file-local macros and `using namespace` lines must not clash with a neighbour's.
# Prefer a distinct name or a shared helper; where a file cannot share its unit, keep it out
# of the batches in its own folder's CMakeLists.txt with the NO_UNITY list:
#   talp_library(talp_ui ... NO_UNITY UIFoo.cpp)      talp_test(ui NO_UNITY FooTest.cpp)
# or, for targets made without these helpers, talp_no_unity(<file>...) in that folder.
# Also keep apart a file that calls up into a higher library when programs link this
# library alone: a batch would drag it into their link.
# Batches follow the sorted file list, so a new file can shift a clash onto files it never
# touched; `cmake --build build -- -k 0` lists every clash at once, and TALP_UNITY=OFF
# scripts/build.sh builds file by file.
# A test fixture in an anonymous namespace keeps its TEST_F cases in that namespace too: in a
# batch the file is an included one, and a case class outside deriving from it warns
# (-Wsubobject-linkage).

# talp_no_unity(<file>...): compiles the named files (relative to the calling folder) on
# their own even in a unity build.
function(talp_no_unity)
  foreach(f ${ARGN})
    if(NOT IS_ABSOLUTE "${f}")
      set(f ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endif()
    set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# talp_pkg(<var> <pkg-config module>...): imported target for pkg-config modules,
# created once so that several folders can ask for the same module.
function(talp_pkg out)
  set(targets)
  foreach(mod ${ARGN})
    string(MAKE_C_IDENTIFIER "${mod}" id)
    if(NOT TARGET PkgConfig::pkg_${id})
      pkg_check_modules(pkg_${id} REQUIRED IMPORTED_TARGET GLOBAL ${mod})
    endif()
    list(APPEND targets PkgConfig::pkg_${id})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# TALP_SHARED_LIBS builds the engine libraries as shared libraries. The sanitizer build sets
# it: linked statically, each of its ninety test and fuzz programs held the whole instrumented
# engine, 5.4 GB in all, and a machine with a few gigabytes of disk free could not finish the
# build. The player's build (CI's optimised one) stays static.
option(TALP_SHARED_LIBS "Build the engine libraries as shared libraries" OFF)
if(TALP_SHARED_LIBS)
  set(_talp_library_kind SHARED)
else()
  set(_talp_library_kind STATIC)
endif()

# talp_library(<name> [SUBDIRS dir...] [DEPENDS target...] [PKG module...] [HEADERS module...]
#              [LIBS lib...] [NO_UNITY file...] [STATIC])
# A library of every .cpp/.c file in the calling folder (and the named subfolders), static
# unless TALP_SHARED_LIBS. STATIC keeps it static even then: Debian's archives of Lua's C modules
# are compiled for programs (position-dependent references to their globals and to libc's
# stderr), so a library that links them, and every library above it, goes into the programs.
# HEADERS modules give their include folders and flags but no library to link: the library
# opens them at run time (libcurl through talp/network/CurlApi.cpp).
# DEPENDS names the libraries whose headers its sources include (scripts/check-layers.py fails
# on one that none includes); a library only linked, never included, goes under LIBS.
# Engine libraries are recorded so that the program, tests and benchmarks can link them all.
function(talp_library name)
  cmake_parse_arguments(A "NOT_ENGINE;STATIC" "" "SUBDIRS;DEPENDS;PKG;HEADERS;LIBS;NO_UNITY" ${ARGN})
  talp_no_unity(${A_NO_UNITY})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(d ${A_SUBDIRS})
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${more})
  endforeach()
  set(kind ${_talp_library_kind})
  if(A_STATIC)
    set(kind STATIC)
  endif()
  add_library(${name} ${kind} ${srcs})
  talp_pch(${name} LIBRARY)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  talp_pkg(pkgs ${A_PKG})
  target_link_libraries(${name} PUBLIC ${A_DEPENDS} ${pkgs} ${A_LIBS} Threads::Threads)
  talp_pkg(header_pkgs ${A_HEADERS})
  foreach(t ${header_pkgs})
    target_include_directories(${name} SYSTEM PUBLIC $<TARGET_PROPERTY:${t},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(${name} PUBLIC $<TARGET_PROPERTY:${t},INTERFACE_COMPILE_OPTIONS>)
  endforeach()
  if(NOT A_NOT_ENGINE)
    set_property(GLOBAL APPEND PROPERTY TALP_ENGINE_LIBS ${name})
  endif()
endfunction()

# talp_engine: one target that links every engine library. Each library names the libraries
# below it, and none names one above (scripts/check-layers.py), so the linker needs no rescans.
function(talp_finish_engine)
  get_property(libs GLOBAL PROPERTY TALP_ENGINE_LIBS)
  add_library(talp_engine INTERFACE)
  target_link_libraries(talp_engine INTERFACE ${libs})
  target_include_directories(talp_engine INTERFACE ${PROJECT_SOURCE_DIR})
endfunction()

# Precompiled headers, each compiled once per build folder and reused by every target of its
# kind (REUSE_FROM): parsing the standard C++ headers takes about 2 s of compiler time in
# every unit, against 0.6 s for loading them precompiled, and GoogleTest's and GoogleMock's
# headers about as much again in a test unit. A unit takes 6-8 % less processor time, and the
# test programs no longer precompile GoogleTest each (15 compiles, a twentieth of the build). Three owners,
# since a precompiled header only serves code built with its flags: libraries (-fPIC),
# programs (-fPIE), and test programs (-fPIE, with GoogleTest). Project headers stay out, so
# a library is never handed a header of a layer above it. The headers come first in every
# unit, so a file must not set a macro that changes them before its own includes (none does:
# g++ sets _GNU_SOURCE itself). TALP_PCH=OFF compiles without them.
option(TALP_PCH "Compile with the shared precompiled standard and GoogleTest headers" ON)
set(TALP_PCH_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <fstream> <functional> <list> <map> <memory> <mutex> <new> <set> <sstream> <string>
  <thread> <unordered_map> <unordered_set> <utility> <vector>)
function(_talp_pch_owner owner)
  if(TARGET ${owner})
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/pch/${owner}.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// The unit that owns the shared precompiled headers.\n")
  add_library(${owner} OBJECT ${src})
  set(headers ${TALP_PCH_STD_HEADERS})
  # -pthread everywhere: half the targets get it from their packages' flags, and a header
  # precompiled without it serves none of those.
  target_compile_options(${owner} PRIVATE -pthread)
  if(NOT owner STREQUAL "talp_pch_library")
    # As executables are compiled.
    set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${owner} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  endif()
  if(owner STREQUAL "talp_pch_test")
    # Built as the test programs' units are, or they could not use it.
    target_compile_options(${owner} PRIVATE ${TALP_TEST_CODE_OPTIONS})
    target_link_libraries(${owner} PRIVATE GTest::gmock GTest::gtest)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  set(cxx_headers)
  foreach(h ${headers})
    string(REPLACE ">" "$<ANGLE-R>" h "${h}")
    list(APPEND cxx_headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  target_precompile_headers(${owner} PRIVATE ${cxx_headers})
endfunction()

# talp_pch(<target> LIBRARY|PROGRAM|TEST): the target's C++ units start from the shared
# precompiled headers of its kind. Only for targets built with the project's common flags.
function(talp_pch target kind)
  if(NOT TALP_PCH)
    return()
  endif()
  string(TOLOWER "${kind}" kind)
  set(owner talp_pch_${kind})
  _talp_pch_owner(${owner})
  target_precompile_headers(${target} REUSE_FROM ${owner})
  target_compile_options(${target} PRIVATE -pthread)
endfunction()

# TALP_TEST_SHARDS registers each program as a few CTest tests of about TALP_TEST_SHARD_CASES
# cases each, run in one process apiece, instead of one test per
# case: a start of a sanitized program costs far more than most of its cases. Off by default
# so that CTest can still run and report a single case.
option(TALP_TEST_SHARDS "Run each test program's cases in a few processes, not one per case" OFF)
set(TALP_TEST_SHARD_CASES 30 CACHE STRING "Cases per CTest test with TALP_TEST_SHARDS")
set(_TALP_SHARDS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TalpTestShards.cmake)
# Each shard runs through this runner: it runs the cases a crashed process did not reach in a
# new one, names every case that failed, skipped (with its reason) or did not run, and counts a
# share as skipped only when every case of it skipped.
set(TALP_SHARD_RUNNER ${PROJECT_SOURCE_DIR}/scripts/run-test-shard.py)
find_program(TALP_PYTHON python3 HINTS /usr/bin REQUIRED)
# Programs whose cases keep a process each even with TALP_TEST_SHARDS, each with its reason.
set(TALP_TEST_PER_CASE "")
# Programs whose cases cost several times a plain case, as program=weight: fewer of their
# cases share a process, so that they do not run last and alone on a two-core machine.
# test_shell: most cases start the sanitized game program, several times each.
# test_webview: a web engine process per case.
set(TALP_TEST_CASE_WEIGHTS test_shell=10 test_webview=5)
# Cases that CI's sanitizer stage leaves to the optimised build, as program=regex of the cases it
# keeps: their shards get the label plain_build too, which run-sanitized-tests.sh leaves out.
# test_shell starts the game program several times a case, at two and a half times the
# processor time sanitized; the sanitizers keep the cases whose subject is memory and input
# (lifetimes a script breaks, bad text, files and frames from outside, runs ending under
# running threads, objects a script frees inside its own callbacks, the system a game meets),
# the optimised build runs them all.
set(TALP_TEST_SANITIZED_CASES
  "test_shell=^(Mistakes/SceneLifetimes|ScriptMistakes|ProgramOutsideNumbers|MissingImage|GameSocketFrames|PackageFolders|ConcurrentHttps|StartupErrorLines|HabitErrors|Bundles/ProgramExitTest|Signals/SignalStopTest|CallbackLifetimes[A-Za-z]*|SystemEdges[A-Za-z]*)\\.")

# Programs whose test code GCC 12 flags at -O3 (CMake's Release) with bounds warnings that are
# its own false positives: bytes appended to a vector of fixed size (vector::insert at its end)
# and a copy shortened by one (pop_back) read as reads and writes outside an empty array. The sanitizer
# build checks the real bounds of these programs.
set(TALP_TEST_GCC_NO_BOUNDS_WARNINGS test_armature test_bindings test_editor test_editoractions
  test_editorcomponents test_editorscene test_images)

# The test programs' own code is compiled at -O0 whatever the build type: the engine they test
# keeps the build's optimisation (CI's -O3), but optimising the test code, case bodies and
# GoogleTest's templates, only costs compile time (a unit of the 3D tests: 10.8 s of processor
# time at -O3, 6.0 s at -O1; all test code of CI's build: 632 s at -O1, 507 s at -O0).
# Empty keeps the build type's.
set(TALP_TEST_CODE_OPTIONS -O0 CACHE STRING "Compile options of the test programs' own code")

# talp_test(<label> [LIBS target...] [MAIN target] [SOURCES file...] [NO_UNITY file...]): one
# GoogleTest program of every .cpp in the calling folder, its cases registered in CTest under
# the label. Its main (tests/support) runs the engine start-up first: the program's own when it
# links talp_engine, else the MAIN given (talp_test_main_scene, talp_test_main_text), else none.
function(talp_test label)
  cmake_parse_arguments(A "" "MAIN" "LIBS;SOURCES;NO_UNITY" ${ARGN})
  talp_no_unity(${A_NO_UNITY})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND srcs ${A_SOURCES})
  set(exe test_${label})
  add_executable(${exe} ${srcs})
  target_compile_options(${exe} PRIVATE ${TALP_TEST_CODE_OPTIONS})
  talp_pch(${exe} TEST)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND exe IN_LIST TALP_TEST_GCC_NO_BOUNDS_WARNINGS)
    target_compile_options(${exe} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  if(NOT A_LIBS)
    set(A_LIBS talp_engine)
  endif()
  if(NOT A_MAIN)
    if("talp_engine" IN_LIST A_LIBS)
      set(A_MAIN talp_test_main)
    else()
      set(A_MAIN GTest::gtest_main)
    endif()
  endif()
  target_link_libraries(${exe} PRIVATE ${A_MAIN} ${A_LIBS} GTest::gmock GTest::gtest Threads::Threads)
  # CTest starts the program once per case, over two thousand times a run. As a
  # position-independent executable the engine inside it took about a million relocations at
  # every start; at a fixed address it takes 50 thousand, and a sanitized case of the
  # statistics program spends about 12 % less processor time.
  target_link_options(${exe} PRIVATE -no-pie)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${exe} PRIVATE
    TALP_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TALP_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    TALP_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  # A scratch data folder: the default writable folder must never land in the user's HOME.
  set(xdg ${CMAKE_CURRENT_BINARY_DIR}/xdg-data)
  if(TALP_TEST_SHARDS AND NOT exe IN_LIST TALP_TEST_PER_CASE)
    # The cases are counted after each build, so the shard count follows the program.
    set(shards ${CMAKE_CURRENT_BINARY_DIR}/${exe}_shards.cmake)
    set(weight 1)
    foreach(entry IN LISTS TALP_TEST_CASE_WEIGHTS)
      if(entry MATCHES "^${exe}=([0-9]+)$")
        set(weight ${CMAKE_MATCH_1})
      endif()
    endforeach()
    set(sanitized "")
    foreach(entry IN LISTS TALP_TEST_SANITIZED_CASES)
      if(entry MATCHES "^${exe}=(.+)$")
        set(sanitized "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    add_custom_command(TARGET ${exe} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${exe}> -D OUT=${shards} -D NAME=${exe}
        -D LABEL=${label} -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR} -D XDG=${xdg}
        -D CASES=${TALP_TEST_SHARD_CASES} -D WEIGHT=${weight} -D PYTHON=${TALP_PYTHON}
        -D RUNNER=${TALP_SHARD_RUNNER} "-DSANITIZED=${sanitized}" -P ${_TALP_SHARDS_SCRIPT}
      VERBATIM)
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
    file(WRITE ${include}
      "if(EXISTS [==[${shards}]==])\n"
      "  include([==[${shards}]==])\n"
      "else()\n"
      "  add_test([==[${exe}_NOT_BUILT]==] [==[${exe}_NOT_BUILT]==])\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
  else()
    gtest_discover_tests(${exe}
      PROPERTIES LABELS ${label}
        ENVIRONMENT "XDG_DATA_HOME=${xdg}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 120)
  endif()
endfunction()

# talp_sanitized_programs(): in a sanitized build every program of the tree links
# KeepModulesMapped.c, whose dlclose keeps each library mapped, so that a report at exit names
# the frames of a library that unloaded itself. Called once every folder is added, so a new
# program gets it without a line of its own.
function(talp_sanitized_programs)
  if(NOT TALP_SANITIZE AND NOT TALP_SANITIZE_THREAD)
    return()
  endif()
  add_library(talp_keep_modules_mapped OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/KeepModulesMapped.c)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(more DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${more})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_link_libraries(${target} PRIVATE talp_keep_modules_mapped)
        target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=dlclose)
      endif()
    endforeach()
  endwhile()
endfunction()
