# talp_module(<name> [USES library...] [PKG module...])
# A shared module of every .cpp in the calling folder, opened by the engine on first use
# (talp/platform/linux/ModuleLoader.h) from ${CMAKE_BINARY_DIR}/modules/<name>.so in the
# build tree. A module links only its system libraries, never an engine library: the engine's
# static state would be copied into it. USES names the engine libraries whose headers it
# includes for the interface it implements (plain declarations, nothing to link); the layer
# check reads them like DEPENDS.
function(talp_module name)
  cmake_parse_arguments(A "" "" "USES;PKG" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} MODULE ${srcs})
  # Installed beside the program (cmake/TalpInstall.cmake).
  set_property(GLOBAL APPEND PROPERTY TALP_MODULES ${name})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    UNITY_BUILD OFF)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  talp_pkg(pkgs ${A_PKG})
  target_link_libraries(${name} PRIVATE ${pkgs})
  # Every symbol must come from the module's own libraries: a reference into the engine
  # fails here rather than when a game first opens the module. The sanitizer runtimes are
  # only in the executables, so those builds leave the check out.
  if(NOT TALP_SANITIZE AND NOT TALP_SANITIZE_THREAD)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  # The library that opens the module brings it along: whatever links that library finds
  # the module built.
  foreach(lib ${A_USES})
    add_dependencies(${lib} ${name})
  endforeach()
endfunction()
