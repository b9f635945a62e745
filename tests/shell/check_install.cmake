# An install into a new prefix outside the build tree, then a run of a bundle from another
# folder by name alone, with the prefix's bin/ on PATH: the program starts, the relay library
# and a module it opens (a video player's) come from the prefix, and the bundle's script runs.
# cmake -DBUILD_DIR=<build> -P check_install.cmake
execute_process(COMMAND mktemp -d /tmp/corvane-install-XXXXXX OUTPUT_VARIABLE root OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "no temporary folder")
endif()
set(prefix ${root}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE installed OUTPUT_VARIABLE install_out ERROR_VARIABLE install_out)
if(NOT installed EQUAL 0)
  file(REMOVE_RECURSE ${root})
  message(FATAL_ERROR "the install failed:\n${install_out}")
endif()

file(WRITE ${root}/games/mygame/src/main.lua [[
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
scene:addChild(tpexp.VideoPlayer:create())
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames < 2 then return end
  local f = io.open('/proc/self/maps')
  for line in f:lines() do
    local path = line:match('(/%S*libvelorix%.so)') or line:match('(/%S*talp_gst_video%.so)')
    if path then release_print('mapped ' .. path) end
  end
  f:close()
  release_print('the game ran')
  tp.Director:getInstance():endToLua()
end, 0)
]])
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=TALP_MODULE_DIR
    "PATH=${prefix}/bin:$ENV{PATH}" XDG_DATA_HOME=${root}/xdg corvane_halder mygame/ --headless --frames 30
  WORKING_DIRECTORY ${root}/games RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
file(REMOVE_RECURSE ${root})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed program ended with ${status}:\n${out}${err}")
endif()
foreach(wanted "[LUA-print] the game ran" "[LUA-print] mapped ${prefix}/lib/libvelorix.so"
    "[LUA-print] mapped ${prefix}/lib/corvane_halder/talp_gst_video.so")
  string(FIND "${out}" "${wanted}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not in the installed program's log: ${wanted}\n${out}${err}")
  endif()
endforeach()
string(FIND "${out}" "${BUILD_DIR}" inside)
if(NOT inside EQUAL -1)
  message(FATAL_ERROR "the installed program used the build tree:\n${out}")
endif()
