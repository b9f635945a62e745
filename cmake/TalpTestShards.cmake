# Run after a test program is built (talp_test with TALP_TEST_SHARDS): lists the program's
# cases and writes the CTest file that registers it as a few tests, each running its share of
# the cases in one process through GoogleTest's sharding.
# Variables: EXE, OUT, NAME, LABEL, WORKDIR, XDG, CASES (plain cases per shard), WEIGHT (what
# one of the program's cases costs in plain cases).
execute_process(COMMAND ${CMAKE_COMMAND} -E env "XDG_DATA_HOME=${XDG}" "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 120
  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the cases of ${EXE} failed (${result}):\n${listing}\n${errors}")
endif()

# Suite lines start in the first column, case lines are indented; disabled ones never run.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^  [^ ]" AND NOT line MATCHES "^  DISABLED_")
    math(EXPR count "${count} + 1")
  endif()
endforeach()

set(script "")
if(count GREATER 0)
  if(NOT WEIGHT GREATER 0)
    set(WEIGHT 1)
  endif()
  math(EXPR size "${CASES} / ${WEIGHT}")
  if(size LESS 1)
    set(size 1)
  endif()
  math(EXPR shards "(${count} + ${size} - 1) / ${size}")
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    # GoogleTest deals the cases out in turn, so shard sizes differ by one at most.
    math(EXPR cost "(${count} - ${index} + ${shards} - 1) / ${shards} * ${WEIGHT}")
    set(test "${NAME}.shard_${number}_of_${shards}")
    string(APPEND script
      "add_test([==[${test}]==] [==[${EXE}]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES LABELS [==[${LABEL}]==]"
      " WORKING_DIRECTORY [==[${WORKDIR}]==] COST ${cost}"
      " ENVIRONMENT [==[XDG_DATA_HOME=${XDG};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}]==])\n")
  endforeach()
endif()
file(WRITE "${OUT}" "${script}")
