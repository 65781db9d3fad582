# Renders every bundled example through the command-line batch and checks that each
# parameter file gave one picture with more than one colour.
#
#   cmake -DKEL=... -DCOMPARE=... -DEXAMPLES=... -DOUT_DIR=... -P run_examples.cmake

file(GLOB keps "${EXAMPLES}/*.kep")
list(LENGTH keps count)
if(count EQUAL 0)
  message(FATAL_ERROR "no .kep file in ${EXAMPLES}")
endif()

file(REMOVE_RECURSE "${OUT_DIR}")
execute_process(COMMAND "${KEL}" "${EXAMPLES}/*.kep" "${OUT_DIR}" -w=64 -h=48 -f=png
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kel exited with ${rc}")
endif()
if(NOT out MATCHES "${count} of ${count} rendered, 0 skipped")
  message(FATAL_ERROR "kel did not render all ${count} examples")
endif()

set(pictures "")
foreach(kep IN LISTS keps)
  get_filename_component(name "${kep}" NAME_WE)
  set(picture "${OUT_DIR}/${name}.png")
  if(NOT EXISTS "${picture}")
    message(FATAL_ERROR "no picture for ${kep}")
  endif()
  list(APPEND pictures "${picture}")
endforeach()
file(GLOB written "${OUT_DIR}/*")
list(LENGTH written writtenCount)
if(NOT writtenCount EQUAL count)
  message(FATAL_ERROR "${writtenCount} files written for ${count} examples")
endif()

execute_process(COMMAND "${COMPARE}" --varied ${pictures} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "blank pictures:\n${err}")
endif()
