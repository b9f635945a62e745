# What `cmake --install build --prefix P` puts under P, so that P/bin/corvane_halder runs a
# bundle from any folder once P/bin is on PATH: the program, the relay library it links (found
# through its run path, $ORIGIN/../lib) and the engine's shared modules in lib/corvane_halder,
# where the program looks for them beside bin/. Nothing else is read at run time: shaders are
# compiled in, fonts come from fontconfig, and a bundle brings its own scripts and resources.
function(talp_install_program)
  if(NOT TARGET corvane_halder)
    return()
  endif()
  set_target_properties(corvane_halder PROPERTIES INSTALL_RPATH "\$ORIGIN/../lib")
  install(TARGETS corvane_halder RUNTIME DESTINATION bin)
  install(TARGETS velorix LIBRARY DESTINATION lib)
  get_property(_modules GLOBAL PROPERTY TALP_MODULES)
  if(_modules)
    install(TARGETS ${_modules} LIBRARY DESTINATION lib/corvane_halder)
  endif()
endfunction()
