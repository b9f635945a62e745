# Run after a test program is built (talp_test with TALP_TEST_SHARDS): lists the program's
# cases and writes the CTest file that registers it as a few tests, each running its share of
# the cases in one process through the shard runner (scripts/run-test-shard.py), which runs
# again the cases a crashed process did not reach and names the cases that skipped.
# Variables: EXE, OUT, NAME, LABEL, WORKDIR, XDG, CASES (plain cases per shard), WEIGHT (what
# one of the program's cases costs in plain cases), PYTHON, RUNNER, SANITIZED (a regex of the
# cases the sanitizer stage keeps; the others' shards are labelled plain_build too; empty: all).
cmake_policy(SET CMP0054 NEW)
execute_process(COMMAND ${CMAKE_COMMAND} -E env "XDG_DATA_HOME=${XDG}" "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 120
  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the cases of ${EXE} failed (${result}):\n${listing}\n${errors}")
endif()

# Suite lines start in the first column, case lines are indented; disabled ones never run.
# A line's first word is the name, what follows it ("# GetParam() = ...") is not.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ #][^ ]*)")
    # Each MATCHES sets CMAKE_MATCH_1 anew.
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
      list(APPEND names "${suite}${name}")
    endif()
  endif()
endforeach()
# The cases the sanitizer stage keeps and the others are dealt out apart: a shard of the second
# group is named plain_shard and labelled plain_build too.
set(kept "")
set(plain "")
foreach(name IN LISTS names)
  if(SANITIZED STREQUAL "" OR name MATCHES "${SANITIZED}")
    list(APPEND kept "${name}")
  else()
    list(APPEND plain "${name}")
  endif()
endforeach()
if(NOT WEIGHT GREATER 0)
  set(WEIGHT 1)
endif()
math(EXPR size "${CASES} / ${WEIGHT}")
if(size LESS 1)
  set(size 1)
endif()
set(lists "${OUT}.cases")
file(REMOVE_RECURSE "${lists}")
set(script "")
foreach(group kept plain)
  list(LENGTH ${group} count)
  if(count EQUAL 0)
    continue()
  endif()
  if(group STREQUAL "kept")
    set(prefix "shard")
    set(labels "${LABEL}")
  else()
    set(prefix "plain_shard")
    set(labels "${LABEL};plain_build")
  endif()
  math(EXPR shards "(${count} + ${size} - 1) / ${size}")
  math(EXPR last "${shards} - 1")
  # The cases are dealt out in turn, so shard sizes differ by one at most.
  foreach(index RANGE ${last})
    set(shard_${index} "")
  endforeach()
  set(position 0)
  foreach(name IN LISTS ${group})
    math(EXPR index "${position} % ${shards}")
    string(APPEND shard_${index} "${name}\n")
    math(EXPR position "${position} + 1")
  endforeach()
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    math(EXPR cost "(${count} - ${index} + ${shards} - 1) / ${shards} * ${WEIGHT}")
    set(test "${NAME}.${prefix}_${number}_of_${shards}")
    set(file "${lists}/${prefix}_${number}.txt")
    file(WRITE "${file}" "${shard_${index}}")
    string(APPEND script
      "add_test([==[${test}]==] [==[${PYTHON}]==] [==[${RUNNER}]==] [==[${file}]==] [==[${EXE}]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES LABELS [==[${labels}]==]"
      " WORKING_DIRECTORY [==[${WORKDIR}]==] COST ${cost} SKIP_RETURN_CODE 77"
      " ENVIRONMENT [==[XDG_DATA_HOME=${XDG}]==])\n")
  endforeach()
endforeach()
file(WRITE "${OUT}" "${script}")
